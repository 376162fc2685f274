// A program outside Quorvel's tree: one scaled frame on SDL's offscreen driver, then a line on
// standard output saying what it showed, an Ogg file's opening refused by the music unit, and
// what FreeType (which the package brings along) made of bytes that are no font. Built three ways
// by the package test: against the installed CMake package, through add_subdirectory, and with
// pkg-config. Each way must define QUORVEL_HAS_PNG as the framework was built with libpng, and
// link what PNG loading and FreeType need, and libvorbisfile where the framework was built with it.
#include <quorvel/draw.h>
#include <quorvel/music.h>
#include <quorvel/pacer.h>
#include <quorvel/screen.h>
#include <quorvel/system.h>
#include <quorvel/text.h>

#if !defined(QUORVEL_HAS_PNG) || QUORVEL_HAS_PNG != 1
#error "QUORVEL_HAS_PNG is not 1: the package's compile flags lost it"
#endif
#include <quorvel/pngfile.h>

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
    std::string fontReason;
    const char notAFont[] = "not a font, not at all";
    if (font.LoadFromMemory(notAFont, sizeof notAFont, 12, &fontReason)) {
        fontReason = "loaded";
    }
    std::printf("one frame: buffer %dx%d at (%d, %d) size %dx%d, pixel 0x%08x; %s\n", screen.width,
                screen.height, r.x, r.y, r.w, r.h, screen.GetPixel(5, 5).argb, fontReason.c_str());
    screen.Destroy();
    CImage image;
    std::string reason;
    if (LoadPngFromMemory(image, "", 0, &reason) || reason.empty()) {
        std::printf("an empty PNG file was not refused\n");
        return 1;
    }
    // The music unit too, which calls libvorbisfile where the framework was built with it: the
    // package must bring that library along.
    CMusic music;
    (void)music.OpenFromMemory("OggS", 4);
    return 0;
}
