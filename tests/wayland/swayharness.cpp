/*
 * Starts a private sway in a temporary directory, queries it over its IPC socket and cuts a
 * window's pixels out of grim screenshots. The constructor launches the process, polls until an
 * output is active and then picks up the name of the Wayland socket, so a constructed object is
 * ready for clients. Each later query opens its own connection in Request, parses the reply into a
 * Json tree and walks that tree. FindWindow supplies the rectangles that Capture crops by, so a
 * caller looks the window up first. The temporary directory holds the configuration and sockets,
 * and is removed once sway has been stopped.
 */
#include "swayharness.h"

#include <poll.h>        // Required for: poll(), bounding every IPC read
#include <pwd.h>         // Required for: getpwnam(), the account sway runs as under root
#include <signal.h>      // Required for: kill()
#include <sys/socket.h>  // Required for: the IPC socket
#include <sys/stat.h>    // Required for: chmod()
#include <sys/un.h>      // Required for: sockaddr_un
#include <unistd.h>      // Required for: geteuid(), chown(), read(), write()

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace qvtest {

namespace {

using namespace std::chrono_literals;

constexpr char kIpcMagic[] = "i3-ipc";
// sizeof counts the terminating NUL, which does not go over the wire: 7 - 1 = 6 bytes.
constexpr size_t kIpcMagicSize = sizeof kIpcMagic - 1;
// The magic is followed by two 32-bit words, the payload length and the message type, so a header
// takes 6 + 8 = 14 bytes.
constexpr size_t kIpcHeaderSize = kIpcMagicSize + 8;
constexpr std::uint32_t kRunCommand = 0;
constexpr std::uint32_t kGetOutputs = 3;
constexpr std::uint32_t kGetTree = 4;

// What every instance runs with: no X server, windows of the program float at the size they ask
// for and carry no border, so that their content is exactly the client's surface.
constexpr char kConfig[] =
    "xwayland disable\n"
    "default_border none\n"
    "default_floating_border none\n"
    "for_window [app_id=\"quorvel\"] floating enable\n";

// Reads errno, so call it straight after the failing call, before any cleanup can overwrite the
// value.
std::runtime_error SystemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// JSON reader ------------------------------------------------------------------------------------

class JsonReader {
public:
    // Keeps a reference, not a copy, so the text must outlive the reader.
    explicit JsonReader(const std::string& text) : text_(text) {}

    // After the one value only whitespace may remain: "{} x" fails at offset 3.
    Json Document() {
        Json value = Value();
        SkipSpace();
        if (at_ != text_.size()) {
            Fail("trailing characters");
        }
        return value;
    }

private:
    [[noreturn]] void Fail(const std::string& what) const {
        throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(at_));
    }

    void SkipSpace() {
        while (at_ < text_.size() && std::strchr(" \t\r\n", text_[at_]) != nullptr) {
            ++at_;
        }
    }

    // Whitespace is skipped even when the character does not match, so a false result may still
    // have moved `at_`, but never past a token.
    bool Take(char c) {
        SkipSpace();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    void Expect(char c) {
        if (!Take(c)) {
            Fail(std::string("expected '") + c + "'");
        }
    }

    bool TakeWord(const char* word) {
        const size_t n = std::strlen(word);
        if (text_.compare(at_, n, word) == 0) {
            at_ += n;
            return true;
        }
        return false;
    }

    // Recursive descent: each call leaves `at_` just behind the value it read, which is where the
    // enclosing array or object looks for a comma or its closing bracket.
    Json Value() {
        SkipSpace();
        if (at_ >= text_.size()) {
            Fail("unexpected end");
        }
        Json value;
        const char c = text_[at_];
        if (c == '{') {
            value.kind = Json::Kind::kObject;
            ++at_;
            // The empty object is handled first, because the loop demands a member before it looks
            // for a comma. For the same reason a trailing comma, as in {"a":1,}, is an error.
            if (!Take('}')) {
                do {
                    SkipSpace();
                    // One name and one value are added per round, so the same index fits both
                    // vectors; Json::Member depends on that.
                    value.names.push_back(String());
                    Expect(':');
                    value.items.push_back(Value());
                } while (Take(','));
                Expect('}');
            }
        } else if (c == '[') {
            value.kind = Json::Kind::kArray;
            ++at_;
            if (!Take(']')) {
                do {
                    value.items.push_back(Value());
                } while (Take(','));
                Expect(']');
            }
        } else if (c == '"') {
            value.kind = Json::Kind::kString;
            value.text = String();
        } else if (TakeWord("true") || TakeWord("false")) {
            value.kind = Json::Kind::kBool;
            // TakeWord has already moved `at_` past the word, so the first character saved in `c`
            // tells true from false.
            value.boolean = c == 't';
        } else if (TakeWord("null")) {
            value.kind = Json::Kind::kNull;
        } else {
            // Whatever matched nothing above is tried as a number. strtod stops at the first
            // character it cannot use, and if it used none, this is no JSON value at all.
            value.kind = Json::Kind::kNumber;
            const char* begin = text_.c_str() + at_;
            char* end = nullptr;
            value.number = std::strtod(begin, &end);
            if (end == begin) {
                Fail("unexpected character");
            }
            at_ += static_cast<size_t>(end - begin);
        }
        return value;
    }

    unsigned Hex4() {
        // Checked once for all four digits, so the loop can index without further tests.
        if (at_ + 4 > text_.size()) {
            Fail("short \\u escape");
        }
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = text_[at_++];
            // Each digit pushes the earlier ones up by four bits: "00e9" goes through 0, 0, 0xE
            // and ends as 0xE9.
            code <<= 4;
            if (h >= '0' && h <= '9') {
                code |= static_cast<unsigned>(h - '0');
            } else if (h >= 'a' && h <= 'f') {
                code |= static_cast<unsigned>(h - 'a' + 10);
            } else if (h >= 'A' && h <= 'F') {
                code |= static_cast<unsigned>(h - 'A' + 10);
            } else {
                Fail("bad \\u escape");
            }
        }
        return code;
    }

    static void AppendUtf8(std::string& out, unsigned code) {
        // The leading byte carries the top bits and the length mark, and each following byte
        // carries six bits under 0x80. For example, 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 =
        // 0xA9.
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            // Needed only for codes joined from a surrogate pair, since four hex digits alone
            // reach no further than 0xFFFF.
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    std::string String() {
        // The caller must already have skipped whitespace: `at_` has to be on the opening quote.
        // On return it is just behind the closing one.
        if (at_ >= text_.size() || text_[at_] != '"') {
            Fail("expected a string");
        }
        ++at_;
        std::string out;
        while (true) {
            if (at_ >= text_.size()) {
                Fail("unterminated string");
            }
            const char c = text_[at_++];
            if (c == '"') {
                return out;
            }
            if (c != '\\') {
                // Bytes outside escapes are copied as they are, so UTF-8 in the input passes
                // through unchanged.
                out += c;
                continue;
            }
            if (at_ >= text_.size()) {
                Fail("unterminated escape");
            }
            const char e = text_[at_++];
            switch (e) {
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    unsigned code = Hex4();
                    if (code >= 0xD800 && code < 0xDC00 && TakeWord("\\u")) {
                        const unsigned low = Hex4();
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    }
                    AppendUtf8(out, code);
                    break;
                }
                default:
                    out += e;
                    break;  // \" \\ \/
            }
        }
    }

    const std::string& text_;
    // Offset of the next unread byte; it never exceeds the length of the text.
    size_t at_ = 0;
};

// Sway's tree ------------------------------------------------------------------------------------

Rect RectOf(const Json* rect) {
    Rect r;
    // A null `rect` or a missing member leaves zeros, so FindView can pass on the result of
    // Member() unchecked.
    if (rect != nullptr) {
        r.x = static_cast<int>(rect->Integer("x"));
        r.y = static_cast<int>(rect->Integer("y"));
        r.width = static_cast<int>(rect->Integer("width"));
        r.height = static_cast<int>(rect->Integer("height"));
    }
    return r;
}

// Depth first through tiled and floating children, remembering the output passed through.
std::optional<SwayWindow> FindView(const Json& node, pid_t pid, const Json* output) {
    // `output` is passed by value, so the change reaches this node's descendants but not its
    // siblings.
    if (node.String("type") == "output") {
        output = &node;
    }
    // The fallback of -1 keeps nodes without a pid from matching a real process. A match above any
    // output is passed over, because the result needs that output's name and rectangle.
    if (node.Integer("pid", -1) == pid && output != nullptr) {
        SwayWindow window;
        window.title = node.String("name");
        window.appId = node.String("app_id");
        window.shell = node.String("shell");
        window.type = node.String("type");
        window.output = output->String("name");
        window.outputRect = RectOf(output->Member("rect"));
        const Rect outer = RectOf(node.Member("rect"));
        const Rect inner = RectOf(node.Member("window_rect"));  // relative to `outer`
        // With an outer rectangle at (100, 50) and an inner one at (2, 2) of 640 x 480, the
        // content is 640 x 480 at (102, 52).
        window.content = {outer.x + inner.x, outer.y + inner.y, inner.width, inner.height};
        return window;
    }
    // The search ends at the first match, so a process with several windows yields just one of
    // them, tiled children being tried before floating ones at each level.
    for (const char* children : {"nodes", "floating_nodes"}) {
        if (const Json* list = node.Member(children)) {
            for (const Json& child : list->items) {
                if (auto found = FindView(child, pid, output)) {
                    return found;
                }
            }
        }
    }
    return std::nullopt;
}

// I/O --------------------------------------------------------------------------------------------

void WriteAll(int fd, const std::string& data) {
    // write() may accept only part of the data, so the loop goes on from `done` until everything
    // is sent. An interrupted call is simply repeated.
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw SystemError("sway IPC write");
        }
        done += static_cast<size_t>(n);
    }
}

