// Test harness for Quorvel's window-level tests: a private Xvfb server per test, child processes
// with captured output, and the few Xlib requests a person's desktop would make (find a window
// by title, read its pixels, ask it to close).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qvtest {

using Clock = std::chrono::steady_clock;

// Polls `ready` every few milliseconds until it returns true or `bound` passes; returns the last
// answer. For waiting on the X server or a process, never on a guessed delay.
bool WaitUntil(const std::function<bool()>& ready, std::chrono::milliseconds bound);

// A private Xvfb on a display it picks itself (-displayfd), stopped by the destructor.
class XServer {
public:
    XServer(int width = 1024, int height = 768);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& Display() const { return display_; }  // e.g. ":3"

private:
    pid_t pid_ = -1;
    std::string display_;
};

struct Exit {
    bool exited = false;  // false: killed by a signal, or still running when the bound passed
    int status = -1;      // exit status, or the signal number when !exited
    std::string out;      // everything written to standard output
    std::string err;      // everything written to standard error
};

// A child process with standard output and error captured in files and the usual signal
// dispositions restored, whatever the parent inherited.
class Process {
public:
    // `env` entries ("NAME=value") are added to, or replace, the parent's environment; an
    // entry without '=' ("NAME") removes that variable from it.
    Process(const std::vector<std::string>& argv, const std::vector<std::string>& env);
    ~Process();  // kills the child if it is still running
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t Pid() const { return pid_; }
    bool Running();
    // What the child has written to standard error so far.
    std::string ErrorOutput() const;
    // Waits up to `bound` for the child to end; on timeout kills it and reports exited = false.
    Exit Wait(std::chrono::milliseconds bound);

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string outPath_;
    std::string errPath_;
};

// Runs `argv` (its program looked up on PATH) with this process's environment changed by `env` as
// for Process, and this process's standard streams and signal dispositions, and waits for it to
// end. Returns its exit status, or 128 + the number of the signal that ended it; nullopt if it
// cannot be started.
std::optional<int> RunAttached(const std::vector<std::string>& argv,
                               const std::vector<std::string>& env);

// Runs `body` in a forked child with standard output and error captured, and reports how the
// child ended: a body that returns exits with status 0. For code whose failure ends the process.
Exit RunInChild(const std::function<void()>& body,
                std::chrono::milliseconds bound = std::chrono::seconds(20));

// One X client connection to a display.
class XClient {
public:
    explicit XClient(const std::string& display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    // The mapped top-level window titled `title`, or 0. Looked up afresh on every call: a window
    // may be replaced while a program sets up its renderer.
    unsigned long FindWindow(const std::string& title);
    // Size of a window, or nullopt if it is gone.
    std::optional<std::pair<int, int>> Size(unsigned long window);
    // The window's pixels as 0xRRGGBB, row-major; empty if it is gone.
    std::vector<std::uint32_t> Pixels(unsigned long window, int& width, int& height);
    // Sends WM_PROTOCOLS / WM_DELETE_WINDOW, as a window manager's close button does.
    void RequestClose(unsigned long window);

    // The window's top-left corner on the root window, or nullopt if it is gone.
    std::optional<std::pair<int, int>> Origin(unsigned long window);
    // One pixel of the window as 0xRRGGBB, or nullopt if the window is gone or the point lies
    // outside it. Cheaper than Pixels for watching a single spot.
    std::optional<std::uint32_t> Pixel(unsigned long window, int x, int y);
    // Resizes the window as a window manager (or the user, through one) would, and waits until
    // the server has done it. Without a window manager the X server does it at once.
    void Resize(unsigned long window, int width, int height);
    // Moves and resizes the window in one request, as Resize does.
    void MoveResize(unsigned long window, int x, int y, int width, int height);
    // Gives the window the keyboard focus, as a window manager does on a click.
    void Focus(unsigned long window);

    // Real input through the XTest extension: the server treats these as the user's own.
    // Moves the pointer to (x, y) inside the window (relative to its top-left corner).
    void MovePointer(unsigned long window, int x, int y);
    // Presses (down) or releases a pointer button: 1 left, 2 middle, 3 right, 4/5 wheel.
    void Button(unsigned button, bool down);
    // Presses or releases the key that produces the X keysym named `keysym` ("a", "Escape",
    // "F11", "1"); false if the keyboard map has no such key.
    bool Key(const std::string& keysym, bool down);
    // Press and release in one go.
    bool TypeKey(const std::string& keysym);

private:
    void* display_;  // Display*, kept opaque so tests need not include Xlib
};

// Writes 0xRRGGBB pixels as a PNG; returns false on failure.
bool WritePng(const std::string& path, const std::vector<std::uint32_t>& pixels, int width,
              int height);

// The complete lines added to the trace file at `path` since byte `read` that contain `marker`;
// `read` moves past every complete line (a line still being written is read again next time).
// So calling it as a traced program runs counts each frame's line once.
size_t CountNewLines(const std::string& path, size_t& read, const std::string& marker);

// Environment for a program run against `display` through SDL's X11 driver, so that a missing
// server is an error rather than a silent fallback to an offscreen driver.
std::vector<std::string> X11Environment(const std::string& display);

// Environment for a Windows program run under Wine against `display`. SDL_VIDEODRIVER is cleared,
// whatever the parent has: SDL's Windows build has no x11 driver, and Wine's X11 driver stands
// between its windows driver and the server. The locale is UTF-8, so that a command line reaches
// the program as the same characters.
std::vector<std::string> WineEnvironment(const std::string& display);

}  // namespace qvtest
