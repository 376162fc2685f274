#include "pngfile.h"

#include <png.h>  // Required for: libpng

#include <sys/stat.h>  // Required for: stat(), fstat(), the kind of file at a path

#include <atomic>       // Required for: std::atomic, the temporary names' counter
#include <cerrno>       // Required for: errno
#include <csetjmp>      // Required for: setjmp(), through png_jmpbuf()
#include <cstdio>       // Required for: FILE, fopen(), fread(), fwrite(), rename(), remove()
#include <cstring>      // Required for: memcpy(), strerror()
#include <type_traits>  // Required for: std::is_trivially_destructible_v
#include <utility>      // Required for: std::move()

#if defined(_WIN32)
#include <io.h>  // Required for: _commit()
// Without the window functions, whose macros (CreateWindow) would rename CSDL's methods.
#define WIN32_LEAN_AND_MEAN
#define NOUSER
#include <windows.h>  // Required for: MoveFileExA(), GetCurrentProcessId(), FormatMessageA()
#else
#include <fcntl.h>   // Required for: open()
#include <unistd.h>  // Required for: fsync(), fchown(), getpid(), lstat(), readlink(), unlink()
#endif

#include "screen.h"

// The loader watches what libpng reads through these two: the image's declared size as its header
// is read, and image data that goes on after the last row.
#if !defined(PNG_IO_STATE_SUPPORTED) || !defined(PNG_USER_TRANSFORM_INFO_SUPPORTED)
#error "pngfile.cpp needs libpng's IO_STATE and USER_TRANSFORM_INFO options (on by default)"
#endif

// libpng reports a failure by calling the error handler, which must not return: it jumps back to
// the setjmp of the function that made the libpng call. Such a jump runs no destructors, so each
// function that calls setjmp here holds only plain data, keeps every value it needs after a jump
// in a struct owned by its caller, and releases nothing itself; the caller cleans up after it
// returns, jump or not.

namespace {

constexpr std::size_t kMessageSize = 256;

// Image data read after the last row beyond this many bytes ends a load: the end of a compressed
// stream needs a few, and each byte more could inflate to a kilobyte that no row needs.
constexpr std::size_t kExtraImageData = 1024;

// A chunk type as png_get_io_chunk_type gives it: its four letters, the first in the top byte.
constexpr png_uint_32 ChunkType(const char (&name)[5]) {
    return static_cast<png_uint_32>(name[0]) << 24 | static_cast<png_uint_32>(name[1]) << 16 |
           static_cast<png_uint_32>(name[2]) << 8 | static_cast<png_uint_32>(name[3]);
}
constexpr png_uint_32 kHeader = ChunkType("IHDR");
constexpr png_uint_32 kImageData = ChunkType("IDAT");

void Copy(char (&to)[kMessageSize], const char* text) {
    std::snprintf(to, kMessageSize, "%s", text != nullptr ? text : "unknown libpng error");
}

void Report(std::string* reason, const char* name, const char* message) {
    if (reason != nullptr) {
        *reason = std::string(name) + ": " + message;
    }
}

// Whether w x h pixels fit a CImage; if not, why, in `message`, the picture called `what`.
bool WithinLimits(unsigned long long w, unsigned long long h, const char* what,
                  char (&message)[kMessageSize]) {
    if (w > static_cast<unsigned long long>(CImage::kMaxSide) ||
        h > static_cast<unsigned long long>(CImage::kMaxSide)) {
        std::snprintf(message, kMessageSize,
                      "%s of %llu x %llu pixels is larger than the limit of %d pixels a side", what,
                      w, h, CImage::kMaxSide);
        return false;
    }
    if (w * h > static_cast<unsigned long long>(CImage::kMaxPixels)) {
        std::snprintf(message, kMessageSize,
                      "%s of %llu x %llu pixels is larger than the limit of %lld pixels", what, w,
                      h, CImage::kMaxPixels);
        return false;
    }
    return true;
}

// Loading --------------------------------------------------------------------------------------

// Everything a decoding needs, in plain data that a jump cannot lose.
struct Reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::FILE* file = nullptr;            // the source, or
    const unsigned char* data = nullptr;  // the source in memory,
    std::size_t size = 0;                 // its size
    std::size_t at = 0;                   // and the next byte to read
    CImage* decoded = nullptr;            // the caller's image the pixels go into
    bool readingRows = false;             // from the first row on
    std::size_t extraImageData = 0;       // bytes of image data read after the last row
    char message[kMessageSize] = "";
};
static_assert(std::is_trivially_destructible_v<Reader>, "a Reader survives libpng's longjmp");