// Reads exactly `size` bytes, waiting at most ten seconds for each piece.
std::string ReadExactly(int fd, size_t size) {
    std::string data(size, '\0');
    size_t done = 0;
    while (done < size) {
        pollfd pfd{fd, POLLIN, 0};
        // Zero means that the time ran out and a negative result is an error; either ends the
        // read, so a silent sway cannot hang a test. With `size` zero the loop is never entered
        // and an empty reply body needs no data.
        if (poll(&pfd, 1, 10000) <= 0) {
            throw std::runtime_error("sway IPC: no reply");
        }
        const ssize_t n = read(fd, data.data() + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero here means that sway closed the connection before all the expected bytes had
        // arrived.
        if (n <= 0) {
            throw std::runtime_error("sway IPC: connection closed");
        }
        done += static_cast<size_t>(n);
    }
    return data;
}

}  // namespace

// Json ---------------------------------------------------------------------------------------

const Json* Json::Member(const std::string& name) const {
    // Arrays fill `items` but not `names`, so only objects can be searched by name.
    if (kind != Kind::kObject) {
        return nullptr;
    }
    // The first of several equal names wins. The returned pointer leads into this value and is
    // good only as long as it stays alive and unchanged.
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            return &items[i];
        }
    }
    return nullptr;
}

