// Quorvel: a white circle of radius 150 on black in a 640 x 480 window, shown about fifty times a
// second until the window is closed.
#include <SDL.h>  // Required for: SDL's main-entry convention (SDL_main where a platform needs it)

#include <cmath>  // Required for: std::sqrt()

#include <quorvel/screen.h>
#include <quorvel/system.h>

int main(int argc, char** argv) {
    (void)argc;  // the command line is accepted and ignored
    (void)argv;

    // Initialisation ---------------------------------------------------------------------------
    screen.Init("Quorvel", 640, 480);
    screen.CreateBuffer();
    screen.Clear(CColor(0, 0, 0, 255));

    // One octant of the circle, mirrored eight ways. y steps down only once the next x lies
    // strictly outside the radius, so every point is on or just inside the ideal circle.
    int x = 0;
    int y = 150;
    const CColor white(255, 255, 255, 255);
    do {
        screen.SetPixel(320 + x, 240 + y, white);
        screen.SetPixel(320 + x, 240 - y, white);
        screen.SetPixel(320 - x, 240 + y, white);
        screen.SetPixel(320 - x, 240 - y, white);
        screen.SetPixel(320 + y, 240 + x, white);
        screen.SetPixel(320 + y, 240 - x, white);
        screen.SetPixel(320 - y, 240 + x, white);
        screen.SetPixel(320 - y, 240 - x, white);
        x = x + 1;
        const double d = std::sqrt(static_cast<double>(x * x + y * y));
        if (d > 150.0) {
            y = y - 1;
        }
    } while (x <= y);

    // Main loop --------------------------------------------------------------------------------
    while (!sys.IsQuit()) {
        screen.Present();
        sys.Delay(20);
        sys.Update();
    }

    // De-initialisation ------------------------------------------------------------------------
    screen.Destroy();
    return 0;
}
