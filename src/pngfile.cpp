#include "pngfile.h"

#include <png.h>  // Required for: libpng

#include <cerrno>       // Required for: errno
#include <csetjmp>      // Required for: setjmp(), through png_jmpbuf()
#include <cstdio>       // Required for: FILE, fopen(), fread(), fwrite(), rename(), remove()
#include <cstring>      // Required for: memcpy(), strerror()
#include <new>          // Required for: std::nothrow
#include <type_traits>  // Required for: std::is_trivially_destructible_v

#if defined(_WIN32)
#include <io.h>       // Required for: _commit()
#include <windows.h>  // Required for: MoveFileExA(), GetCurrentProcessId()
#else
#include <fcntl.h>   // Required for: open()
#include <unistd.h>  // Required for: fsync(), getpid(), unlink()
#endif

#include "screen.h"

// libpng reports a failure by calling the error handler, which must not return: it jumps back to
// the setjmp of the function that made the libpng call. Such a jump runs no destructors, so each
// function that calls setjmp here holds only plain data, keeps every value it needs after a jump
// in a struct owned by its caller, and releases nothing itself; the caller cleans up after it
// returns, jump or not.

namespace {

constexpr std::size_t kMessageSize = 256;

void Copy(char (&to)[kMessageSize], const char* text) {
    std::snprintf(to, kMessageSize, "%s", text != nullptr ? text : "unknown libpng error");
}

void Report(std::string* reason, const char* name, const char* message) {
    if (reason != nullptr) {
        *reason = std::string(name) + ": " + message;
    }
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
    CColor* pixels = nullptr;             // owned until handed to the image
    int width = 0;
    int height = 0;
    char message[kMessageSize] = "";
};
static_assert(std::is_trivially_destructible_v<Reader>, "a Reader survives libpng's longjmp");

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
        return;
    }
    if (count > r.size - r.at) {
        png_error(png, "data is truncated");
    }
    std::memcpy(out, r.data + r.at, count);
    r.at += count;
}

}  // extern "C"

// Decodes the whole file into r.pixels. After a jump only r is read.
bool Decode(Reader& r) {
    if (setjmp(png_jmpbuf(r.png))) {
        return false;
    }
    png_set_read_fn(r.png, &r, ReadBytes);
    png_set_user_limits(r.png, CImage::kMaxSide, CImage::kMaxSide);
    png_set_crc_action(r.png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);  // every chunk checked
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
    if (width > static_cast<png_uint_32>(CImage::kMaxSide) ||
        height > static_cast<png_uint_32>(CImage::kMaxSide) ||
        static_cast<long long>(width) * height > CImage::kMaxPixels) {
        std::snprintf(r.message, kMessageSize,
                      "an image of %lu x %lu pixels is larger than the limit of %lld pixels",
                      static_cast<unsigned long>(width), static_cast<unsigned long>(height),
                      CImage::kMaxPixels);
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

    r.width = static_cast<int>(width);
    r.height = static_cast<int>(height);
    const std::size_t count = static_cast<std::size_t>(width) * height;
    r.pixels = new (std::nothrow) CColor[count];
    if (r.pixels == nullptr) {
        Copy(r.message, "out of memory");
        return false;
    }
    for (int pass = 0; pass < passes; ++pass) {  // each pass of an interlaced file fills its pixels
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(r.png, reinterpret_cast<png_bytep>(r.pixels + std::size_t{y} * width),
                         nullptr);
        }
    }
    png_read_end(r.png, nullptr);  // through IEND, so that a file cut short fails
    return true;
}

// Runs the decoding of the source set in r and hands the pixels to `image` on success.
bool Load(CImage& image, Reader& r, const char* name, std::string* reason) {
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
        delete[] r.pixels;
        Report(reason, name, r.message);
        return false;
    }
    image.Destroy();
    image.width = r.width;
    image.height = r.height;
    image.pixels = r.pixels;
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

// A new file beside `path`, named after it, that no one else has: opened for writing, its name in
// `name`. Null with errno set on failure.
std::FILE* CreateBeside(const char* path, std::string& name) {
    static unsigned counter = 0;
#if defined(_WIN32)
    const unsigned long process = GetCurrentProcessId();
#else
    const unsigned long process = static_cast<unsigned long>(getpid());
#endif
    for (int attempt = 0; attempt < 100; ++attempt) {
        name =
            std::string(path) + ".tmp-" + std::to_string(process) + "-" + std::to_string(counter++);
#if defined(_WIN32)
        if (std::FILE* file = std::fopen(name.c_str(), "wbx")) {
            return file;
        }
#else
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            if (std::FILE* file = fdopen(fd, "wb")) {
                return file;
            }
            const int error = errno;
            close(fd);
            unlink(name.c_str());
            errno = error;
            return nullptr;
        }
#endif
        if (errno != EEXIST) {
            return nullptr;
        }
    }
    return nullptr;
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

bool ReplaceWith(const std::string& from, const char* to) {
#if defined(_WIN32)
    return MoveFileExA(from.c_str(), to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    return std::rename(from.c_str(), to) == 0;
#endif
}

bool Save(const CColor* pixels, int width, int height, bool alpha, const char* path,
          std::string* reason) {
    std::string temporary;
    std::FILE* file = CreateBeside(path, temporary);
    if (file == nullptr) {
        Report(reason, path,
               (std::string("cannot write beside it: ") + std::strerror(errno)).c_str());
        return false;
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
    if (ok && !ReplaceWith(temporary, path)) {
        std::snprintf(w.message, kMessageSize, "cannot replace it: %s", std::strerror(errno));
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
    Reader r;
    r.file = std::fopen(path, "rb");
    if (r.file == nullptr) {
        Report(reason, path, (std::string("cannot open it: ") + std::strerror(errno)).c_str());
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
    return Save(image.pixels, image.width, image.height, true, path, reason);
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
    return Save(screen.pixels, screen.width, screen.height, false, path, reason);
}
