// A program outside Quorvel's tree: one scaled frame on SDL's offscreen driver, then a line on
// standard output saying what it showed, and what FreeType (which the package brings along) made
// of bytes that are no font. Built three ways by the package test: against the
// installed CMake package, through add_subdirectory, and with pkg-config.
#include <quorvel/draw.h>
#include <quorvel/pacer.h>
#include <quorvel/screen.h>
#include <quorvel/system.h>
#include <quorvel/text.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    screen.InitScaled("Quorvel consumer", 32, 24, 2, 0);
    screen.Clear(CColor(0, 0, 0, 255));
    FillRect(4, 4, 12, 10, CColor(255, 0, 0, 255));
    pacer.Start(60);
    screen.Present();
    pacer.Wait();
    sys.Update();
    const SDL_Rect r = screen.viewport.rect;
    CFont font;
    std::string reason;
    const char notAFont[] = "not a font, not at all";
    if (font.LoadFromMemory(notAFont, sizeof notAFont, 12, &reason)) {
        reason = "loaded";
    }
    std::printf("one frame: buffer %dx%d at (%d, %d) size %dx%d, pixel 0x%08x; %s\n", screen.width,
                screen.height, r.x, r.y, r.w, r.h, screen.GetPixel(5, 5).argb, reason.c_str());
    screen.Destroy();
    return 0;
}
