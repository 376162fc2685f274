// paint: draw with the mouse on a 320 x 240 canvas shown at twice its size in a resizable window.
//
//   left button     draw in the chosen colour (or choose one by clicking the palette at the top)
//   right button    erase (draw in black)
//   1 ... 8         choose a colour
//   C               clear the canvas
//   F11             fullscreen on and off
//   Escape          quit (as does closing the window)
//
// The mouse is read in buffer pixels (sys.bufferX, sys.bufferY), so strokes land under the
// pointer at any window size.
#include <quorvel/draw.h>
#include <quorvel/pacer.h>
#include <quorvel/screen.h>
#include <quorvel/system.h>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kScale = 2;

// The palette: a bar along the top of the canvas, one swatch per colour.
constexpr int kBarHeight = 12;
constexpr int kSwatchStep = 14;  // swatch i covers x = 2 + 14 i ... 11 + 14 i, y = 2 ... 9
constexpr int kColours = 8;
const CColor kPalette[kColours] = {
    CColor(255, 255, 255, 255), CColor(255, 64, 64, 255),  CColor(255, 160, 32, 255),
    CColor(255, 240, 64, 255),  CColor(64, 208, 64, 255),  CColor(64, 224, 255, 255),
    CColor(64, 96, 255, 255),   CColor(224, 64, 224, 255),
};
const CColor kBlack(0, 0, 0, 255);
const CColor kBarGrey(64, 64, 64, 255);

// The swatch under buffer point (x, y), or -1.
int SwatchAt(int x, int y) {
    if (y < 2 || y >= 10 || x < 2) {
        return -1;
    }
    const int i = (x - 2) / kSwatchStep;
    return i < kColours && (x - 2) % kSwatchStep < 10 ? i : -1;
}

void DrawPalette(int chosen) {
    FillRect(0, 0, kWidth, kBarHeight, kBarGrey);
    for (int i = 0; i < kColours; ++i) {
        const int x = 2 + i * kSwatchStep;
        FillRect(x, 2, x + 10, 10, kPalette[i]);
    }
    const int x = 2 + chosen * kSwatchStep;
    DrawRect(x - 2, 0, x + 11, kBarHeight - 1, kPalette[0]);  // a white frame, a grey gap inside
}

}  // namespace

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;

    // Initialisation ---------------------------------------------------------------------------
    screen.InitScaled("Quorvel paint", kWidth, kHeight, kScale, 0);
    screen.Clear(kBlack);
    int chosen = 0;
    bool stroke = false;  // a button went down on the canvas and is still held
    int lastX = 0;
    int lastY = 0;
    pacer.Start(60);

    // Main loop --------------------------------------------------------------------------------
    while (!sys.IsQuit() && !sys.WasKeyPressed(SDL_SCANCODE_ESCAPE)) {
        for (int i = 0; i < kColours; ++i) {
            if (sys.WasKeyPressed(static_cast<SDL_Scancode>(SDL_SCANCODE_1 + i))) {
                chosen = i;
            }
        }
        if (sys.WasKeyPressed(SDL_SCANCODE_C)) {
            screen.Clear(kBlack);
        }
        if (sys.WasKeyPressed(SDL_SCANCODE_F11)) {
            screen.ToggleFullscreen();
        }

        const Uint8 ink = CSystem::kLeftButton | CSystem::kRightButton;
        if ((sys.pressed & ink) != 0) {
            const int swatch = SwatchAt(sys.bufferX, sys.bufferY);
            if (swatch >= 0) {
                chosen = swatch;
            } else {
                stroke = true;
                lastX = sys.bufferX;
                lastY = sys.bufferY;
            }
        }
        if ((sys.buttons & ink) == 0) {
            stroke = false;
        }
        if (stroke) {
            // Right button held: erase. The line joins the previous frame's point to this one;
            // the point itself is set too, for a click without movement.
            const CColor c = (sys.buttons & CSystem::kRightButton) != 0 ? kBlack : kPalette[chosen];
            DrawLine(lastX, lastY, sys.bufferX, sys.bufferY, c);
            FillRect(sys.bufferX, sys.bufferY, sys.bufferX + 1, sys.bufferY + 1, c);
            lastX = sys.bufferX;
            lastY = sys.bufferY;
        }

        DrawPalette(chosen);
        screen.Present();
        pacer.Wait();
        sys.Update();
    }

    // De-initialisation ------------------------------------------------------------------------
    screen.Destroy();
    return 0;
}
