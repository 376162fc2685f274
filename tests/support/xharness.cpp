/*
 * Drives programs under test from outside: starts a private Xvfb display, launches processes with
 * captured output, and then acts on their windows as a user would. A test usually starts the
 * server, passes its display name through an environment list to a spawned process, and opens its
 * own client connection to the same display. From there it looks up a window by title and hands
 * the id to the calls that read pixels, move the pointer or send input. Waiting is done by polling
 * against a deadline, so a hung child ends in a kill instead of a hung test.
 */
#include "xharness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace qvtest {

namespace {

// Reads errno when called, so nothing that could change errno may run between the failing call and
// this one.
std::runtime_error SystemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Leaves an empty file behind and returns its path; the caller unlinks it. The children's
// redirections open it without O_CREAT, so it has to exist before they start.
std::string TempFile(const char* stem) {
    std::string path = std::string(P_tmpdir) + "/" + stem + ".XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) {
        throw SystemError("mkstemp");
    }
    close(fd);
    return path;
}

// argv and envp as the spawn functions want them; the strings must outlive the call.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
    // The pointers lead into the strings' own buffers, so neither the vector nor its strings may
    // be changed while the result is in use. The closing null is how the spawn functions find the
    // end.
    std::vector<char*> out;
    for (auto& s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

// The parent's environment with `extra` laid over it. An entry "NAME=value" replaces an inherited
// NAME, while a bare "NAME" removes it: it matches the inherited entry, which is dropped, and
// having no '=' it is not added back.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    // Without a '=', find gives npos and substr returns the whole entry, which is what lets a bare
    // name match.
    auto name = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        bool replaced = false;
        for (const auto& x : extra) {
            replaced = replaced || name(x) == name(entry);
        }
        if (!replaced) {
            env.push_back(entry);
        }
    }
    for (const auto& x : extra) {
        if (x.find('=') != std::string::npos) {
            env.push_back(x);
        }
    }
    return env;
}

// Spawn attributes that give the child default signal dispositions and an empty mask: a
// background job of a non-interactive shell would otherwise pass SIGINT on ignored.
struct SpawnAttributes {
    posix_spawnattr_t attr;
    SpawnAttributes() {
        posix_spawnattr_init(&attr);
        sigset_t all;
        sigfillset(&all);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setsigmask(&attr, &none);
        // The two sets above take effect only when their flags are set here.
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attr); }
};

