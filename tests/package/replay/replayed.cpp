// A program outside Quorvel's tree with a golden-frame test: 30 frames of a box placed by
// sys.Random and moved by the clock, then it quits. With --other it draws its box one pixel
// lower from the tenth frame on, so that a recording made so differs there.
#include <quorvel/draw.h>
#include <quorvel/pacer.h>
#include <quorvel/screen.h>
#include <quorvel/system.h>

#include <cstring>

int main(int argc, char** argv) {
    const bool other = argc > 1 && std::strcmp(argv[1], "--other") == 0;
    screen.InitScaled("Quorvel replayed", 64, 48, 2, 0);
    pacer.Start(60);
    const int x = static_cast<int>(sys.Random() % 32);
    sys.StartTimer();
    for (int frame = 1; frame <= 30 && !sys.IsQuit(); ++frame) {
        screen.Clear(CColor(0, 0, 40, 255));
        const int y = static_cast<int>(sys.GetElapsedMs() / 25.0f) % 40 + (other && frame >= 10);
        FillRect(x, y, x + 8, y + 8, CColor(255, 200, 0, 255));
        screen.Present();
        pacer.Wait();
        sys.Update();
    }
    screen.Destroy();
    return 0;
}