// Checks the bytes libpng has just read: the header's size against the limits, before libpng
// takes them, and image data past the last row against kExtraImageData, before it is inflated.
void Inspect(png_structp png, Reader& r, const unsigned char* bytes, png_size_t count) {
    if (png_get_io_state(png) != (PNG_IO_READING | PNG_IO_CHUNK_DATA)) {
        return;
    }
    const png_uint_32 chunk = png_get_io_chunk_type(png);
    if (chunk == kHeader && count >= 8) {  // width and height lead the header's data
        char message[kMessageSize];
        if (!WithinLimits(png_get_uint_32(bytes), png_get_uint_32(bytes + 4), "an image",
                          message)) {
            png_error(png, message);
        }
        return;
    }
    if (chunk != kImageData) {
        return;
    }
    const bool rowsDone =
        r.readingRows &&
        (png_get_current_pass_number(png) >= 7 ||  // the last pass is over
         png_get_current_row_number(png) >= static_cast<png_uint_32>(r.decoded->GetHeight()));
    if (rowsDone) {
        r.extraImageData += count;
        if (r.extraImageData > kExtraImageData) {
            char message[kMessageSize];
            std::snprintf(message, sizeof message,
                          "too much image data: more than %zu bytes after the last row",
                          kExtraImageData);
            png_error(png, message);
        }
    }
}

extern "C" {

[[noreturn]] static void OnReadError(png_structp png, png_const_charp message) {
    Copy(static_cast<Reader*>(png_get_error_ptr(png))->message, message);
    png_longjmp(png, 1);
}

// Warnings concern chunks the decoding can do without; they are not reported.
static void OnWarning(png_structp, png_const_charp) {}

static void ReadBytes(png_structp png, png_bytep out, png_size_t count) {
    Reader& r = *static_cast<Reader*>(png_get_io_ptr(png));
    if (r.file != nullptr) {
        if (std::fread(out, 1, count, r.file) != count) {
            png_error(png, std::ferror(r.file) ? "read error" : "file is truncated");
        }
    } else {
        if (count > r.size - r.at) {
            png_error(png, "data is truncated");
        }
        std::memcpy(out, r.data + r.at, count);
        r.at += count;
    }
    Inspect(png, r, out, count);
}

}  // extern "C"

// Decodes the whole file into r.decoded. After a jump only r is read.
bool Decode(Reader& r) {
    if (setjmp(png_jmpbuf(r.png))) {
        return false;
    }
    png_set_read_fn(r.png, &r, ReadBytes);
    // Inspect refuses larger images first, with the limit in its reason.
    png_set_user_limits(r.png, CImage::kMaxSide, CImage::kMaxSide);
    png_set_crc_action(r.png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);  // every chunk checked
    // Image data is read 1 KiB at a time, so that at most that much of it is read ahead of what
    // Inspect sees after the last row.
    png_set_compression_buffer_size(r.png, 1024);
    // Every chunk but IHDR, PLTE, tRNS, IDAT and IEND is skipped, its CRC still checked: no
    // memory is taken for what is not used, whatever size a chunk declares or inflates to.
    png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(r.png, r.info);

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colorType = 0;
    int interlace = 0;
    png_get_IHDR(r.png, r.info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
    if (!WithinLimits(width, height, "an image", r.message)) {  // Inspect refused it already
        return false;
    }

    // Into 8-bit B, G, R, A bytes: the memory layout of CColor.
    png_set_expand(r.png);  // palette to RGB, grey under 8 bits to 8, tRNS to alpha
    png_set_scale_16(r.png);
    png_set_gray_to_rgb(r.png);
    png_set_bgr(r.png);
    png_set_filler(r.png, 0xFF, PNG_FILLER_AFTER);  // only where there is no alpha
    const int passes = png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    if (png_get_rowbytes(r.png, r.info) != static_cast<png_size_t>(width) * sizeof(CColor)) {
        Copy(r.message, "unexpected pixel layout after conversion");
        return false;
    }

    if (!r.decoded->Create(static_cast<int>(width), static_cast<int>(height))) {
        Copy(r.message, "out of memory");  // the size is within CImage's limits, checked above
        return false;
    }
    CColor* const pixels = r.decoded->GetPixels();
    r.readingRows = true;
    for (int pass = 0; pass < passes; ++pass) {  // each pass of an interlaced file fills its pixels
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(r.png, reinterpret_cast<png_bytep>(pixels + std::size_t{y} * width),
                         nullptr);
        }
    }
    png_read_end(r.png, nullptr);  // through IEND, so that a file cut short fails
    return true;
}

