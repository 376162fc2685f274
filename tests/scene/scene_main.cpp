// quorvel_scene: the scene of scene.h in a window, and its buffer as bytes.
//
//   quorvel_scene [--offline] [--out FILE] [--compare FILE] [--frames N] SPRITE.png
//
// Opens a kSceneWidth x kSceneHeight window, draws the scene into the buffer and presents it,
// N frames (default: until the window is closed). --offline draws into a buffer of its own
// instead, with no SDL, window or frame at all: the reference the other builds compare with. --out
// writes the buffer as drawn, before the first frame: kSceneWidth * kSceneHeight pixels row by row,
// each 4 bytes 0xAARRGGBB in little- endian order (the bytes of CColor). --compare reads such a
// file and compares it with the buffer, byte for byte: on a difference it prints how many pixels
// differ and the first of them with both values, and exits 1. A scene that cannot be drawn prints
// its reason and exits 2.
//
// In the browser the sprite is in the page's file system at /sprite.png, and the buffer is
// reached from the page as Module._quorvel_scene_pixels() (a pointer into HEAPU8).
#include <cstdio>   // Required for: std::printf(), std::fopen(), reading and writing the buffer
#include <cstdlib>  // Required for: std::atoi()
#include <cstring>  // Required for: std::strcmp()
#include <string>   // Required for: std::string, the failure reason
#include <vector>   // Required for: std::vector, the file compared with

#include <quorvel/screen.h>
#include <quorvel/system.h>
#include "scene.h"

namespace {

constexpr std::size_t kBytes = std::size_t{kSceneWidth} * kSceneHeight * sizeof(CColor);

bool WriteBuffer(const char* path) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(screen.pixels, 1, kBytes, file) == kBytes;
    return std::fclose(file) == 0 && written;
}

// 0 when the buffer equals the file's bytes; otherwise prints the difference and returns 1.
int CompareBuffer(const char* path) {
    std::vector<unsigned char> want(kBytes + 1);
    std::FILE* file = std::fopen(path, "rb");
    const std::size_t got = file != nullptr ? std::fread(want.data(), 1, want.size(), file) : 0;
    if (file != nullptr) {
        std::fclose(file);
    }
    if (got != kBytes) {
        std::printf("%s: %zu bytes, not the %zu of a %d x %d buffer\n", path, got, kBytes,
                    kSceneWidth, kSceneHeight);
        return 1;
    }
    int differing = 0;
    int first = -1;
    const auto* bytes = reinterpret_cast<const unsigned char*>(screen.pixels);
    for (int i = 0; i < kSceneWidth * kSceneHeight; ++i) {
        if (std::memcmp(bytes + 4 * i, want.data() + 4 * i, 4) != 0) {
            first = differing++ == 0 ? i : first;
        }
    }
    if (differing == 0) {
        return 0;
    }
    const unsigned char* w = want.data() + 4 * first;
    std::printf(
        "%d of %d pixels differ from %s; the first at (%d, %d): expected 0x%02x%02x%02x%02x,"
        " got 0x%08x\n",
        differing, kSceneWidth * kSceneHeight, path, first % kSceneWidth, first / kSceneWidth, w[3],
        w[2], w[1], w[0], static_cast<unsigned>(screen.pixels[first].argb));
    return 1;
}

}  // namespace

const char* const kSceneFontDir = QUORVEL_SCENE_FONT_DIR;

extern "C" const void* quorvel_scene_pixels() {
    return screen.pixels;
}

int main(int argc, char** argv) {
    const char* out = nullptr;
    const char* compare = nullptr;
    const char* sprite = nullptr;
    int frames = -1;
    bool offline = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--offline") == 0) {
            offline = true;
        } else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            out = argv[++i];
        } else if (std::strcmp(argv[i], "--compare") == 0 && i + 1 < argc) {
            compare = argv[++i];
        } else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            frames = std::atoi(argv[++i]);
        } else {
            sprite = argv[i];
        }
    }
#if defined(__EMSCRIPTEN__)
    if (sprite == nullptr) {
        sprite = "/sprite.png";
    }
#endif
    if (sprite == nullptr) {
        std::printf(
            "usage: quorvel_scene [--offline] [--out FILE] [--compare FILE] [--frames N]"
            " SPRITE.png\n");
        return 2;
    }

    // Initialisation.
    int status = 0;
    std::vector<CColor> own;
    if (offline) {
        own.resize(std::size_t{kSceneWidth} * kSceneHeight);
        screen.pixels = own.data();
        screen.width = kSceneWidth;
        screen.height = kSceneHeight;
    } else {
        screen.Init("Quorvel scene", kSceneWidth, kSceneHeight);
        screen.CreateBuffer();
    }
    std::string reason;
    if (!DrawScene(sprite, kSceneFontDir, &reason)) {
        std::printf("the scene cannot be drawn: %s\n", reason.c_str());
        status = 2;
    }
    if (status == 0 && out != nullptr && !WriteBuffer(out)) {
        std::printf("cannot write %s\n", out);
        status = 2;
    }
    if (compare != nullptr && status == 0) {
        status = CompareBuffer(compare);
    }

    // The frame loop: the same picture until the window closes or N frames were shown.
    for (int shown = 0; !offline && status == 0 && !sys.IsQuit() && shown != frames; ++shown) {
        screen.Present();
        sys.Delay(20);
        sys.Update();
    }

    // De-initialisation.
    if (offline) {
        screen.pixels = nullptr;
        screen.width = 0;
        screen.height = 0;
    } else {
        screen.Destroy();
    }
    return status;
}
