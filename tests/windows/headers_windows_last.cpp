// Every public header of Quorvel before <windows.h>.
#include "quorvel_all_headers.h"

#include <windows.h>

#include "headers_probe.h"

void DrawStringBeforeWindowsH(int x, int y, const char* text, CColor c) {
    DrawString(x, y, text, c);  // DrawText would be DrawTextA here, which Quorvel did not declare
}

namespace {

#pragma push_macro("CreateWindow")
#undef CreateWindow
[[maybe_unused]] SDL_Window* (CSDL::*const createWindow)(const char*, int, int, int, int,
                                                         Uint32) = &CSDL::CreateWindow;
#pragma pop_macro("CreateWindow")

}  // namespace