// Runs the decoding of the source set in r and hands the pixels to `image` on success.
bool Load(CImage& image, Reader& r, const char* name, std::string* reason) {
    CImage decoded;  // the image stays as it was until the whole file is read
    r.decoded = &decoded;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, OnReadError, OnWarning);
    if (r.png != nullptr) {
        r.info = png_create_info_struct(r.png);
    }
    bool ok = false;
    if (r.info == nullptr) {
        Copy(r.message, "out of memory");
    } else {
        ok = Decode(r);
    }
    png_destroy_read_struct(&r.png, &r.info, nullptr);
    if (!ok) {
        Report(reason, name, r.message);
        return false;
    }
    image = std::move(decoded);
    return true;
}

// Saving ---------------------------------------------------------------------------------------

struct Writer {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::FILE* file = nullptr;
    char message[kMessageSize] = "";
};
static_assert(std::is_trivially_destructible_v<Writer>, "a Writer survives libpng's longjmp");

extern "C" {

[[noreturn]] static void OnWriteError(png_structp png, png_const_charp message) {
    Copy(static_cast<Writer*>(png_get_error_ptr(png))->message, message);
    png_longjmp(png, 1);
}

static void WriteBytes(png_structp png, png_bytep data, png_size_t count) {
    Writer& w = *static_cast<Writer*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, count, w.file) != count) {
        char message[kMessageSize];
        std::snprintf(message, sizeof message, "write error: %s", std::strerror(errno));
        png_error(png, message);
    }
}

static void FlushBytes(png_structp) {}  // the file is flushed once, after the last row

}  // extern "C"

// Encodes width x height pixels into w.file, with or without their alpha. After a jump only w is
// read.
bool Encode(Writer& w, const CColor* pixels, int width, int height, bool alpha) {
    if (setjmp(png_jmpbuf(w.png))) {
        return false;
    }
    png_set_write_fn(w.png, &w, WriteBytes, FlushBytes);
    png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w.png, w.info);
    png_set_bgr(w.png);  // from CColor's B, G, R, A bytes
    if (!alpha) {
        png_set_filler(w.png, 0, PNG_FILLER_AFTER);  // the fourth byte is dropped
    }
    for (int y = 0; y < height; ++y) {
        png_write_row(
            w.png, reinterpret_cast<png_const_bytep>(pixels + static_cast<std::size_t>(y) *
                                                                  static_cast<std::size_t>(width)));
    }
    png_write_end(w.png, nullptr);
    return true;
}

// The text of errno, for the latest failing C or POSIX call.
std::string SystemError() {
    return std::strerror(errno);
}

#if defined(_WIN32)
// The text of GetLastError, for the latest failing Windows call.
std::string WindowsError() {
    char text[kMessageSize] = "";
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, GetLastError(), 0, text, sizeof text, nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == '.' || message.back() == ' ')) {
        message.pop_back();
    }
    return message.empty() ? "unknown error" : message;
}
#endif

// The directory part of `path` with its final separator, or "" for a name in the current one.
std::string DirectoryOf(const std::string& path) {
#if defined(_WIN32)
    const std::size_t end = path.find_last_of("/\\:");
#else
    const std::size_t end = path.rfind('/');
#endif
    return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

// Why a save must not replace the file described by `info`, or null for a regular file.
const char* Refusal(const struct stat& info) {
    if (S_ISREG(info.st_mode)) {
        return nullptr;
    }
    if (S_ISDIR(info.st_mode)) {
        return "is a directory";
    }
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
        return "is a device";
    }
    if (S_ISFIFO(info.st_mode)) {
        return "is a FIFO";
    }
    return "is not a regular file";
}

// What a save replaces: the file at the end of the path's symbolic links.
struct Target {
    std::string path;     // the file to replace, or to create
    bool exists = false;  // a regular file is there
    struct stat info {};  // its mode and owner, when it exists
};

