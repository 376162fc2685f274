// qvx: runs programs on a private Xvfb server, for scripts and test runs.
//
//   qvx run -- COMMAND [ARG...]
//       Starts Xvfb, runs COMMAND with DISPLAY set to it, stops Xvfb, exits with COMMAND's status.
//   qvx shoot --out FILE.png [--title TITLE] -- COMMAND [ARG...]
//       Starts Xvfb, runs COMMAND on it with SDL's X11 driver, waits for the window titled TITLE
//       (default "Quorvel") to show a settled picture, saves it as a PNG, asks the window to
//       close as a window manager would, and exits with COMMAND's status.
//   qvx close [--title TITLE]
//       On $DISPLAY, asks the window titled TITLE (default "Quorvel") to close as a window
//       manager would. Fails if there is no such window.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "xharness.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: qvx run -- COMMAND [ARG...]\n"
                 "       qvx shoot --out FILE.png [--title TITLE] -- COMMAND [ARG...]\n"
                 "       qvx close [--title TITLE]\n");
    return 2;
}

int Run(const std::vector<std::string>& command) {
    qvtest::XServer server;
    const std::optional<int> status = qvtest::RunAttached(command, {"DISPLAY=" + server.Display()});
    if (!status) {
        std::fprintf(stderr, "qvx: cannot run %s\n", command[0].c_str());
        return 127;
    }
    return *status;
}

int Shoot(const std::string& out, const std::string& title,
          const std::vector<std::string>& command) {
    using namespace std::chrono_literals;
    qvtest::XServer server;
    qvtest::Process program(command, qvtest::X11Environment(server.Display()));
    qvtest::XClient x(server.Display());

    // A picture is settled when it is not all black and two reads in a row agree.
    std::vector<std::uint32_t> last;
    std::vector<std::uint32_t> now;
    int width = 0;
    int height = 0;
    const bool settled = qvtest::WaitUntil(
        [&] {
            last = now;
            now = x.Pixels(x.FindWindow(title), width, height);
            bool lit = false;
            for (auto p : now) {
                lit = lit || p != 0;
            }
            return lit && now == last;
        },
        30s);
    if (!settled) {
        const qvtest::Exit exit = program.Wait(1ms);
        std::fprintf(stderr, "qvx: no picture in a window titled \"%s\"\n%s%s", title.c_str(),
                     exit.out.c_str(), exit.err.c_str());
        return 1;
    }
    if (!qvtest::WritePng(out, now, width, height)) {
        std::fprintf(stderr, "qvx: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("qvx: saved %dx%d window \"%s\" to %s\n", width, height, title.c_str(),
                out.c_str());
    x.RequestClose(x.FindWindow(title));
    const qvtest::Exit exit = program.Wait(10s);
    std::fputs(exit.out.c_str(), stdout);
    std::fputs(exit.err.c_str(), stderr);
    if (!exit.exited) {
        std::fprintf(stderr, "qvx: the program did not exit after the close request\n");
        return 1;
    }
    std::printf("qvx: closed; exit status %d\n", exit.status);
    return exit.status;
}

int Close(const std::string& title) {
    const char* display = std::getenv("DISPLAY");
    qvtest::XClient x(display != nullptr ? display : "");
    const unsigned long window = x.FindWindow(title);
    if (window == 0) {
        std::fprintf(stderr, "qvx: no window titled \"%s\"\n", title.c_str());
        return 1;
    }
    x.RequestClose(window);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        return Usage();
    }
    const std::string verb = args[0];
    std::string out;
    std::string title = "Quorvel";
    size_t i = 1;
    for (; i < args.size() && args[i] != "--"; ++i) {
        if (args[i] == "--out" && i + 1 < args.size()) {
            out = args[++i];
        } else if (args[i] == "--title" && i + 1 < args.size()) {
            title = args[++i];
        } else {
            return Usage();
        }
    }
    if (verb == "close" && i == args.size()) {
        try {
            return Close(title);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "qvx: %s\n", e.what());
            return 1;
        }
    }
    if (i + 1 >= args.size()) {
        return Usage();
    }
    const std::vector<std::string> command(args.begin() + static_cast<long>(i) + 1, args.end());
    try {
        if (verb == "run") {
            return Run(command);
        }
        if (verb == "shoot" && !out.empty()) {
            return Shoot(out, title, command);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qvx: %s\n", e.what());
        return 1;
    }
    return Usage();
}