std::string Json::String(const std::string& name, const std::string& fallback) const {
    const Json* member = Member(name);
    // A member that is present but null has another kind, so it gives the fallback just as a
    // missing one does.
    return member != nullptr && member->kind == Kind::kString ? member->text : fallback;
}

long Json::Integer(const std::string& name, long fallback) const {
    const Json* member = Member(name);
    // The cast drops any fraction, rounding toward zero.
    return member != nullptr && member->kind == Kind::kNumber ? static_cast<long>(member->number)
                                                              : fallback;
}

Json ParseJson(const std::string& text) {
    return JsonReader(text).Document();
}

// Sway ---------------------------------------------------------------------------------------

Sway::Sway() {
    std::string pattern = std::string(P_tmpdir) + "/quorvel-sway.XXXXXX";
    // mkdtemp writes the chosen name over the X's in `pattern` and creates the directory with
    // access for its owner alone.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw SystemError("mkdtemp");
    }
    directory_ = pattern;
    // Sway gets this path through SWAYSOCK and Request connects to it, so both ends must use the
    // same string.
    ipcSocket_ = directory_ + "/ipc.sock";
    const std::string config = directory_ + "/config";
    // The temporary stream is closed at the end of the statement, so the configuration is complete
    // on disk before sway starts.
    std::ofstream(config) << kConfig;
    // Makes the file readable for the account sway may run as, whatever the umask is; the
    // directory around it still keeps others out.
    chmod(config.c_str(), 0644);

    // Sway ends with the process that started it, even one killed before its destructor ran.
    std::vector<std::string> argv = {"setpriv", "--pdeathsig", "TERM"};
    if (geteuid() == 0) {
        // These numbers are used only when the system has no account of that name.
        uid_t uid = 65534;
        gid_t gid = 65534;
        if (const passwd* nobody = getpwnam("nobody")) {
            uid = nobody->pw_uid;
            gid = nobody->pw_gid;
        }
        // The directory belongs to root until now, and without the change of owner sway could
        // neither enter it nor create its sockets there.
        if (chown(directory_.c_str(), uid, gid) != 0) {
            // The error is built before the cleanup, which could change errno. The cleanup has to
            // happen here because the destructor does not run for an object whose constructor
            // throws.
            const auto failure = SystemError("chown " + directory_);
            std::error_code ignored;
            std::filesystem::remove_all(directory_, ignored);
            throw failure;
        }
        // These are options of setpriv, so they must come before the "--" that introduces sway's
        // own command line.
        argv.insert(argv.end(), {"--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
                                 "--clear-groups"});
    }
    argv.insert(argv.end(), {"--", "sway", "--config", config});
    // Home, configuration and cache all point into the private directory, so the user's own files
    // play no part. The entries that are bare names remove those variables, which keeps the
    // session the tests run in from leaking into sway.
    sway_ = std::make_unique<Process>(
        argv,
        std::vector<std::string>{"XDG_RUNTIME_DIR=" + directory_, "HOME=" + directory_,
                                 "XDG_CONFIG_HOME=" + directory_, "XDG_CACHE_HOME=" + directory_,
                                 "SWAYSOCK=" + ipcSocket_, "WLR_BACKENDS=headless",
                                 "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman", "DISPLAY",
                                 "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "I3SOCK", "LD_PRELOAD"});

    // Ready once the IPC answers with an active output; by then the Wayland socket exists too.
    const bool ready = WaitUntil(
        [&] {
            // Ends the wait at once when sway has died instead of using up the 30 seconds; the
            // check after the loop tells this case from success.
            if (!sway_->Running()) {
                return true;
            }
            try {
                // The loop binds to a member of the temporary, which keeps the whole parsed reply
                // alive until the loop ends. A failed connection throws from Request and counts as
                // one more unsuccessful try.
                for (const Json& output : ParseJson(Request(kGetOutputs, "")).items) {
                    const Json* active = output.Member("active");
                    if (active != nullptr && active->boolean) {
                        return true;
                    }
                }
            } catch (const std::exception&) {
                // not listening yet
            }
            return false;
        },
        30s);
    std::error_code error;
    // If the directory cannot be read, the loop sees no entries and the empty display name is
    // reported below.
    for (const auto& entry : std::filesystem::directory_iterator(directory_, error)) {
        const std::string name = entry.path().filename().string();
        // Sway picks the socket's number itself, so the name has to be looked up. The lock file
        // beside it shares the prefix: of wayland-1 and wayland-1.lock only the first is taken.
        if (name.rfind("wayland-", 0) == 0 && entry.path().extension() != ".lock") {
            waylandDisplay_ = name;
        }
    }
    // `ready` is also true when sway died during the wait, hence the second look at the process.
    if (!ready || !sway_->Running() || waylandDisplay_.empty()) {
        const std::string log = Log();
        // Stops sway before its directory is removed. This repeats the destructor's work, which is
        // not done when the constructor throws.
        Stop(SIGTERM);
        std::filesystem::remove_all(directory_, error);
        throw std::runtime_error("headless sway did not come up (are sway and grim installed?)\n" +
                                 log);
    }
}

Sway::~Sway() {
    // Sway must be stopped before the directory goes, since its sockets are in there. The
    // error_code form of remove_all reports a failed removal without throwing from the destructor.
    Stop(SIGTERM);
    std::error_code error;
    std::filesystem::remove_all(directory_, error);
}

std::vector<std::string> Sway::ClientEnvironment() const {
    return {"XDG_RUNTIME_DIR=" + directory_, "WAYLAND_DISPLAY=" + waylandDisplay_,
            "SWAYSOCK=" + ipcSocket_, "DISPLAY", "WAYLAND_SOCKET"};
}

std::string Sway::Request(std::uint32_t type, const std::string& payload) const {
    // Every request has a connection of its own, so a reply cannot be mixed up with that of
    // another request.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw SystemError("socket");
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure starts zeroed and its last byte is never written, so the path is always
    // terminated.
    std::strncpy(address.sun_path, ipcSocket_.c_str(), sizeof address.sun_path - 1);
    try {
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            throw SystemError("connect " + ipcSocket_);
        }
        std::string message(kIpcMagic, kIpcMagicSize);
        // Length first, then type, both in the machine's own byte order. A request for the tree is
        // the magic followed by 0 and 4, with no payload.
        const std::uint32_t header[2] = {static_cast<std::uint32_t>(payload.size()), type};
        message.append(reinterpret_cast<const char*>(header), sizeof header);
        WriteAll(fd, message + payload);
        const std::string reply = ReadExactly(fd, kIpcHeaderSize);
        if (reply.compare(0, kIpcMagicSize, kIpcMagic) != 0) {
            throw std::runtime_error("sway IPC: not an i3-ipc reply");
        }
        std::uint32_t size = 0;
        // Copied rather than read through a pointer, because the length starts at byte 6, which is
        // not aligned for a 32-bit integer.
        std::memcpy(&size, reply.data() + kIpcMagicSize, sizeof size);
        std::string body = ReadExactly(fd, size);
        close(fd);
        return body;
    } catch (...) {
        // Any failure after the socket was opened comes through here, so the descriptor is closed
        // exactly once on either way out.
        close(fd);
        throw;
    }
}

