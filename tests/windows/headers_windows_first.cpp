// <windows.h> before every public header of Quorvel.
#include <windows.h>

#include <string>

#include "quorvel_all_headers.h"

#include "headers_probe.h"

#if !defined(CreateWindow) || !defined(DrawText)
#error "Quorvel's headers must leave Win32's CreateWindow and DrawText macros as they were"
#endif

void DrawTextAfterWindowsH(int x, int y, const char* text, CColor c) {
    DrawText(x, y, text, c);  // DrawTextA: Quorvel's forwarder of that name
}

void DrawStringAfterWindowsH(int x, int y, const char* text, CColor c) {
    DrawString(x, y, text, c);
}

namespace {

// CSDL::CreateWindow, reached as csdl.h says a caller after <windows.h> does.
#pragma push_macro("CreateWindow")
#undef CreateWindow
[[maybe_unused]] SDL_Window* (CSDL::*const createWindow)(const char*, int, int, int, int,
                                                         Uint32) = &CSDL::CreateWindow;
#pragma pop_macro("CreateWindow")

}  // namespace

// Win32's CreateWindow through its macro: built and linked, never called, as a window would
// start Wine's desktop.
HWND CreateWin32Window(HINSTANCE instance) {
    return CreateWindow("STATIC", "x", 0, 0, 0, 1, 1, nullptr, nullptr, instance, nullptr);
}

std::string Win32NamesStillWork() {
    // Win32's DrawText measures a character on a memory device context.
    HDC dc = CreateCompatibleDC(nullptr);
    RECT rect = {0, 0, 0, 0};
    const int height = DrawText(dc, "x", 1, &rect, DT_CALCRECT | DT_SINGLELINE);
    DeleteDC(dc);
    if (height <= 0 || rect.right <= 0) {
        return "DrawText measured " + std::to_string(rect.right) + " x " + std::to_string(height);
    }
    return "";
}
