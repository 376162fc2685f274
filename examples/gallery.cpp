// gallery: one still picture of the drawing kit at 1x: the built-in font, the placeholder for
// bytes it has no glyph for, what a failed PNG load reports, circles, triangles and a blended
// blit.
//
//   gallery [SHOT.png]     with a path, the picture is also saved there once it is shown
//
//   Escape   quit (as does closing the window)
#include <quorvel/circle.h>
#include <quorvel/draw.h>
#include <quorvel/image.h>
#include <quorvel/screen.h>
#include <quorvel/system.h>
#include <quorvel/text.h>
#include <quorvel/triangle.h>
#if QUORVEL_HAS_PNG
#include <quorvel/pngfile.h>
#endif

#include <cstdio>  // Required for: std::printf(), the saved picture's report
#include <string>  // Required for: std::string, the failed load's reason

namespace {

const CColor kLabel(150, 150, 170, 255);
const CColor kWhite(255, 255, 255, 255);
const CColor kAmber(255, 200, 80, 255);
const CColor kRed(255, 96, 96, 255);

// Every printable character, in two lines.
void DrawFontChart(int x, int y) {
    char line[49] = {};
    for (int first = 0x20, row = 0; first <= 0x7E; first += 48, ++row) {
        int n = 0;
        for (int code = first; code <= 0x7E && n < 48; ++code) {
            line[n++] = static_cast<char>(code);
        }
        line[n] = '\0';
        DrawString(x, y + row * kGlyphHeight, line, kWhite);
    }
}

// What LoadPng says of a file that is not there, or that this build reads no PNG files.
std::string FailedLoadReport() {
#if QUORVEL_HAS_PNG
    CImage image;
    std::string reason;
    if (!LoadPng(image, "missing.png", &reason)) {
        return reason;
    }
    image.Destroy();
    return "missing.png: loaded after all";
#else
    return "(this build reads no PNG files)";
#endif
}

// A red bar under a blue one whose alpha runs from 0 at its left to 255 at its right.
void DrawBlendedBars(int x, int y) {
    FillRect(x + 20, y, x + 120, y + 40, CColor(230, 40, 40, 255));
    CImage bar;
    if (!bar.Create(140, 30)) {
        return;
    }
    for (int i = 0; i < bar.GetWidth(); ++i) {
        const int alpha = i * 255 / (bar.GetWidth() - 1);
        for (int j = 0; j < bar.GetHeight(); ++j) {
            bar.SetPixel(i, j, CColor(40, 110, 255, static_cast<Uint8>(alpha)));
        }
    }
    BlitBlended(bar, x, y + 25);
    bar.Destroy();
}

void DrawPicture() {
    screen.Clear(CColor(0, 0, 0, 255));
    DrawString(8, 8, "The built-in font, 8 x 8, at 1x:", kLabel);
    DrawFontChart(8, 24);
    DrawString(8, 48,
               "The quick brown fox jumps over the lazy dog.\n"
               "Pack my box with five dozen liquor jugs: 0123456789",
               kAmber);
    DrawString(8, 72, "Bytes without a glyph: \x01 \x7F \x80 \xFF", kAmber);
    DrawString(8, 96, "LoadPng(image, \"missing.png\", &reason) gives:", kLabel);
    DrawString(8, 112, FailedLoadReport().c_str(), kRed);

    DrawCircle(80, 250, 60, kWhite);
    FillCircle(230, 250, 60, CColor(64, 160, 255, 255));
    FillTriangle(320, 310, 380, 190, 440, 310, CColor(64, 200, 96, 255));
    DrawTriangle(310, 316, 380, 176, 450, 316, CColor(255, 224, 64, 255));
    DrawBlendedBars(480, 200);
    DrawString(40, 330, "DrawCircle", kLabel);
    DrawString(190, 330, "FillCircle", kLabel);
    DrawString(316, 330, "FillTriangle,", kLabel);
    DrawString(316, 340, "DrawTriangle", kLabel);
    DrawString(480, 270, "BlitBlended:", kLabel);
    DrawString(480, 280, "alpha 0 at the", kLabel);
    DrawString(480, 290, "left, 255 at", kLabel);
    DrawString(480, 300, "the right", kLabel);

    const CTextSize size = MeasureText("Escape quits.");
    DrawString(640 - 8 - size.width, 480 - 8 - size.height, "Escape quits.", kLabel);
}

}  // namespace

int main(int argc, char** argv) {
    const char* shot = argc > 1 ? argv[1] : nullptr;

    // Initialisation ---------------------------------------------------------------------------
    screen.Init("Quorvel gallery", 640, 480);
    screen.CreateBuffer();
    DrawPicture();

    // Main loop --------------------------------------------------------------------------------
    bool saved = false;
    while (!sys.IsQuit() && !sys.WasKeyPressed(SDL_SCANCODE_ESCAPE)) {
        screen.Present();
        if (shot != nullptr && !saved) {
            saved = true;
#if QUORVEL_HAS_PNG
            std::string reason;
            if (SaveScreenshot(shot, &reason)) {
                std::printf("gallery: saved the picture to %s\n", shot);
            } else {
                std::printf("gallery: %s\n", reason.c_str());
            }
#else
            std::printf("gallery: this build saves no PNG files\n");
#endif
            std::fflush(stdout);
        }
        sys.Delay(20);
        sys.Update();
    }

    // De-initialisation ------------------------------------------------------------------------
    screen.Destroy();
    return 0;
}