// Xlib's default handler ends the process on a protocol error. With this one the failing call
// returns to its caller, which sees a zero or null result and reports that the window is gone.
int IgnoreXErrors(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

bool WaitUntil(const std::function<bool()>& ready, std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    while (!ready()) {
        if (Clock::now() >= deadline) {
            // One last look, as the condition may have come true during the final sleep. A `ready`
            // that has effects, such as reaping a child, is not called again once it has returned
            // true.
            return ready();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// XServer ------------------------------------------------------------------------------------

XServer::XServer(int width, int height) {
    // Xvfb inherits the write end and is told its descriptor number through -displayfd; the read
    // end stays here.
    int fds[2];
    if (pipe(fds) != 0) {
        throw SystemError("pipe");
    }
    std::vector<std::string> args = {
        "Xvfb",      "-displayfd", std::to_string(fds[1]),
        "-screen",   "0",          std::to_string(width) + "x" + std::to_string(height) + "x24",
        "-nolisten", "tcp"};
    std::vector<char*> argv = CStrings(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    SpawnAttributes attributes;
    const int spawned =
        posix_spawnp(&pid_, "Xvfb", &actions, &attributes.attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy of the write end closed, an Xvfb that dies early shows up as end of
    // file on the read, not as a wait until the deadline.
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        // posix_spawnp returns its error code instead of setting errno, and SystemError reads
        // errno.
        errno = spawned;
        throw SystemError("cannot start Xvfb (is the xvfb package installed?)");
    }
    // Xvfb writes the display number once it accepts connections.
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    // The number may arrive in pieces, so reading goes on until the newline. The 100 ms poll keeps
    // the deadline checked while nothing arrives.
    while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
        if (poll(&pfd, 1, 100) > 0) {
            char buf[16];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            number.append(buf, static_cast<size_t>(n));
        }
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        // The destructor does not run for a constructor that throws, so the server has to be ended
        // and reaped here.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error("Xvfb did not report a display");
    }
    // Output of "99\n" becomes the display name ":99".
    display_ = ":" + number.substr(0, number.find('\n'));
}

XServer::~XServer() {
    if (pid_ > 0) {
        // The guard matters because kill with a pid of 0 or below addresses process groups rather
        // than one child.
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

// Process ------------------------------------------------------------------------------------

Process::Process(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    // Output goes to files rather than pipes, so a child that writes a lot cannot block on a full
    // pipe while nobody reads.
    outPath_ = TempFile("qvtest-out");
    errPath_ = TempFile("qvtest-err");
    std::vector<std::string> argStrings = args;
    std::vector<std::string> envStrings = MergedEnvironment(env);
    std::vector<char*> argv = CStrings(argStrings);
    std::vector<char*> envp = CStrings(envStrings);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_TRUNC, 0);
    SpawnAttributes attributes;
    const int spawned =
        posix_spawnp(&pid_, argv[0], &actions, &attributes.attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        errno = spawned;
        throw SystemError("cannot start " + args[0]);
    }
}

Process::~Process() {
    // Running() reaps a child that has already ended, so the signal goes out only while the pid
    // still belongs to it.
    if (Running()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    unlink(outPath_.c_str());
    unlink(errPath_.c_str());
}

// A child can be reaped once, after which its pid may be reused. The first successful waitpid
// therefore stores the status, and later calls answer from it.
bool Process::Running() {
    if (status_) {
        return false;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        return false;
    }
    return true;
}

std::string Process::ErrorOutput() const {
    return ReadFile(errPath_);
}

// Status is the exit code when `exited` is true, otherwise the number of the signal that ended the
// child. After a timeout both keep Exit's defaults and the note in `err` tells what happened.
Exit Process::Wait(std::chrono::milliseconds bound) {
    Exit result;
    if (!WaitUntil([this] { return !Running(); }, bound)) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        status_ = status;
        result.out = ReadFile(outPath_);
        result.err = ReadFile(errPath_) + "\n[still running after the bound: killed]";
        return result;
    }
    result.exited = WIFEXITED(*status_);
    result.status = result.exited ? WEXITSTATUS(*status_) : WTERMSIG(*status_);
    result.out = ReadFile(outPath_);
    result.err = ReadFile(errPath_);
    return result;
}

// Runs with the caller's own standard streams and signal settings, and waits without a bound. A
// death by signal is reported the way shells do, 128 plus its number: SIGKILL (9) gives 137. No
// value means that the program could not be started.
std::optional<int> RunAttached(const std::vector<std::string>& argv,
                               const std::vector<std::string>& env) {
    std::vector<std::string> argStrings = argv;
    std::vector<std::string> envStrings = MergedEnvironment(env);
    std::vector<char*> args = CStrings(argStrings);
    std::vector<char*> envp = CStrings(envStrings);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) {
        return std::nullopt;
    }
    int status = 0;
    // A signal handled by the parent can interrupt the wait, which is then taken up again.
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Forks without exec, so `body` sees a copy of the parent's memory and its changes do not reach
// the parent. Only the calling thread exists in the child.
Exit RunInChild(const std::function<void()>& body, std::chrono::milliseconds bound) {
    const std::string outPath = TempFile("qvtest-out");
    const std::string errPath = TempFile("qvtest-err");
    std::fflush(nullptr);  // or the child would repeat what the parent has buffered
    const pid_t pid = fork();
    if (pid < 0) {
        throw SystemError("fork");
    }
    if (pid == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_TRUNC);
        const int err = open(errPath.c_str(), O_WRONLY | O_TRUNC);
        dup2(out, 1);
        dup2(err, 2);
        close(out);
        close(err);
        body();
        // Flushes stdio into the redirected files and runs exit handlers; a body that returns
        // normally counts as status 0.
        std::exit(0);
    }
    int status = 0;
    Exit result;
    // The check that succeeds also reaps the child and fills in `status`, so no further waitpid is
    // needed on that path.
    const bool ended = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, bound);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    } else {
        result.exited = WIFEXITED(status);
        result.status = result.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    }
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    return result;
}

// XClient ------------------------------------------------------------------------------------

XClient::XClient(const std::string& display) {
    XSetErrorHandler(IgnoreXErrors);  // windows may vanish between two requests
    display_ = XOpenDisplay(display.c_str());
    if (display_ == nullptr) {
        throw std::runtime_error("cannot open X display " + display);
    }
}

XClient::~XClient() {
    XCloseDisplay(static_cast<Display*>(display_));
}

// Looks at the root's direct children only, for a viewable window whose name equals `title`
// exactly. Returns 0 when there is none, which Size and Origin accept and answer with no value.
unsigned long XClient::FindWindow(const std::string& title) {
    Display* dpy = static_cast<Display*>(display_);
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &rootReturn, &parent, &children, &count) == 0) {
        return 0;
    }
    Window found = 0;
    // XQueryTree lists children bottom to top, hence the walk from the end. The decrement inside
    // the condition suits an unsigned index: a count of 3 visits 2, 1, 0, and a count of 0 visits
    // nothing.
    for (unsigned int i = count; i-- > 0 && found == 0;) {  // topmost first
        XWindowAttributes attributes;
        if (XGetWindowAttributes(dpy, children[i], &attributes) == 0 ||
            attributes.map_state != IsViewable) {
            continue;
        }
        char* name = nullptr;
        if (XFetchName(dpy, children[i], &name) != 0 && name != nullptr) {
            if (title == name) {
                found = children[i];
            }
            XFree(name);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

std::optional<std::pair<int, int>> XClient::Size(unsigned long window) {
    XWindowAttributes attributes;
    if (window == 0 ||
        XGetWindowAttributes(static_cast<Display*>(display_), window, &attributes) == 0) {
        return std::nullopt;
    }
    return std::make_pair(attributes.width, attributes.height);
}

// Row by row from the top, one 0xRRGGBB value per pixel. `width` and `height` stay untouched if
// the window is gone, but are already set if reading the image then fails, so check the result for
// being empty.
std::vector<std::uint32_t> XClient::Pixels(unsigned long window, int& width, int& height) {
    Display* dpy = static_cast<Display*>(display_);
    const auto size = Size(window);
    if (!size) {
        return {};
    }
    width = size->first;
    height = size->second;
    XImage* image = XGetImage(dpy, window, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return {};
    }
    std::vector<std::uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu;
        }
    }
    XDestroyImage(image);
    return pixels;
}

// Sends the message a window manager sends for its close button, so the program decides itself how
// to react. The request is flushed without waiting for that reaction.
void XClient::RequestClose(unsigned long window) {
    Display* dpy = static_cast<Display*>(display_);
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, window, False, NoEventMask, &event);
    XFlush(dpy);
}

