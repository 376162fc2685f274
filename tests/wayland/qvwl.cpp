// qvwl: runs programs on a private headless sway, for scripts.
//
//   qvwl run -- COMMAND [ARG...]
//       Starts sway, runs COMMAND as its client (WAYLAND_DISPLAY, XDG_RUNTIME_DIR and SWAYSOCK
//       set, DISPLAY removed, so swaymsg and SDL programs find it), stops sway, and exits with
//       COMMAND's status.
//   qvwl shoot --out FILE.png -- COMMAND [ARG...]
//       Starts sway, runs COMMAND on it with SDL's wayland driver, waits for the window of that
//       process to show a settled picture, saves the window's content as a PNG, sends the
//       compositor's close request, and exits with COMMAND's status.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "swayharness.h"

namespace {

using namespace std::chrono_literals;

int Usage() {
    std::fprintf(stderr,
                 "usage: qvwl run -- COMMAND [ARG...]\n"
                 "       qvwl shoot --out FILE.png -- COMMAND [ARG...]\n");
    return 2;
}

int Run(const std::vector<std::string>& command) {
    qvtest::Sway sway;
    const std::optional<int> status = qvtest::RunAttached(command, sway.ClientEnvironment());
    if (!status) {
        std::fprintf(stderr, "qvwl: cannot run %s\n", command[0].c_str());
        return 127;
    }
    return *status;
}

int Shoot(const std::string& out, const std::vector<std::string>& command) {
    qvtest::Sway sway;
    auto env = sway.ClientEnvironment();
    env.push_back("SDL_VIDEODRIVER=wayland");
    qvtest::Process program(command, env);

    // A picture is settled when it is not all black and two reads in a row agree.
    std::vector<std::uint32_t> last;
    std::vector<std::uint32_t> now;
    std::optional<qvtest::SwayWindow> window;
    const bool settled = qvtest::WaitUntil(
        [&] {
            last = std::move(now);
            now.clear();
            window = sway.FindWindow(program.Pid());
            if (window) {
                now = sway.Capture(*window);
            }
            bool lit = false;
            for (auto p : now) {
                lit = lit || p != 0;
            }
            return (lit && now == last) || !program.Running();
        },
        30s);
    if (!settled || !program.Running()) {
        const qvtest::Exit exit = program.Wait(1ms);
        std::fprintf(stderr, "qvwl: no picture in a window of %s\n%s%s", command[0].c_str(),
                     exit.out.c_str(), exit.err.c_str());
        return 1;
    }
    if (!qvtest::WritePng(out, now, window->content.width, window->content.height)) {
        std::fprintf(stderr, "qvwl: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("qvwl: saved %dx%d window \"%s\" (%s) to %s\n", window->content.width,
                window->content.height, window->title.c_str(), window->shell.c_str(), out.c_str());
    std::string error;
    if (!sway.Command("[pid=" + std::to_string(program.Pid()) + "] kill", &error)) {
        std::fprintf(stderr, "qvwl: sway refused the close request: %s\n", error.c_str());
    }
    const qvtest::Exit exit = program.Wait(10s);
    std::fputs(exit.out.c_str(), stdout);
    std::fputs(exit.err.c_str(), stderr);
    if (!exit.exited) {
        std::fprintf(stderr, "qvwl: the program did not exit after the close request\n");
        return 1;
    }
    std::printf("qvwl: closed; exit status %d\n", exit.status);
    return exit.status;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        return Usage();
    }
    const std::string verb = args[0];
    std::string out;
    size_t i = 1;
    for (; i < args.size() && args[i] != "--"; ++i) {
        if (args[i] == "--out" && i + 1 < args.size()) {
            out = args[++i];
        } else {
            return Usage();
        }
    }
    if (i + 1 >= args.size()) {
        return Usage();
    }
    const std::vector<std::string> command(args.begin() + static_cast<long>(i) + 1, args.end());
    try {
        if (verb == "run" && out.empty()) {
            return Run(command);
        }
        if (verb == "shoot" && !out.empty()) {
            return Shoot(out, command);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qvwl: %s\n", e.what());
        return 1;
    }
    return Usage();
}