// Finds the target of a save to `path`: false, with the reason in `why`, when anything but a
// regular file, a symbolic link to one or nothing is there.
bool FindTarget(const char* path, Target& target, std::string& why) {
    struct stat info {};
    if (stat(path, &info) == 0) {  // through every link, the system's own kinds included
        if (const char* refusal = Refusal(info)) {
            why = refusal;
            return false;
        }
    }
#if defined(_WIN32)
    target.path = path;
    target.exists = S_ISREG(info.st_mode);
    target.info = info;
    return true;
#else
    std::string at = path;
    for (int links = 0; links <= 40; ++links) {
        struct stat here {};
        if (lstat(at.c_str(), &here) != 0) {
            if (errno != ENOENT) {
                why = "cannot write beside it: " + SystemError();
                return false;
            }
            target.path = at;  // nothing there yet, or a link to nothing: a new file
            return true;
        }
        if (!S_ISLNK(here.st_mode)) {
            if (const char* refusal = Refusal(here)) {
                why = refusal;
                return false;
            }
            target.path = at;
            target.exists = true;
            target.info = here;
            return true;
        }
        std::string link(256, '\0');
        ssize_t length = 0;
        while ((length = readlink(at.c_str(), &link[0], link.size())) >= 0 &&
               static_cast<std::size_t>(length) == link.size()) {
            link.resize(2 * link.size());  // it may have been cut short: read it again
        }
        if (length < 0) {
            why = "cannot write beside it: " + SystemError();
            return false;
        }
        link.resize(static_cast<std::size_t>(length));
        at = link[0] == '/' ? link : DirectoryOf(at) + link;
    }
    why = "cannot write beside it: " + std::string(std::strerror(ELOOP));
    return false;
#endif
}

// A new file in `directory` that no one else has, named .quorvel-<process>-<number>: opened for
// writing with the permission bits `mode` (less the umask), its name in `name`. Null with the
// reason in `why` on failure.
std::FILE* CreateBeside(const std::string& directory, unsigned mode, std::string& name,
                        std::string& why) {
    static std::atomic<unsigned> counter{0};
#if defined(_WIN32)
    (void)mode;
    const unsigned long process = GetCurrentProcessId();
#else
    const unsigned long process = static_cast<unsigned long>(getpid());
#endif
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = directory + ".quorvel-" + std::to_string(process) + "-" +
               std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
#if defined(_WIN32)
        if (std::FILE* file = std::fopen(name.c_str(), "wbx")) {
            return file;
        }
#else
        const int fd =
            open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
        if (fd >= 0) {
            if (std::FILE* file = fdopen(fd, "wb")) {
                return file;
            }
            why = "cannot write beside it: " + SystemError();
            close(fd);
            unlink(name.c_str());
            return nullptr;
        }
#endif
        if (errno != EEXIST) {
            break;
        }
    }
    why = "cannot write beside it: " + SystemError();
    return nullptr;
}

// Gives the new file the old one's owner and group, as far as this process may, and its
// permission bits, which the umask trimmed at creation. What cannot be set stays as created, at
// most as permissive as the old file.
void KeepOwnerAndMode(std::FILE* file, const Target& target) {
#if defined(_WIN32)
    (void)file;
    (void)target;
#else
    const int fd = fileno(file);
    if (fchown(fd, target.info.st_uid, target.info.st_gid) != 0) {
        (void)!fchown(fd, static_cast<uid_t>(-1), target.info.st_gid);  // a group of the user's
    }
    (void)!fchmod(fd, target.info.st_mode & 0777);
#endif
}

// Writes everything buffered in `file` to the disk and closes it. False with errno on failure;
// the file is closed either way.
bool FlushAndClose(std::FILE* file) {
    bool ok = std::fflush(file) == 0;
#if defined(_WIN32)
    ok = ok && _commit(_fileno(file)) == 0;
#else
    ok = ok && fsync(fileno(file)) == 0;
#endif
    const int error = errno;
    ok = std::fclose(file) == 0 && ok;
    if (!ok && errno == 0) {
        errno = error;
    }
    return ok;
}

#if defined(_WIN32)
// How often a replace that meets a file in use is tried again, a millisecond or more apart.
constexpr int kReplaceAttempts = 1000;
#endif