std::optional<std::pair<int, int>> XClient::Origin(unsigned long window) {
    Display* dpy = static_cast<Display*>(display_);
    int x = 0;
    int y = 0;
    Window child = 0;
    if (window == 0 ||
        XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), 0, 0, &x, &y, &child) == 0) {
        return std::nullopt;
    }
    return std::make_pair(x, y);
}

// The bounds are checked first because the server refuses an image that reaches outside the
// window.
std::optional<std::uint32_t> XClient::Pixel(unsigned long window, int x, int y) {
    Display* dpy = static_cast<Display*>(display_);
    const auto size = Size(window);
    if (!size || x < 0 || y < 0 || x >= size->first || y >= size->second) {
        return std::nullopt;
    }
    XImage* image = XGetImage(dpy, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return std::nullopt;
    }
    const auto pixel = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFFu;
    XDestroyImage(image);
    return pixel;
}

void XClient::Resize(unsigned long window, int width, int height) {
    Display* dpy = static_cast<Display*>(display_);
    XResizeWindow(dpy, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    // XSync returns once the server has handled the request; the program may not have reacted to
    // its new size yet, so tests still have to wait for that.
    XSync(dpy, False);
}

void XClient::MoveResize(unsigned long window, int x, int y, int width, int height) {
    Display* dpy = static_cast<Display*>(display_);
    XMoveResizeWindow(dpy, window, x, y, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
    XSync(dpy, False);
}

void XClient::Focus(unsigned long window) {
    Display* dpy = static_cast<Display*>(display_);
    XSetInputFocus(dpy, window, RevertToParent, CurrentTime);
    XSync(dpy, False);
}

// XTest takes root coordinates, so the window's origin is added: (5, 5) in a window at (100, 50)
// moves the pointer to (105, 55).
void XClient::MovePointer(unsigned long window, int x, int y) {
    Display* dpy = static_cast<Display*>(display_);
    const auto origin = Origin(window);
    if (!origin) {
        return;
    }
    // Screen -1 is the one the pointer is on. The last argument is a delay in milliseconds, and
    // CurrentTime is 0, so the event is immediate.
    XTestFakeMotionEvent(dpy, -1, origin->first + x, origin->second + y, CurrentTime);
    XSync(dpy, False);
}

// Acts wherever the pointer is, so MovePointer comes first. A press lasts until a second call
// releases it.
void XClient::Button(unsigned button, bool down) {
    Display* dpy = static_cast<Display*>(display_);
    XTestFakeButtonEvent(dpy, button, down ? True : False, CurrentTime);
    XSync(dpy, False);
}

// Goes to the window with the focus. Returns false, with nothing sent, when the name is unknown or
// no key of the server's keyboard produces it. Modifiers are not added: a symbol that needs Shift
// has to have Shift pressed separately.
bool XClient::Key(const std::string& keysym, bool down) {
    Display* dpy = static_cast<Display*>(display_);
    const KeySym sym = XStringToKeysym(keysym.c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy, sym);
    if (code == 0) {
        return false;
    }
    XTestFakeKeyEvent(dpy, code, down ? True : False, CurrentTime);
    XSync(dpy, False);
    return true;
}

bool XClient::TypeKey(const std::string& keysym) {
    return Key(keysym, true) && Key(keysym, false);
}

// Files and environment ----------------------------------------------------------------------

bool WritePng(const std::string& path, const std::vector<std::uint32_t>& pixels, int width,
              int height) {
    // Unpacks 0xRRGGBB values into bytes: 0x123456 becomes 12, 34, 56 in hexadecimal. `pixels`
    // must hold width * height values, since libpng reads that many.
    std::vector<unsigned char> rgb;
    rgb.reserve(pixels.size() * 3);
    for (std::uint32_t p : pixels) {
        rgb.push_back(static_cast<unsigned char>(p >> 16));
        rgb.push_back(static_cast<unsigned char>(p >> 8));
        rgb.push_back(static_cast<unsigned char>(p));
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // The row stride of 0 tells libpng that rows follow each other without padding.
    return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

// `read` is the caller's byte offset, moved past each complete line. From 0, the text "a\nb\nc"
// takes it to 4, and the next call starts again at "c". A line counts once however often it holds
// the marker, and a file that cannot be opened gives 0.
size_t CountNewLines(const std::string& path, size_t& read, const std::string& marker) {
    std::ifstream in(path);
    in.seekg(static_cast<std::streamoff>(read));
    size_t count = 0;
    for (std::string line; std::getline(in, line);) {
        if (in.eof()) {
            break;  // a line still being written: read it again next time
        }
        read += line.size() + 1;
        count += line.find(marker) != std::string::npos;
    }
    return count;
}

std::vector<std::string> X11Environment(const std::string& display) {
    return {"DISPLAY=" + display, "SDL_VIDEODRIVER=x11"};
}

std::vector<std::string> WineEnvironment(const std::string& display) {
    // The entry ending in '=' overrides an inherited driver with an empty value; without the '='
    // MergedEnvironment would remove the variable.
    return {"DISPLAY=" + display, "SDL_VIDEODRIVER=", "LC_ALL=C.UTF-8"};
}

}  // namespace qvtest
