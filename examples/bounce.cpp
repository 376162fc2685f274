// bounce: boxes bouncing in a 160 x 120 buffer, shown at the largest whole scale that fits the
// window (four times to begin with), at a steady 50 frames a second. Resize the window and the
// picture stays crisp and centred, with black bars.
//
//   Space    pause and go on
//   F11      fullscreen on and off
//   Escape   quit (as does closing the window)
//
// The motion advances one step per frame, so the pacer's steady rate is what keeps it smooth.
#include <quorvel/draw.h>
#include <quorvel/pacer.h>
#include <quorvel/screen.h>
#include <quorvel/system.h>

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kScale = 4;
constexpr int kRate = 50;  // frames per second

struct Box {
    int x, y;    // top-left corner
    int dx, dy;  // pixels per frame
    int size;
    CColor colour;
};

// Moves a box one frame on, turning it back where it would touch the frame round the buffer.
void Step(Box& b) {
    b.x += b.dx;
    b.y += b.dy;
    if (b.x < 1 || b.x + b.size > kWidth - 1) {
        b.dx = -b.dx;
        b.x += 2 * b.dx;
    }
    if (b.y < 1 || b.y + b.size > kHeight - 1) {
        b.dy = -b.dy;
        b.y += 2 * b.dy;
    }
}

}  // namespace

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;

    // Initialisation ---------------------------------------------------------------------------
    screen.InitScaled("Quorvel bounce", kWidth, kHeight, kScale, 0);
    Box boxes[] = {
        {10, 10, 1, 1, 12, CColor(255, 96, 64, 255)},
        {80, 30, -2, 1, 8, CColor(64, 224, 96, 255)},
        {40, 70, 1, -2, 16, CColor(80, 128, 255, 255)},
        {120, 90, -1, -1, 6, CColor(255, 224, 64, 255)},
        {60, 50, 2, 2, 10, CColor(224, 96, 255, 255)},
    };
    const CColor background(16, 16, 32, 255);
    const CColor frame(96, 96, 128, 255);
    bool paused = false;
    pacer.Start(kRate);

    // Main loop --------------------------------------------------------------------------------
    while (!sys.IsQuit() && !sys.WasKeyPressed(SDL_SCANCODE_ESCAPE)) {
        if (sys.WasKeyPressed(SDL_SCANCODE_SPACE)) {
            paused = !paused;
        }
        if (sys.WasKeyPressed(SDL_SCANCODE_F11)) {
            screen.ToggleFullscreen();
        }
        if (!paused) {
            for (Box& b : boxes) {
                Step(b);
            }
        }

        screen.Clear(background);
        DrawRect(0, 0, kWidth - 1, kHeight - 1, frame);
        for (const Box& b : boxes) {
            FillRect(b.x, b.y, b.x + b.size, b.y + b.size, b.colour);
        }
        // A line from each box's centre to the next one's, closing the loop.
        const int count = static_cast<int>(sizeof boxes / sizeof boxes[0]);
        for (int i = 0; i < count; ++i) {
            const Box& a = boxes[i];
            const Box& b = boxes[(i + 1) % count];
            DrawLine(a.x + a.size / 2, a.y + a.size / 2, b.x + b.size / 2, b.y + b.size / 2, frame);
        }

        screen.Present();
        pacer.Wait();
        sys.Update();
    }

    // De-initialisation ------------------------------------------------------------------------
    screen.Destroy();
    return 0;
}
