// Input latency: from a synthetic key press to the frame that shows it, as the X server holds
// the window. Runs the paint example on a private Xvfb server, presses "2" and "1" in turn (each
// moves the white frame round the chosen palette swatch) at random moments of its frame loop,
// and times each press from the moment the server has taken it (XTest, then a round trip) to
// the first read of the window that shows the frame in its new place. Prints the spread.
//
//   quorvel_input_latency [PRESSES]     (default 60)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "xharness.h"

int main(int argc, char** argv) {
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    const int presses = argc > 1 ? std::max(2, std::atoi(argv[1])) : 60;

    qvtest::XServer server(1024, 768);
    qvtest::XClient client(server.Display());
    qvtest::Process paint({QUORVEL_PAINT_BINARY}, qvtest::X11Environment(server.Display()));
    unsigned long window = 0;
    qvtest::WaitUntil(
        [&] {
            window = client.FindWindow("Quorvel paint");
            // The first frame is up once the white frame round swatch 0 shows.
            return window != 0 && client.Pixel(window, 0, 0) == 0xFFFFFFu;
        },
        30s);
    if (window == 0) {
        std::fprintf(stderr, "quorvel_input_latency: the paint window never showed\n");
        return 1;
    }
    client.Focus(window);
    std::this_thread::sleep_for(100ms);  // past SDL's focus-click window

    std::mt19937 random(12345);
    std::uniform_int_distribution<int> phase(0, 40);  // ms: lands anywhere in a frame
    std::vector<double> ms;
    for (int i = 0; i < presses; ++i) {
        const bool second = i % 2 == 0;  // "2" moves the frame to swatch 1, "1" back
        const int x = second ? 28 : 0;   // window x of the frame's left edge, scale 2
        std::this_thread::sleep_for(std::chrono::milliseconds(phase(random)));
        client.Key(second ? "2" : "1", true);  // returns once the server has the press
        const auto pressed = Clock::now();
        while (client.Pixel(window, x, 0) != 0xFFFFFFu) {
            if (Clock::now() - pressed > 5s) {
                std::fprintf(stderr, "quorvel_input_latency: press %d never showed\n", i);
                return 1;
            }
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - pressed).count());
        client.Key(second ? "2" : "1", false);
    }
    client.TypeKey("Escape");
    paint.Wait(10s);

    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) {
        return ms[static_cast<size_t>(q * static_cast<double>(ms.size() - 1))];
    };
    double sum = 0;
    for (double v : ms) {
        sum += v;
    }
    std::printf("key press to the frame showing it (paint example, 60 frames/s, %d presses):\n",
                presses);
    std::printf("  min %.1f ms, median %.1f ms, mean %.1f ms, p90 %.1f ms, max %.1f ms\n",
                ms.front(), at(0.5), sum / static_cast<double>(ms.size()), at(0.9), ms.back());
    return 0;
}