std::optional<SwayWindow> Sway::FindWindow(pid_t pid) const {
    // The search starts with no output; FindView sets it on the way down. The result holds copies,
    // so it outlives the parsed tree.
    return FindView(ParseJson(Request(kGetTree, "")), pid, nullptr);
}

bool Sway::Command(const std::string& command, std::string* error) const {
    const Json replies = ParseJson(Request(kRunCommand, command));
    // Sway answers with a list that has one result per command in the string. An empty list counts
    // as failure, and one failed command makes the whole call fail.
    bool succeeded = !replies.items.empty();
    for (const Json& reply : replies.items) {
        const Json* success = reply.Member("success");
        if (success == nullptr || !success->boolean) {
            succeeded = false;
            // When several commands fail, the reason of the last one remains.
            if (error != nullptr) {
                *error = reply.String("error", "no reason given");
            }
        }
    }
    return succeeded;
}

std::vector<std::uint32_t> Sway::Capture(const SwayWindow& window, std::string* error) const {
    auto fail = [&](const std::string& why) {
        if (error != nullptr) {
            *error = why;
        }
        return std::vector<std::uint32_t>{};
    };
    // grim writes the image of just this output to its standard output, so no temporary file is
    // needed.
    Process grim({"grim", "-t", "ppm", "-o", window.output, "-"}, ClientEnvironment());
    const Exit exit = grim.Wait(20s);
    if (!exit.exited || exit.status != 0) {
        return fail("grim failed: " + exit.err);
    }
    std::vector<std::uint32_t> shot;
    int width = 0;
    int height = 0;
    if (!DecodePpm(exit.out, shot, width, height)) {
        return fail("grim wrote no PPM image");
    }
    // The crop below uses layout coordinates as pixel positions, which is right only while the
    // screenshot has exactly the output's layout size. A scaled output, for instance, would be
    // refused here.
    if (width != window.outputRect.width || height != window.outputRect.height) {
        return fail("the screenshot is " + std::to_string(width) + "x" + std::to_string(height) +
                    ", the output " + std::to_string(window.outputRect.width) + "x" +
                    std::to_string(window.outputRect.height));
    }
    // Window positions count from the origin of the layout, screenshot pixels from the output's
    // corner: content at x 1300 on an output at x 1280 starts in column 20.
    const int left = window.content.x - window.outputRect.x;
    const int top = window.content.y - window.outputRect.y;
    // Keeps the row iterators below inside the screenshot. A window that is only partly visible is
    // refused as a whole, not clipped.
    if (left < 0 || top < 0 || window.content.width <= 0 || window.content.height <= 0 ||
        left + window.content.width > width || top + window.content.height > height) {
        return fail("the window lies outside its output");
    }
    std::vector<std::uint32_t> pixels;
    pixels.reserve(static_cast<size_t>(window.content.width) *
                   static_cast<size_t>(window.content.height));
    for (int y = top; y < top + window.content.height; ++y) {
        // Rows lie end to end: with a width of 1280, row 50 and left 100 start at 50 * 1280 + 100
        // = 64100.
        const auto row = shot.begin() + static_cast<long>(y) * width + left;
        pixels.insert(pixels.end(), row, row + window.content.width);
    }
    return pixels;
}