// Puts the file `from` in the place of `to`, in one step. False with the reason in `why`.
bool ReplaceWith(const std::string& from, const std::string& to, std::string& why) {
#if defined(_WIN32)
    // Another save's rename, or a reader's open handle, holds the target for a moment: a file in
    // use cannot be replaced. Wait for it, for a bounded time (about a second), rather than fail
    // a save that would succeed a moment later.
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExA(from.c_str(), to.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return true;
        }
        const DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
            attempt == kReplaceAttempts) {
            break;  // the error stays the last one, for WindowsError()
        }
        Sleep(1);
    }
    why = "cannot replace it: " + WindowsError();
#else
    if (std::rename(from.c_str(), to.c_str()) == 0) {
        return true;
    }
    why = "cannot replace it: " + SystemError();
#endif
    return false;
}

bool Save(const CColor* pixels, int width, int height, bool alpha, const char* path,
          std::string* reason) {
    Target target;
    std::string why;
    if (!FindTarget(path, target, why)) {
        Report(reason, path, why.c_str());
        return false;
    }
    const unsigned mode = target.exists ? static_cast<unsigned>(target.info.st_mode & 0777) : 0666;
    std::string temporary;
    std::FILE* file = CreateBeside(DirectoryOf(target.path), mode, temporary, why);
    if (file == nullptr) {
        Report(reason, path, why.c_str());
        return false;
    }
    if (target.exists) {
        KeepOwnerAndMode(file, target);
    }
    Writer w;
    w.file = file;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w, OnWriteError, OnWarning);
    if (w.png != nullptr) {
        w.info = png_create_info_struct(w.png);
    }
    bool ok = false;
    if (w.info == nullptr) {
        Copy(w.message, "out of memory");
    } else {
        ok = Encode(w, pixels, width, height, alpha);
    }
    png_destroy_write_struct(&w.png, &w.info);
    if (!FlushAndClose(file) && ok) {
        std::snprintf(w.message, kMessageSize, "write error: %s", std::strerror(errno));
        ok = false;
    }
    if (ok && !ReplaceWith(temporary, target.path, why)) {
        Copy(w.message, why.c_str());
        ok = false;
    }
    if (!ok) {
        std::remove(temporary.c_str());
        Report(reason, path, w.message);
    }
    return ok;
}

}  // namespace

bool LoadPng(CImage& image, const char* path, std::string* reason) {
    if (path == nullptr) {
        Report(reason, "(null)", "no path given");
        return false;
    }
    struct stat info {};
    Reader r;
    r.file = std::fopen(path, "rb");
    if (r.file == nullptr) {
        const std::string why = "cannot open it: " + SystemError();
        const bool directory = stat(path, &info) == 0 && S_ISDIR(info.st_mode);
        Report(reason, path, directory ? "is a directory" : why.c_str());
        return false;
    }
    if (fstat(fileno(r.file), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(r.file);
        Report(reason, path, "is a directory");
        return false;
    }
    const bool ok = Load(image, r, path, reason);
    std::fclose(r.file);
    return ok;
}

bool LoadPngFromMemory(CImage& image, const void* data, std::size_t size, std::string* reason) {
    Reader r;
    r.data = static_cast<const unsigned char*>(data);
    r.size = data != nullptr ? size : 0;
    return Load(image, r, "PNG data", reason);
}

bool SavePng(const CImage& image, const char* path, std::string* reason) {
    if (path == nullptr) {
        Report(reason, "(null)", "no path given");
        return false;
    }
    if (!image.HasPixels()) {
        Report(reason, path, "the image is empty");
        return false;
    }
    return Save(image.GetPixels(), image.GetWidth(), image.GetHeight(), true, path, reason);
}

bool SaveScreenshot(const char* path, std::string* reason) {
    if (path == nullptr) {
        Report(reason, "(null)", "no path given");
        return false;
    }
    if (!screen.HasBuffer()) {
        Report(reason, path, "the screen has no buffer");
        return false;
    }
    char message[kMessageSize];
    if (!WithinLimits(static_cast<unsigned long long>(screen.width),
                      static_cast<unsigned long long>(screen.height), "a screen", message)) {
        Report(reason, path, message);
        return false;
    }
    return Save(screen.pixels, screen.width, screen.height, false, path, reason);
}
