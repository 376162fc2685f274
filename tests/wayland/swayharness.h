// Test harness for Quorvel on Wayland: a private headless sway per test, its IPC (the tree of
// windows, commands such as a close request) and screenshots of its output taken with grim.
//
// Sway refuses to run as root. When the tests run as root, sway alone runs as the unprivileged
// account `nobody` (through setpriv), in a runtime directory of its own that only it and root can
// enter; programs under test keep the tests' own user and reach sway through its socket.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "xharness.h"

namespace qvtest {

// Types ------------------------------------------------------------------------------------------

// One JSON value, as sway's IPC replies carry them. Numbers are doubles; object members keep
// their order.
struct Json {
    enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
    Kind kind = Kind::kNull;
    bool boolean = false;
    double number = 0;
    std::string text;                // kString
    std::vector<Json> items;         // kArray elements, or kObject values
    std::vector<std::string> names;  // kObject member names, one per value in `items`

    // The member `name` of an object, or null when this is not an object or has no such member.
    const Json* Member(const std::string& name) const;
    // The member as a string or an integer; `fallback` when it is missing or of another kind.
    std::string String(const std::string& name, const std::string& fallback = "") const;
    long Integer(const std::string& name, long fallback = 0) const;
};

// Parses one JSON document; throws std::runtime_error, naming the offset, on malformed input.
Json ParseJson(const std::string& text);

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A toplevel window as sway's tree shows it.
struct SwayWindow {
    std::string title;
    std::string appId;
    std::string shell;   // "xdg_shell" for a native Wayland client, "xwayland" for an X one
    std::string type;    // "con" when tiled, "floating_con" when floating
    std::string output;  // the name of the output it is on
    Rect outputRect;     // that output, in layout coordinates
    Rect content;        // the client's surface in layout coordinates, borders and title excluded
};

// The compositor --------------------------------------------------------------------------------

// A private headless sway on one 1280 x 720 output, rendering with pixman, with no input devices
// and no Xwayland. Windows of app_id "quorvel" float at their own size, without borders. Stopped
// by the destructor, and ends by itself should the process that started it die first.
class Sway {
public:
    // Starts sway and waits until it answers on its IPC socket with its output active; throws
    // std::runtime_error, with sway's log, if it does not.
    Sway();
    ~Sway();
    Sway(const Sway&) = delete;
    Sway& operator=(const Sway&) = delete;

    // Environment for a client of this compositor: its Wayland socket and runtime directory, the
    // IPC socket, and no X display or other Wayland display inherited from the tests' own.
    std::vector<std::string> ClientEnvironment() const;

    // The toplevel window of process `pid`, or nullopt if sway shows none.
    std::optional<SwayWindow> FindWindow(pid_t pid) const;

    // Runs one sway command, as swaymsg does ("[pid=42] kill" sends that client's toplevel the
    // close request); true when sway reports success, otherwise false with sway's reason.
    bool Command(const std::string& command, std::string* error = nullptr) const;

    // The pixels of `window`'s content as 0xRRGGBB, row-major, cut from a grim screenshot of its
    // output; empty, with the reason in `error`, if the capture fails or the window lies outside.
    std::vector<std::uint32_t> Capture(const SwayWindow& window,
                                       std::string* error = nullptr) const;

    // Sends `signal` to sway itself and waits for it to end.
    void Stop(int signal);

    // What sway has logged so far, for failure messages.
    std::string Log() const;

private:
    // One IPC request of `type` (sway-ipc(7): 0 command, 3 outputs, 4 tree); returns the reply.
    std::string Request(std::uint32_t type, const std::string& payload) const;

    std::string directory_;  // runtime directory, home and configuration of this instance
    std::string ipcSocket_;
    std::string waylandDisplay_;
    std::unique_ptr<Process> sway_;
};

// Decodes a binary PPM (P6, maxval 255) into 0xRRGGBB pixels; false if `data` is not one.
bool DecodePpm(const std::string& data, std::vector<std::uint32_t>& pixels, int& width,
               int& height);

}  // namespace qvtest