void Sway::Stop(int signal) {
    // Does nothing when sway has already ended, so the destructor may follow an explicit Stop.
    if (sway_ && sway_->Running()) {
        kill(sway_->Pid(), signal);
        sway_->Wait(10s);
    }
}

std::string Sway::Log() const {
    // The process is missing only until the constructor has started it.
    return sway_ ? sway_->ErrorOutput() : std::string();
}

// PPM ----------------------------------------------------------------------------------------

bool DecodePpm(const std::string& data, std::vector<std::uint32_t>& pixels, int& width,
               int& height) {
    size_t at = 0;
    // Reads the next decimal number after optional whitespace and gives -1 if there is none or it
    // exceeds 65536. The limit keeps `value` itself and, with a 64-bit size_t, the sample count
    // computed below from overflowing.
    auto number = [&]() -> long {
        while (at < data.size() && std::isspace(static_cast<unsigned char>(data[at]))) {
            ++at;
        }
        long value = -1;
        while (at < data.size() && std::isdigit(static_cast<unsigned char>(data[at]))) {
            value = (value < 0 ? 0 : value) * 10 + (data[at++] - '0');
            if (value > 1 << 16) {
                return -1;
            }
        }
        return value;
    };
    if (data.compare(0, 2, "P6") != 0) {
        return false;
    }
    at = 2;
    // The three numbers are read in separate statements because each call moves `at` and their
    // order matters.
    const long w = number();
    const long h = number();
    const long maxval = number();
    // The end of the data is tested before data[at] is read. Nothing is stored in the output
    // parameters until all checks have passed, so a failed call leaves them as they were.
    if (w <= 0 || h <= 0 || maxval != 255 || at >= data.size() ||
        !std::isspace(static_cast<unsigned char>(data[at]))) {
        return false;
    }
    ++at;  // the single whitespace before the samples
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    // Each pixel needs three bytes. Missing samples are an error, while extra bytes at the end are
    // ignored.
    if (data.size() - at < count * 3) {
        return false;
    }
    pixels.resize(count);
    const auto* rgb = reinterpret_cast<const unsigned char*>(data.data() + at);
    for (size_t i = 0; i < count; ++i) {
        // The bytes 12 34 56 in hex become 0x123456. The top byte stays zero, so a black pixel is
        // exactly 0.
        pixels[i] = static_cast<std::uint32_t>(rgb[3 * i]) << 16 |
                    static_cast<std::uint32_t>(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

}  // namespace qvtest
