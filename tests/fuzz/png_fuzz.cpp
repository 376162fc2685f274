// Fuzzes LoadPngFromMemory with arbitrary bytes and checks its promise on each input: a failed
// load leaves the image exactly as it was and says why; a successful one gives an image within
// the limits, every pixel of which can be read, and (up to 16 MB of pixels) loading the same bytes
// again gives the same pixels.
//
// Input: one byte of options, then the bytes of a PNG file. With bit 0 of the options set, every
// whole chunk's CRC is made right before loading, so that mutations reach past the CRC checks
// into the decoding; with it clear, the bytes are loaded as they are.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image.h"
#include "pngfile.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "png_fuzz: %s: %s\n", what, detail.c_str());
    std::abort();
}

// Larger images are not loaded twice, which would hold two copies at once.
constexpr size_t kSecondLoadLimit = size_t{16} << 20;

constexpr int kSentinelWidth = 3;
constexpr int kSentinelHeight = 2;

CColor SentinelPixel(int i) {
    return CColor(0x9E3779B9u * static_cast<Uint32>(i + 1));
}

std::uint32_t ReadBe32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Rewrites the CRC of every chunk that lies wholly in the file.
void RepairCrcs(std::vector<std::uint8_t>& file) {
    for (size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = ReadBe32(&file[at]);
        if (length > file.size() - at - 12) {
            break;
        }
        const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, &file[at + 4], length + 4));
        for (int i = 0; i < 4; ++i) {
            file[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        }
        at += 12 + length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, size_t inputSize) {
    if (inputSize < 1) {
        return 0;
    }
    std::vector<std::uint8_t> file(input + 1, input + inputSize);
    if (input[0] & 1) {
        RepairCrcs(file);
    }
    const std::uint8_t* data = file.data();
    const size_t size = file.size();

    CImage image;
    if (!image.Create(kSentinelWidth, kSentinelHeight)) {
        Fail("cannot create the sentinel image", "");
    }
    for (int i = 0; i < kSentinelWidth * kSentinelHeight; ++i) {
        image.GetPixels()[i] = SentinelPixel(i);
    }
    CColor* const sentinel = image.GetPixels();

    std::string reason;
    if (!LoadPngFromMemory(image, data, size, &reason)) {
        if (reason.rfind("PNG data: ", 0) != 0 || reason.size() <= 10) {
            Fail("a failure without a reason", reason);
        }
        if (image.GetPixels() != sentinel || image.GetWidth() != kSentinelWidth ||
            image.GetHeight() != kSentinelHeight) {
            Fail("a failed load replaced the image", reason);
        }
        for (int i = 0; i < kSentinelWidth * kSentinelHeight; ++i) {
            if (image.GetPixels()[i] != SentinelPixel(i)) {
                Fail("a failed load changed a pixel", reason);
            }
        }
        image.Destroy();
        return 0;
    }

    if (image.GetWidth() < 1 || image.GetHeight() < 1 || image.GetWidth() > CImage::kMaxSide ||
        image.GetHeight() > CImage::kMaxSide ||
        static_cast<long long>(image.GetWidth()) * image.GetHeight() > CImage::kMaxPixels ||
        image.GetPixels() == nullptr) {
        Fail("an image outside the limits",
             std::to_string(image.GetWidth()) + " x " + std::to_string(image.GetHeight()));
    }
    const size_t bytes = static_cast<size_t>(image.GetWidth()) *
                         static_cast<size_t>(image.GetHeight()) * sizeof(CColor);
    if (bytes > kSecondLoadLimit) {  // every pixel read once, without a second copy held
        unsigned sum = 0;
        for (size_t i = 0; i < bytes / sizeof(CColor); ++i) {
            sum += image.GetPixels()[i].argb;
        }
        volatile unsigned sink = sum;
        (void)sink;
        image.Destroy();
        return 0;
    }
    CImage again;
    if (!LoadPngFromMemory(again, data, size, &reason)) {
        Fail("the same bytes failed to load a second time", reason);
    }
    if (again.GetWidth() != image.GetWidth() || again.GetHeight() != image.GetHeight() ||
        std::memcmp(again.GetPixels(), image.GetPixels(), bytes) !=
            0) {  // reads every pixel of both
        Fail("the same bytes loaded differently", "");
    }
    again.Destroy();
    image.Destroy();
    return 0;
}
