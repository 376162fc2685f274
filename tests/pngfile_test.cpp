#include "pngfile.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <png.h>

#include "screen.h"
#include "shape_reference.h"

// The tests of links, FIFOs, devices and sockets, of file modes and owners, and of failures
// provoked through process limits in a child process are POSIX's; the rest run on Windows too
// (under Wine).
#if !defined(_WIN32)
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include "xharness.h"
#endif

namespace {

using qvtest::Canvas;
using qvtest::Hex;

// PNG files built byte by byte
// ----------------------------------------------------------------------

std::string Be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

std::uint32_t Crc(const std::string& bytes) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// One chunk: length, type, data and the CRC of type and data.
std::string Chunk(const std::string& type, const std::string& data) {
    return Be32(static_cast<std::uint32_t>(data.size())) + type + data + Be32(Crc(type + data));
}

std::string Deflate(const std::string& raw, int level = 9) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size,
              reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), level);
    out.resize(size);
    return out;
}

const std::string kSignature = "\x89PNG\r\n\x1a\n";

std::string Header(std::uint32_t w, std::uint32_t h, int depth, int colorType, bool interlaced) {
    return Chunk("IHDR", Be32(w) + Be32(h) + static_cast<char>(depth) +
                             static_cast<char>(colorType) + '\0' + '\0' +
                             static_cast<char>(interlaced ? 1 : 0));
}

// An image as a PNG file stores it: samples at the file's bit depth.
struct RawImage {
    int width = 0, height = 0, depth = 8, colorType = 6;
    bool interlaced = false;
    std::vector<std::uint16_t> samples;  // row-major, Channels() per pixel
    std::string palette;                 // PLTE data: r, g, b per entry
    std::string transparency;            // tRNS data as stored

    int Channels() const {
        switch (colorType) {
            case 2:
                return 3;
            case 4:
                return 2;
            case 6:
                return 4;
            default:
                return 1;  // grey, palette
        }
    }
    std::uint16_t Sample(int x, int y, int c) const {
        return samples[static_cast<size_t>((x + y * width) * Channels() + c)];
    }
};

// Adds the filter type's difference to every byte of `row`, from the unfiltered rows.
std::string Filter(int type, const std::string& row, const std::string& above, int bpp) {
    std::string out(row.size(), '\0');
    for (size_t i = 0; i < row.size(); ++i) {
        const int x = static_cast<unsigned char>(row[i]);
        const int a = i >= static_cast<size_t>(bpp) ? static_cast<unsigned char>(row[i - bpp]) : 0;
        const int b = static_cast<unsigned char>(above[i]);
        const int c =
            i >= static_cast<size_t>(bpp) ? static_cast<unsigned char>(above[i - bpp]) : 0;
        int predictor = 0;
        switch (type) {
            case 1:
                predictor = a;
                break;
            case 2:
                predictor = b;
                break;
            case 3:
                predictor = (a + b) / 2;
                break;
            case 4: {
                const int p = a + b - c;
                const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                break;
            }
            default:
                break;
        }
        out[i] = static_cast<char>((x - predictor) & 0xFF);
    }
    return out;
}

// The filtered rows of the pixels (x0 + dx * i, y0 + dy * j): one pass of Adam7, or the whole
// image. Filter types take turns from row to row.
std::string Scanlines(const RawImage& im, int x0, int y0, int dx, int dy) {
    const int bitsPerPixel = im.Channels() * im.depth;
    const int bpp = std::max(1, bitsPerPixel / 8);
    const int columns = im.width > x0 ? (im.width - x0 + dx - 1) / dx : 0;
    const int rows = im.height > y0 ? (im.height - y0 + dy - 1) / dy : 0;
    if (columns == 0 || rows == 0) {
        return "";
    }
    const size_t rowBytes = (static_cast<size_t>(columns) * bitsPerPixel + 7) / 8;
    std::string out;
    std::string above(rowBytes, '\0');
    for (int j = 0; j < rows; ++j) {
        std::string row(rowBytes, '\0');
        size_t bit = 0;
        for (int i = 0; i < columns; ++i) {
            for (int c = 0; c < im.Channels(); ++c) {
                const std::uint16_t v = im.Sample(x0 + dx * i, y0 + dy * j, c);
                if (im.depth == 16) {
                    row[bit / 8] = static_cast<char>(v >> 8);
                    row[bit / 8 + 1] = static_cast<char>(v);
                } else if (im.depth == 8) {
                    row[bit / 8] = static_cast<char>(v);
                } else {
                    row[bit / 8] = static_cast<char>(static_cast<unsigned char>(row[bit / 8]) |
                                                     v << (8 - im.depth - bit % 8));
                }
                bit += static_cast<size_t>(im.depth);
            }
        }
        const int type = j % 5;
        out += static_cast<char>(type) + Filter(type, row, above, bpp);
        above = row;
    }
    return out;
}

// The whole file. The image data is split over two IDAT chunks; `extra` goes before them.
std::string EncodePng(const RawImage& im, const std::string& extra = "") {
    std::string raw;
    if (im.interlaced) {
        const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                  {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const auto& p : passes) {
            raw += Scanlines(im, p[0], p[1], p[2], p[3]);
        }
    } else {
        raw = Scanlines(im, 0, 0, 1, 1);
    }
    const std::string data = Deflate(raw);
    std::string file = kSignature + Header(static_cast<std::uint32_t>(im.width),
                                           static_cast<std::uint32_t>(im.height), im.depth,
                                           im.colorType, im.interlaced);
    if (!im.palette.empty()) {
        file += Chunk("PLTE", im.palette);
    }
    if (!im.transparency.empty()) {
        file += Chunk("tRNS", im.transparency);
    }
    file += extra;
    file += Chunk("IDAT", data.substr(0, data.size() / 2));
    file += Chunk("IDAT", data.substr(data.size() / 2));
    return file + Chunk("IEND", "");
}

// What LoadPng must give for pixel (x, y), from the PNG's definitions.
CColor Expected(const RawImage& im, int x, int y) {
    const auto to8 = [&](std::uint16_t v) -> Uint8 {
        if (im.depth == 16) {
            return static_cast<Uint8>((v * 255u + 32767u) / 65535u);  // rounded
        }
        return static_cast<Uint8>(v * 255u / ((1u << im.depth) - 1u));
    };
    const auto transparent = [&](int channels) {  // tRNS of grey or RGB: a matching sample
        if (im.transparency.empty()) {
            return false;
        }
        for (int c = 0; c < channels; ++c) {
            const std::uint16_t key =
                static_cast<std::uint16_t>(static_cast<unsigned char>(im.transparency[2 * c]) << 8 |
                                           static_cast<unsigned char>(im.transparency[2 * c + 1]));
            if (im.Sample(x, y, c) != key) {
                return false;
            }
        }
        return true;
    };
    switch (im.colorType) {
        case 0: {
            const Uint8 g = to8(im.Sample(x, y, 0));
            return CColor(g, g, g, transparent(1) ? 0 : 255);
        }
        case 2:
            return CColor(to8(im.Sample(x, y, 0)), to8(im.Sample(x, y, 1)), to8(im.Sample(x, y, 2)),
                          transparent(3) ? 0 : 255);
        case 3: {
            const size_t i = im.Sample(x, y, 0);
            const auto entry = [&](size_t k) { return static_cast<Uint8>(im.palette[3 * i + k]); };
            const Uint8 a =
                i < im.transparency.size() ? static_cast<Uint8>(im.transparency[i]) : Uint8{255};
            return CColor(entry(0), entry(1), entry(2), a);
        }
        case 4: {
            const Uint8 g = to8(im.Sample(x, y, 0));
            return CColor(g, g, g, to8(im.Sample(x, y, 1)));
        }
        default:
            return CColor(to8(im.Sample(x, y, 0)), to8(im.Sample(x, y, 1)), to8(im.Sample(x, y, 2)),
                          to8(im.Sample(x, y, 3)));
    }
}

// An image of random samples; palettes of `entries` random colours.
RawImage RandomRaw(int w, int h, int depth, int colorType, bool interlaced, unsigned seed) {
    std::mt19937 random(seed);
    RawImage im;
    im.width = w;
    im.height = h;
    im.depth = depth;
    im.colorType = colorType;
    im.interlaced = interlaced;
    const std::uint32_t limit = colorType == 3 ? std::min(1u << depth, 200u) : 1u << depth;
    for (int i = 0; i < w * h * im.Channels(); ++i) {
        im.samples.push_back(static_cast<std::uint16_t>(random() % limit));
    }
    if (colorType == 3) {
        for (std::uint32_t i = 0; i < limit * 3; ++i) {
            im.palette += static_cast<char>(random());
        }
    }
    return im;
}

// An image as loaded, compared pixel by pixel with the PNG's definitions.
testing::AssertionResult LoadsAsDefined(const RawImage& im, const std::string& file) {
    CImage image;
    std::string reason;
    if (!LoadPngFromMemory(image, file.data(), file.size(), &reason)) {
        return testing::AssertionFailure() << "load failed: " << reason;
    }
    testing::AssertionResult result = testing::AssertionSuccess();
    if (image.GetWidth() != im.width || image.GetHeight() != im.height) {
        result = testing::AssertionFailure()
                 << "loaded " << image.GetWidth() << " x " << image.GetHeight();
    } else {
        for (int y = 0; y < im.height && result; ++y) {
            for (int x = 0; x < im.width && result; ++x) {
                if (image.GetPixel(x, y) != Expected(im, x, y)) {
                    result = testing::AssertionFailure()
                             << "at (" << x << ", " << y << ") got " << Hex(image.GetPixel(x, y))
                             << " expected " << Hex(Expected(im, x, y));
                }
            }
        }
    }
    image.Destroy();
    return result;
}

// Files
// ----------------------------------------------------------------------------------------------

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A fresh directory for each test, removed with everything in it afterwards.
class PngFileTest : public testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        std::random_device random;
        for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
            const fs::path candidate =
                fs::temp_directory_path() / ("quorvel-png-" + std::to_string(random()));
            std::error_code error;
            if (fs::create_directory(candidate, error)) {
                dir_ = candidate.generic_string();
            }
        }
        ASSERT_FALSE(dir_.empty()) << "no directory of its own for the test";
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);  // links themselves, never what they lead to
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    // The names in the test's directory, or in `sub` within it.
    std::vector<std::string> Entries(const std::string& sub = "") const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry :
             std::filesystem::directory_iterator(sub.empty() ? dir_ : Path(sub), error)) {
            names.push_back(entry.path().filename().generic_string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string dir_;
};

// An image as libpng's own simplified reader sees the file: RGBA bytes, and whether the file
// has an alpha channel.
struct Decoded {
    bool ok = false;
    int width = 0, height = 0;
    bool alpha = false;
    std::vector<std::uint8_t> rgba;
};

Decoded DecodeWithLibpng(const std::string& path) {
    Decoded out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return out;
    }
    out.alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = PNG_FORMAT_RGBA;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    out.ok = png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) != 0;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    png_image_free(&image);
    return out;
}

// A 2 x 2 image with pixels of its own, to see that a failed load leaves it alone.
class Sentinel {
public:
    Sentinel() {
        image.Create(2, 2);
        for (int i = 0; i < 4; ++i) {
            image.GetPixels()[i] = CColor(0x11223344u * static_cast<Uint32>(i + 1));
        }
        pixels_ = image.GetPixels();
    }
    ~Sentinel() { image.Destroy(); }
    testing::AssertionResult Untouched() const {
        if (image.GetWidth() != 2 || image.GetHeight() != 2 || image.GetPixels() != pixels_) {
            return testing::AssertionFailure() << "the image was replaced";
        }
        for (int i = 0; i < 4; ++i) {
            if (image.GetPixels()[i] != CColor(0x11223344u * static_cast<Uint32>(i + 1))) {
                return testing::AssertionFailure() << "pixel " << i << " changed";
            }
        }
        return testing::AssertionSuccess();
    }
    CImage image;

private:
    CColor* pixels_ = nullptr;
};

// A small valid file: 5 x 3 RGBA with a text chunk, in two IDAT chunks.
std::string SmallFile() {
    return EncodePng(RandomRaw(5, 3, 8, 6, false, 1),
                     Chunk("tEXt", std::string("Title\0small", 11)));
}

// Loading every kind of PNG ----------------------------------------------------------------------

struct Kind {
    const char* name;
    int depth, colorType;
    bool interlaced;
    std::string transparency;  // tRNS data; for palettes, filled in per entry
};

void PrintTo(const Kind& k, std::ostream* out) {
    *out << k.name;
}

class PngKindTest : public testing::TestWithParam<Kind> {};

TEST_P(PngKindTest, LoadsAsThePngDefinesItAtSeveralSizes) {
    const Kind& k = GetParam();
    for (auto [w, h] : {std::pair{1, 1}, {7, 5}, {13, 3}, {1, 9}, {17, 1}, {33, 11}}) {
        RawImage im =
            RandomRaw(w, h, k.depth, k.colorType, k.interlaced, static_cast<unsigned>(w * 100 + h));
        im.transparency = k.transparency;
        if (k.colorType == 0 && !k.transparency.empty() && !im.samples.empty()) {
            im.samples[0] = static_cast<std::uint16_t>(  // at least one pixel matches the key
                static_cast<unsigned char>(k.transparency[0]) << 8 |
                static_cast<unsigned char>(k.transparency[1]));
        }
        if (k.colorType == 2 && !k.transparency.empty()) {
            for (int c = 0; c < 3; ++c) {
                im.samples[static_cast<size_t>(c)] = static_cast<std::uint16_t>(
                    static_cast<unsigned char>(k.transparency[2 * c]) << 8 |
                    static_cast<unsigned char>(k.transparency[2 * c + 1]));
            }
        }
        EXPECT_TRUE(LoadsAsDefined(im, EncodePng(im))) << w << " x " << h;
    }
}

std::string Key(std::uint16_t v) {
    return {static_cast<char>(v >> 8), static_cast<char>(v)};
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PngKindTest,
    testing::Values(Kind{"Grey1", 1, 0, false, ""}, Kind{"Grey2", 2, 0, false, ""},
                    Kind{"Grey4", 4, 0, true, ""}, Kind{"Grey8", 8, 0, false, ""},
                    Kind{"Grey16", 16, 0, false, ""}, Kind{"Grey4Keyed", 4, 0, false, Key(9)},
                    Kind{"Grey8Keyed", 8, 0, true, Key(200)},
                    Kind{"Grey16Keyed", 16, 0, false, Key(40000)}, Kind{"Rgb8", 8, 2, false, ""},
                    Kind{"Rgb16", 16, 2, true, ""},
                    Kind{"Rgb8Keyed", 8, 2, false, Key(1) + Key(2) + Key(3)},
                    Kind{"Rgb16Keyed", 16, 2, false, Key(1000) + Key(2000) + Key(3000)},
                    Kind{"Palette1", 1, 3, false, ""}, Kind{"Palette2", 2, 3, true, ""},
                    Kind{"Palette4", 4, 3, false, std::string("\x00\x80\xff\x10", 4)},
                    Kind{"Palette8", 8, 3, false, ""},
                    Kind{"Palette8Transparent", 8, 3, true, std::string("\x00\x01\xfe\x7f\x80", 5)},
                    Kind{"GreyAlpha8", 8, 4, false, ""}, Kind{"GreyAlpha16", 16, 4, true, ""},
                    Kind{"Rgba8", 8, 6, false, ""}, Kind{"Rgba8Interlaced", 8, 6, true, ""},
                    Kind{"Rgba16", 16, 6, false, ""}),
    [](const testing::TestParamInfo<Kind>& info) { return info.param.name; });

TEST(PngLoadTest, SixteenBitSamplesRoundToTheNearestEightBitValue) {
    RawImage im;
    im.width = 0;
    im.height = 1;
    im.depth = 16;
    im.colorType = 0;
    for (std::uint32_t v = 0; v < 65536; v += 7) {
        im.samples.push_back(static_cast<std::uint16_t>(v));
        ++im.width;
    }
    im.samples.push_back(65535);
    ++im.width;
    EXPECT_TRUE(LoadsAsDefined(im, EncodePng(im)));
}

TEST(PngLoadTest, LoadingReplacesThePixelsTheImageHad) {
    Sentinel s;
    const RawImage im = RandomRaw(3, 4, 8, 6, false, 3);
    const std::string file = EncodePng(im);
    ASSERT_TRUE(LoadPngFromMemory(s.image, file.data(), file.size()));
    EXPECT_EQ(s.image.GetWidth(), 3);
    EXPECT_EQ(s.image.GetHeight(), 4);
    EXPECT_EQ(s.image.GetPixel(2, 3), Expected(im, 2, 3));
}

TEST(PngLoadTest, BytesAfterTheEndAreIgnored) {
    const RawImage im = RandomRaw(4, 4, 8, 2, false, 5);
    EXPECT_TRUE(LoadsAsDefined(im, EncodePng(im) + "trailing bytes"));
}

// Bad files
// ----------------------------------------------------------------------------------------

// Loads `file` from memory into a sentinel image and expects a failure that leaves it alone.
testing::AssertionResult FailsAndLeavesTheImage(const std::string& file,
                                                const std::string& wantInReason = "") {
    Sentinel s;
    std::string reason;
    if (LoadPngFromMemory(s.image, file.data(), file.size(), &reason)) {
        return testing::AssertionFailure() << "loaded";
    }
    if (reason.rfind("PNG data: ", 0) != 0 || reason.size() <= 10) {
        return testing::AssertionFailure() << "reason \"" << reason << "\"";
    }
    if (reason.find(wantInReason) == std::string::npos) {
        return testing::AssertionFailure()
               << "reason \"" << reason << "\" without \"" << wantInReason << "\"";
    }
    return s.Untouched();
}

TEST(PngBadFileTest, EveryTruncationFails) {
    const std::string file = SmallFile();
    for (size_t n = 0; n < file.size(); ++n) {
        ASSERT_TRUE(FailsAndLeavesTheImage(file.substr(0, n))) << "first " << n << " bytes";
    }
}

TEST(PngBadFileTest, EveryTruncationOfAnInterlacedPaletteFileFails) {
    RawImage im = RandomRaw(9, 7, 4, 3, true, 11);
    im.transparency = std::string("\x10\x20", 2);
    const std::string file = EncodePng(im);
    for (size_t n = 0; n < file.size(); ++n) {
        ASSERT_TRUE(FailsAndLeavesTheImage(file.substr(0, n))) << "first " << n << " bytes";
    }
}

// The offset of each chunk's CRC in `file`, with the chunk's type.
std::vector<std::pair<std::string, size_t>> CrcOffsets(const std::string& file) {
    std::vector<std::pair<std::string, size_t>> offsets;
    for (size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length =
            static_cast<std::uint32_t>(static_cast<unsigned char>(file[at]) << 24 |
                                       static_cast<unsigned char>(file[at + 1]) << 16 |
                                       static_cast<unsigned char>(file[at + 2]) << 8 |
                                       static_cast<unsigned char>(file[at + 3]));
        offsets.push_back({file.substr(at + 4, 4), at + 8 + length});
        at += 12 + length;
    }
    return offsets;
}

TEST(PngBadFileTest, AWrongCrcInAnyChunkFails) {
    const std::string file = SmallFile();
    const auto offsets = CrcOffsets(file);
    ASSERT_EQ(offsets.size(), 5u);  // IHDR, tEXt, IDAT, IDAT, IEND
    for (const auto& [type, at] : offsets) {
        for (size_t byte = 0; byte < 4; ++byte) {
            std::string bad = file;
            bad[at + byte] = static_cast<char>(bad[at + byte] ^ 0x01);
            EXPECT_TRUE(FailsAndLeavesTheImage(bad, "CRC")) << type << " byte " << byte;
        }
    }
}

TEST(PngBadFileTest, AWrongSignatureFails) {
    const std::string file = SmallFile();
    for (size_t byte = 0; byte < 8; ++byte) {
        std::string bad = file;
        bad[byte] = static_cast<char>(bad[byte] ^ 0x20);
        EXPECT_TRUE(FailsAndLeavesTheImage(bad)) << "byte " << byte;
    }
    EXPECT_TRUE(FailsAndLeavesTheImage("GIF89a and more bytes after it"));
}

TEST(PngBadFileTest, CorruptImageDataFails) {
    const RawImage im = RandomRaw(6, 6, 8, 6, false, 17);
    std::string raw = Scanlines(im, 0, 0, 1, 1);
    std::string data = Deflate(raw);
    data[data.size() - 2] = static_cast<char>(data[data.size() - 2] ^ 0x40);  // in the checksum
    const std::string head = kSignature + Header(6, 6, 8, 6, false);
    EXPECT_TRUE(FailsAndLeavesTheImage(head + Chunk("IDAT", data) + Chunk("IEND", "")));
    // Too little data for the rows the header declares.
    raw.resize(raw.size() / 2);
    EXPECT_TRUE(FailsAndLeavesTheImage(head + Chunk("IDAT", Deflate(raw)) + Chunk("IEND", "")));
    // No image data at all, and a filter type that does not exist.
    EXPECT_TRUE(FailsAndLeavesTheImage(head + Chunk("IEND", "")));
    std::string badFilter = Scanlines(im, 0, 0, 1, 1);
    badFilter[0] = 7;
    EXPECT_TRUE(
        FailsAndLeavesTheImage(head + Chunk("IDAT", Deflate(badFilter)) + Chunk("IEND", "")));
}

TEST(PngBadFileTest, BadHeadersFail) {
    const std::string data = Chunk("IDAT", Deflate(std::string(8, '\0'))) + Chunk("IEND", "");
    const struct {
        const char* name;
        std::string header;
    } cases[] = {
        {"ZeroWidth", Header(0, 5, 8, 6, false)},
        {"ZeroHeight", Header(5, 0, 8, 6, false)},
        {"BadDepth", Header(2, 2, 3, 0, false)},
        {"BadColourType", Header(2, 2, 8, 5, false)},
        {"DepthNotAllowedForTheType", Header(2, 2, 4, 6, false)},
        {"BadInterlace", Chunk("IHDR", Be32(2) + Be32(2) + "\x08\x06\x00\x00\x02")},
        {"ShortHeader", Chunk("IHDR", Be32(2) + Be32(2))},
        {"PaletteWithoutPLTE", Header(2, 2, 8, 3, false)},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(FailsAndLeavesTheImage(kSignature + c.header + data)) << c.name;
    }
}

// Sizes declared beyond the limits fail before any pixel memory is taken: the file holds a row
// of data at most.
TEST(PngBadFileTest, HugeDeclaredSizesFail) {
    const std::string side = "larger than the limit of 65536 pixels a side";
    const std::string all = "larger than the limit of 67108864 pixels";
    const struct {
        std::uint32_t w, h;
        std::string reason;
    } sizes[] = {{100000, 100000, "an image of 100000 x 100000 pixels is " + side},
                 {CImage::kMaxSide + 1, 1, "an image of 65537 x 1 pixels is " + side},
                 {1, CImage::kMaxSide + 1, "an image of 1 x 65537 pixels is " + side},
                 {8193, 8192, "an image of 8193 x 8192 pixels is " + all},
                 {8192, 8193, "an image of 8192 x 8193 pixels is " + all},
                 {65536, 1025, "an image of 65536 x 1025 pixels is " + all},
                 {0x7FFFFFFF, 0x7FFFFFFF, "an image of 2147483647 x 2147483647 pixels is " + side},
                 {0x7FFFFFFF, 1, "an image of 2147483647 x 1 pixels is " + side},
                 {0xFFFFFFFF, 1, "an image of 4294967295 x 1 pixels is " + side}};
    for (const auto& s : sizes) {
        const std::string file = kSignature + Header(s.w, s.h, 8, 6, false) +
                                 Chunk("IDAT", Deflate(std::string(5, '\0'))) + Chunk("IEND", "");
        EXPECT_TRUE(FailsAndLeavesTheImage(file, "PNG data: " + s.reason)) << s.w << " x " << s.h;
    }
    const std::string file = kSignature + Header(8193, 8192, 1, 0, false) +
                             Chunk("IDAT", Deflate(std::string(1026, '\0'))) + Chunk("IEND", "");
    EXPECT_TRUE(FailsAndLeavesTheImage(file, "larger than the limit of 67108864 pixels"));
}

// The largest images a file may declare load, pixel for pixel: the longest sides, and the most
// pixels in all.
TEST(PngLoadTest, ImagesAtTheLimitsLoad) {
    for (auto [w, h] : {std::pair{CImage::kMaxSide, 1}, {1, CImage::kMaxSide}}) {
        const RawImage im = RandomRaw(w, h, 8, 2, false, 9);
        EXPECT_TRUE(LoadsAsDefined(im, EncodePng(im))) << w << " x " << h;
    }
    // 8192 x 8192 in one bit a pixel, white on the diagonal.
    const int side = 8192;
    std::string raw;
    for (int y = 0; y < side; ++y) {
        std::string row(1 + side / 8, '\0');
        row[1 + static_cast<size_t>(y / 8)] = static_cast<char>(0x80 >> (y % 8));
        raw += row;
    }
    const std::string file = kSignature + Header(side, side, 1, 0, false) +
                             Chunk("IDAT", Deflate(raw, 1)) + Chunk("IEND", "");
    CImage image;
    std::string reason;
    ASSERT_TRUE(LoadPngFromMemory(image, file.data(), file.size(), &reason)) << reason;
    ASSERT_EQ(image.GetWidth(), side);
    ASSERT_EQ(image.GetHeight(), side);
    size_t differing = 0;
    for (int y = 0; y < side; ++y) {
        const CColor* row = image.GetPixels() + static_cast<size_t>(y) * side;
        for (int x = 0; x < side; ++x) {
            const CColor want = x == y ? CColor(255, 255, 255, 255) : CColor(0, 0, 0, 255);
            if (row[x] != want && differing++ == 0) {
                ADD_FAILURE() << "first at (" << x << ", " << y << "): got " << Hex(row[x])
                              << " expected " << Hex(want);
            }
        }
    }
    EXPECT_EQ(differing, 0u);
    image.Destroy();
}

// A zlib stream of `head` followed by `zeros` zero bytes, made without compressing them all: a
// block that inflates to 1 MiB of zeros after zeros is repeated.
std::string ZlibOfHeadAndZeros(const std::string& head, size_t zeros) {
    constexpr size_t kMiB = size_t{1} << 20;
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);  // raw: header and sum by hand
    auto run = [&](const std::string& in, int flush) {
        std::string out(deflateBound(&z, static_cast<uLong>(in.size())) + 64, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(in.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, flush);
        out.resize(out.size() - z.avail_out);
        return out;
    };
    const std::string first = run(head + std::string(kMiB, '\0'), Z_SYNC_FLUSH);
    const std::string block = run(std::string(kMiB, '\0'), Z_SYNC_FLUSH);
    std::string stream = "\x78\xDA" + first;
    for (size_t done = kMiB; done < zeros; done += kMiB) {
        stream += block;
    }
    stream += run("", Z_FINISH);
    deflateEnd(&z);
    const size_t total = (zeros + kMiB - 1) / kMiB * kMiB;
    const uLong sum =
        adler32(0, reinterpret_cast<const Bytef*>(head.data()), static_cast<uInt>(head.size()));
    const uLong zerosSum = static_cast<uLong>(total % 65521) << 16 | 1;
    return stream + Be32(static_cast<std::uint32_t>(
                        adler32_combine(sum, zerosSum, static_cast<z_off_t>(total))));
}

// Image data beyond what the rows need ends the load after a small allowance: at most 1 KiB
// always passes, more than 2 KiB never does, however it comes.
TEST(PngBadFileTest, ImageDataBeyondTheRowsFailsAfterASmallAllowance) {
    const RawImage im = RandomRaw(1, 1, 8, 6, false, 4);
    const std::string rows = Scanlines(im, 0, 0, 1, 1);
    const std::string head = kSignature + Header(1, 1, 8, 6, false);
    const std::string end = Chunk("IEND", "");
    const std::string stream = Deflate(rows);
    const struct {
        const char* name;
        std::string file;
        bool loads;
    } cases[] = {
        // 256 MiB of zeros after the one row, from a file of 260 KB.
        {"AFileThatInflatesHugely",
         head + Chunk("IDAT", ZlibOfHeadAndZeros(rows, size_t{256} << 20)) + end, false},
        {"AKibibyteOfIdatAfterTheStream",
         head + Chunk("IDAT", stream) + Chunk("IDAT", std::string(1024, 'x')) + end, true},
        {"MoreThanTwoKibibytesOfIdatAfterTheStream",
         head + Chunk("IDAT", stream) + Chunk("IDAT", std::string(2049, 'x')) + end, false},
        {"AKibibyteOfBytesAfterTheStreamInItsChunk",
         head + Chunk("IDAT", stream + std::string(1024, 'x')) + end, true},
        {"MoreThanTwoKibibytesAfterTheStreamInItsChunk",
         head + Chunk("IDAT", stream + std::string(2049, 'x')) + end, false},
        {"ManyEmptyChunksAfterTheStream",  // no bytes of data
         head + Chunk("IDAT", stream) +
             [] {
                 std::string empty;
                 for (int i = 0; i < 2000; ++i) {
                     empty += Chunk("IDAT", "");
                 }
                 return empty;
             }() +
             end,
         true},
    };
    for (const auto& c : cases) {
        if (c.loads) {
            EXPECT_TRUE(LoadsAsDefined(im, c.file)) << c.name;
        } else {
            EXPECT_TRUE(FailsAndLeavesTheImage(
                c.file, "PNG data: too much image data: more than 1024 bytes after the last row"))
                << c.name;
        }
    }
}

// Ancillary chunks are skipped, however large: a text that inflates to 9 MB, 1,500 texts, a gamma
// and a colour profile that would change the pixels if applied.
TEST(PngLoadTest, AncillaryChunksAreSkipped) {
    const RawImage im = RandomRaw(2, 2, 8, 6, false, 2);
    const std::string bomb =
        Chunk("zTXt", std::string("Comment\0\0", 9) + Deflate(std::string(9000000, 'x')));
    EXPECT_TRUE(LoadsAsDefined(im, EncodePng(im, bomb)));
    std::string texts;
    for (int i = 0; i < 1500; ++i) {
        texts += Chunk("tEXt", std::string("Comment\0", 8) + std::to_string(i));
    }
    EXPECT_TRUE(LoadsAsDefined(im, EncodePng(im, texts)));
    EXPECT_TRUE(LoadsAsDefined(im, EncodePng(im, Chunk("gAMA", Be32(100000)))));
    EXPECT_TRUE(LoadsAsDefined(
        im, EncodePng(im, Chunk("iCCP", std::string("p\0\0", 3) + Deflate("not a profile")))));
    // An unknown chunk that may be copied, and one that may not.
    EXPECT_TRUE(LoadsAsDefined(im, EncodePng(im, Chunk("quRk", "x") + Chunk("quRK", "y"))));
}

// A chunk declaring 1.9 GB in a short file fails as truncated; an unknown critical chunk fails.
TEST(PngBadFileTest, ChunksThatCannotBeSkipped) {
    const RawImage im = RandomRaw(2, 2, 8, 6, false, 2);
    const std::string file = EncodePng(im);
    const std::string head = file.substr(0, 33);  // signature and IHDR
    EXPECT_TRUE(FailsAndLeavesTheImage(head + Be32(0x71000023u) + "tEXtComment"));
    EXPECT_TRUE(FailsAndLeavesTheImage(head + Chunk("QURK", "x") + file.substr(33)));
}

TEST(PngBadFileTest, NoDataFails) {
    EXPECT_TRUE(FailsAndLeavesTheImage(""));
    Sentinel s;
    std::string reason;
    EXPECT_FALSE(LoadPngFromMemory(s.image, nullptr, 100, &reason));
    EXPECT_TRUE(s.Untouched());
}

// Files and paths
// ------------------------------------------------------------------------------------

TEST_F(PngFileTest, LoadsFromAFile) {
    const RawImage im = RandomRaw(11, 7, 8, 6, true, 21);
    WriteFile(Path("a.png"), EncodePng(im));
    CImage image;
    std::string reason;
    ASSERT_TRUE(LoadPng(image, Path("a.png").c_str(), &reason)) << reason;
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 11; ++x) {
            ASSERT_EQ(image.GetPixel(x, y), Expected(im, x, y)) << x << ", " << y;
        }
    }
    image.Destroy();
}

TEST_F(PngFileTest, EveryTruncatedFileFailsWithItsName) {
    const std::string file = SmallFile();
    const std::string path = Path("cut.png");
    for (size_t n = 0; n < file.size(); ++n) {
        WriteFile(path, file.substr(0, n));
        Sentinel s;
        std::string reason;
        ASSERT_FALSE(LoadPng(s.image, path.c_str(), &reason)) << n;
        EXPECT_EQ(reason.rfind(path + ": ", 0), 0u) << reason;
        ASSERT_TRUE(s.Untouched()) << n;
    }
}

TEST_F(PngFileTest, UnreadablePathsFail) {
    const struct {
        std::string path, reason;
    } cases[] = {
        {Path("missing.png"), Path("missing.png") + ": cannot open it: No such file or directory"},
        {Path("missing/a.png"),
         Path("missing/a.png") + ": cannot open it: No such file or directory"},
        {dir_, dir_ + ": is a directory"},
    };
    for (const auto& c : cases) {
        Sentinel s;
        std::string reason;
        EXPECT_FALSE(LoadPng(s.image, c.path.c_str(), &reason));
        EXPECT_EQ(reason, c.reason);
        EXPECT_TRUE(s.Untouched());
    }
    Sentinel s;
    std::string reason;
    EXPECT_FALSE(LoadPng(s.image, nullptr, &reason));
    EXPECT_EQ(reason, "(null): no path given");
    EXPECT_FALSE(LoadPng(s.image, Path("missing.png").c_str()));  // no reason wanted
    EXPECT_TRUE(s.Untouched());
}

#if !defined(QUORVEL_SANITIZED) && !defined(_WIN32)
// An image within the limits for which there is no memory: the load fails, the image stays.
TEST_F(PngFileTest, AnImageTooLargeForMemoryFails) {
    const std::string row = std::string(1, '\0') + std::string(1024, '\0');
    std::string raw;
    for (int y = 0; y < 8192; ++y) {
        raw += row;
    }
    WriteFile(Path("big.png"), kSignature + Header(8192, 8192, 1, 0, false) +
                                   Chunk("IDAT", Deflate(raw)) + Chunk("IEND", ""));
    const qvtest::Exit exit = qvtest::RunInChild([&] {
        // Room for what is mapped already and 96 MiB more, not for 256 MiB of pixels.
        std::ifstream status("/proc/self/status");
        rlim_t mapped = 0;
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmSize:", 0) == 0) {
                mapped = static_cast<rlim_t>(std::stoll(line.substr(7))) << 10;
            }
        }
        const rlimit tight{mapped + (rlim_t{96} << 20), mapped + (rlim_t{96} << 20)};
        setrlimit(RLIMIT_AS, &tight);
        Sentinel s;
        std::string reason;
        const bool loaded = LoadPng(s.image, Path("big.png").c_str(), &reason);
        std::printf("%d %s %d\n", loaded, reason.c_str(), static_cast<bool>(s.Untouched()));
    });
    ASSERT_TRUE(exit.exited) << exit.err;
    EXPECT_EQ(exit.status, 0) << exit.err;
    EXPECT_EQ(exit.out, "0 " + Path("big.png") + ": out of memory 1\n");
}
#endif

// Saving
// --------------------------------------------------------------------------------------------

// An image of random colours with every alpha value among its pixels.
CImage RandomImage(int w, int h, unsigned seed) {
    CImage image;
    image.Create(w, h);
    std::mt19937 random(seed);
    for (int i = 0; i < w * h; ++i) {
        image.GetPixels()[i] =
            CColor((static_cast<Uint32>(random()) & 0x00FFFFFFu) |
                   static_cast<Uint32>((i * 37 + static_cast<int>(seed)) % 256) << 24);
    }
    return image;
}

TEST_F(PngFileTest, SavedImagesReadBackThroughLibpngAndLoadAsTheyWere) {
    for (auto [w, h] :
         {std::pair{1, 1}, {1, 9}, {9, 1}, {3, 3}, {17, 5}, {64, 33}, {255, 2}, {2, 300}}) {
        CImage image = RandomImage(w, h, static_cast<unsigned>(w * 7 + h));
        const std::string path = Path("round.png");
        std::string reason;
        ASSERT_TRUE(SavePng(image, path.c_str(), &reason)) << reason;

        const Decoded d = DecodeWithLibpng(path);
        ASSERT_TRUE(d.ok) << w << " x " << h;
        EXPECT_TRUE(d.alpha);
        ASSERT_EQ(d.width, w);
        ASSERT_EQ(d.height, h);
        for (int i = 0; i < w * h; ++i) {
            const CColor c = image.GetPixels()[i];
            const CColor got(d.rgba[4 * i], d.rgba[4 * i + 1], d.rgba[4 * i + 2],
                             d.rgba[4 * i + 3]);
            ASSERT_EQ(got, c) << w << " x " << h << " pixel " << i;
        }

        CImage loaded;
        ASSERT_TRUE(LoadPng(loaded, path.c_str(), &reason)) << reason;
        ASSERT_EQ(loaded.GetWidth(), w);
        ASSERT_EQ(loaded.GetHeight(), h);
        for (int i = 0; i < w * h; ++i) {
            ASSERT_EQ(loaded.GetPixels()[i], image.GetPixels()[i])
                << w << " x " << h << " pixel " << i;
        }
        loaded.Destroy();
        image.Destroy();
    }
    EXPECT_EQ(Entries(), std::vector<std::string>{"round.png"});
}

TEST_F(PngFileTest, SavesEightBitRgbaAndReplacesAFileThere) {
    WriteFile(Path("a.png"), "old contents");
    CImage image = RandomImage(4, 2, 1);
    ASSERT_TRUE(SavePng(image, Path("a.png").c_str()));
    const std::string file = ReadFile(Path("a.png"));
    ASSERT_GT(file.size(), 26u);
    EXPECT_EQ(file.substr(0, 8), kSignature);
    EXPECT_EQ(file.substr(12, 4), "IHDR");
    EXPECT_EQ(file[24], 8);  // bit depth
    EXPECT_EQ(file[25], 6);  // RGBA
    EXPECT_EQ(file[28], 0);  // not interlaced
    image.Destroy();
}

#if !defined(_WIN32)
TEST_F(PngFileTest, ASavedFileHasTheUsualPermissions) {
    const mode_t old = umask(022);
    CImage image = RandomImage(2, 2, 1);
    ASSERT_TRUE(SavePng(image, Path("a.png").c_str()));
    struct stat info {};
    ASSERT_EQ(stat(Path("a.png").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    umask(old);
    image.Destroy();
}
#endif

TEST_F(PngFileTest, FailedSavesLeaveNothingAtThePath) {
    CImage image = RandomImage(3, 3, 2);
    std::filesystem::create_directory(Path("sub"));
    WriteFile(Path("keep.png"), "keep");
    const struct {
        std::string path, reason;
    } cases[] = {
        {Path("missing/a.png"),
         Path("missing/a.png") + ": cannot write beside it: No such file or directory"},
        {Path("sub"), Path("sub") + ": is a directory"},
    };
    for (const auto& c : cases) {
        std::string reason;
        EXPECT_FALSE(SavePng(image, c.path.c_str(), &reason));
        EXPECT_EQ(reason, c.reason);
    }
    CImage empty;
    std::string reason;
    EXPECT_FALSE(SavePng(empty, Path("empty.png").c_str(), &reason));
    EXPECT_EQ(reason, Path("empty.png") + ": the image is empty");
    EXPECT_FALSE(SavePng(image, nullptr, &reason));
    EXPECT_EQ(reason, "(null): no path given");
#if !defined(_WIN32)
    // A name longer than the directory takes: its entry cannot be looked at, and the reason says
    // so, not what a later step would have said.
    const std::string tooLong = Path(std::string(300, 'n') + ".png");
    EXPECT_FALSE(SavePng(image, tooLong.c_str(), &reason));
    EXPECT_EQ(reason, tooLong + ": cannot write beside it: File name too long");
#endif
    EXPECT_EQ(Entries(), (std::vector<std::string>{"keep.png", "sub"}));
    EXPECT_EQ(ReadFile(Path("keep.png")), "keep");
    image.Destroy();
}

#if !defined(_WIN32)
// A write that fails part-way (here at a file size limit) leaves the file that was there, and no
// temporary file.
TEST_F(PngFileTest, AWriteFailingPartWayLeavesTheOldFile) {
    WriteFile(Path("keep.png"), "the old file");
    const qvtest::Exit exit = qvtest::RunInChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        CImage image = RandomImage(64, 64, 3);  // about 16 KB, however compressed
        std::string reason;
        const bool saved = SavePng(image, Path("keep.png").c_str(), &reason);
        std::printf("%d %s\n", saved, reason.c_str());
        image.Destroy();
    });
    ASSERT_TRUE(exit.exited) << exit.err;
    EXPECT_EQ(exit.out, "0 " + Path("keep.png") + ": write error: File too large\n");
    EXPECT_EQ(Entries(), std::vector<std::string>{"keep.png"});
    EXPECT_EQ(ReadFile(Path("keep.png")), "the old file");
}
#endif

TEST_F(PngFileTest, ScreenshotSavesTheBufferAsRgbWithoutItsAlpha) {
    Canvas canvas(23, 17, CColor(0u));
    std::mt19937 random(8);
    for (int i = 0; i < 23 * 17; ++i) {
        screen.pixels[i] = CColor(static_cast<Uint32>(random()));  // any alpha, 0 included
    }
    std::string reason;
    ASSERT_TRUE(SaveScreenshot(Path("shot.png").c_str(), &reason)) << reason;
    const std::string file = ReadFile(Path("shot.png"));
    EXPECT_EQ(file[24], 8);  // bit depth
    EXPECT_EQ(file[25], 2);  // RGB
    const Decoded d = DecodeWithLibpng(Path("shot.png"));
    ASSERT_TRUE(d.ok);
    EXPECT_FALSE(d.alpha);
    ASSERT_EQ(d.width, 23);
    ASSERT_EQ(d.height, 17);
    for (int i = 0; i < 23 * 17; ++i) {
        const CColor c = screen.pixels[i];
        const CColor got(d.rgba[4 * i], d.rgba[4 * i + 1], d.rgba[4 * i + 2], d.rgba[4 * i + 3]);
        ASSERT_EQ(got, CColor(c.r, c.g, c.b, 255)) << "pixel " << i;
    }
}

TEST_F(PngFileTest, ScreenshotWithoutABufferFails) {
    Canvas canvas(4, 4, CColor(0u));
    screen.pixels = nullptr;
    std::string reason;
    EXPECT_FALSE(SaveScreenshot(Path("shot.png").c_str(), &reason));
    EXPECT_EQ(reason, Path("shot.png") + ": the screen has no buffer");
    EXPECT_TRUE(Entries().empty());
}

// What is at the path ----------------------------------------------------------------------------

// Whether the PNG file at `path` holds exactly the pixels of `image`.
testing::AssertionResult Holds(const std::string& path, const CImage& image) {
    CImage loaded;
    std::string reason;
    if (!LoadPng(loaded, path.c_str(), &reason)) {
        return testing::AssertionFailure() << reason;
    }
    testing::AssertionResult result = testing::AssertionSuccess();
    if (loaded.GetWidth() != image.GetWidth() || loaded.GetHeight() != image.GetHeight()) {
        result = testing::AssertionFailure()
                 << "loaded " << loaded.GetWidth() << " x " << loaded.GetHeight();
    } else {
        for (int i = 0; i < image.GetWidth() * image.GetHeight() && result; ++i) {
            if (loaded.GetPixels()[i] != image.GetPixels()[i]) {
                result = testing::AssertionFailure()
                         << "pixel " << i << " got " << Hex(loaded.GetPixels()[i]) << " expected "
                         << Hex(image.GetPixels()[i]);
            }
        }
    }
    loaded.Destroy();
    return result;
}

// The names of temporary files a save may leave, in `names`.
std::vector<std::string> Leftovers(const std::vector<std::string>& names) {
    std::vector<std::string> left;
    for (const std::string& name : names) {
        if (name.rfind(".quorvel-", 0) == 0) {
            left.push_back(name);
        }
    }
    return left;
}

// A file that may be read but not written. POSIX lets the directory decide: the file is
// replaced, and stays read-only. Windows refuses to replace a read-only file (MoveFileEx: access
// denied) and Wine replaces it as POSIX does, the new file as writable as any new file there:
// on Windows either way, the file at the path is one of the two pictures, whole.
TEST_F(PngFileTest, AReadOnlyFileIsReplacedOrKeptWhole) {
    namespace fs = std::filesystem;
    const std::string path = Path("read-only.png");
    CImage old = RandomImage(3, 2, 6);
    CImage fresh = RandomImage(3, 2, 7);
    ASSERT_TRUE(SavePng(old, path.c_str()));
    const fs::perms readOnly =
        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(path, readOnly);
    ASSERT_EQ(fs::status(path).permissions(), readOnly);
    std::string reason;
    const bool saved = SavePng(fresh, path.c_str(), &reason);
#if defined(_WIN32)
    if (saved) {
        EXPECT_TRUE(Holds(path, fresh));
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::owner_write, fs::perms::owner_write);
    } else {
        EXPECT_EQ(reason.rfind(path + ": cannot replace it: ", 0), 0u) << reason;
        EXPECT_TRUE(Holds(path, old));
        EXPECT_EQ(fs::status(path).permissions(), readOnly);
    }
#else
    EXPECT_TRUE(saved) << reason;
    EXPECT_TRUE(Holds(path, fresh));
    EXPECT_EQ(fs::status(path).permissions(), readOnly);
#endif
    EXPECT_EQ(Entries(), std::vector<std::string>{"read-only.png"});
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);  // removable everywhere
    old.Destroy();
    fresh.Destroy();
}

#if defined(_WIN32)
// Windows' reserved names (NUL, CON, AUX, COM1, ... in any directory, with any extension) name
// devices, which a save cannot replace: it fails, and leaves nothing beside the name. The C
// library's stat() sees no device there, so the reason is MoveFileEx's, in the system's words.
TEST_F(PngFileTest, SavesToWindowsDeviceNamesFailAndLeaveNothing) {
    CImage image = RandomImage(3, 2, 8);
    for (const std::string& path :
         {std::string("NUL"), std::string("CON"), Path("nul"), Path("aux.png"), Path("com1")}) {
        std::string reason;
        EXPECT_FALSE(SavePng(image, path.c_str(), &reason)) << path;
        EXPECT_EQ(reason.rfind(path + ": cannot replace it: ", 0), 0u) << reason;
    }
    std::vector<std::string> here;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        here.push_back(entry.path().filename().generic_string());
    }
    EXPECT_EQ(Leftovers(here), std::vector<std::string>{});  // where a bare name's file is written
    EXPECT_EQ(Entries(), std::vector<std::string>{});
    image.Destroy();
}
#endif

#if !defined(_WIN32)
// The kind of file at `path`, links not followed, and a link's text: what a refused save must
// leave as it was.
std::string Kind(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        return "nothing";
    }
    if (S_ISLNK(info.st_mode)) {
        char text[4096] = "";
        const ssize_t n = readlink(path.c_str(), text, sizeof text - 1);
        return "link to " + std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
    }
    std::ostringstream out;
    out << "mode " << std::oct << info.st_mode;
    return out.str();
}

// Saves refuse anything at the path that is not a regular file, a link to one or nothing, and
// leave it as it was.
TEST_F(PngFileTest, SavesRefuseWhatIsNotARegularFile) {
    int pipeEnds[2] = {-1, -1};
    ASSERT_EQ(pipe(pipeEnds), 0);
    const bool root = geteuid() == 0;
    const struct {
        const char* name;
        std::function<void(const std::string&)> make;
        std::string reason;
    } cases[] = {
        {"dir", [](const std::string& at) { mkdir(at.c_str(), 0755); }, "is a directory"},
        {"fifo", [](const std::string& at) { mkfifo(at.c_str(), 0644); }, "is a FIFO"},
        // A device node of its own where the process may make one; otherwise a link to the
        // system's, which such a process cannot replace either.
        {"device",
         [root](const std::string& at) {
             if (root) {
                 mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3));
             } else {
                 symlink("/dev/null", at.c_str());
             }
         },
         "is a device"},
        // The same for a block device: as root a node of its own, otherwise a link to one of the
        // system's (or, on a machine without any, to /dev/null).
        {"block-device",
         [root](const std::string& at) {
             if (root) {
                 mknod(at.c_str(), S_IFBLK | 0600, makedev(7, 0));
                 return;
             }
             std::string device = "/dev/null";
             std::error_code error;
             for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
                 if (entry.is_block_file(error)) {
                     device = entry.path().string();
                     break;
                 }
             }
             symlink(device.c_str(), at.c_str());
         },
         "is a device"},
        {"socket",
         [](const std::string& at) {
             const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::snprintf(address.sun_path, sizeof address.sun_path, "%s", at.c_str());
             bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
             close(fd);
         },
         "is not a regular file"},
        {"link-to-dir", [](const std::string& at) { symlink("dir", at.c_str()); },
         "is a directory"},
        {"link-to-fifo", [](const std::string& at) { symlink("fifo", at.c_str()); }, "is a FIFO"},
        // As /dev/stdout is when standard output is a pipe.
        {"link-to-a-pipe",
         [&](const std::string& at) {
             symlink(("/proc/self/fd/" + std::to_string(pipeEnds[1])).c_str(), at.c_str());
         },
         "is a FIFO"},
        {"loop",
         [this](const std::string& at) {
             symlink("loop-back", at.c_str());
             symlink("loop", Path("loop-back").c_str());
         },
         "cannot write beside it: Too many levels of symbolic links"},
    };
    CImage image = RandomImage(3, 2, 5);
    for (const auto& c : cases) {
        const std::string at = Path(c.name);
        c.make(at);
        const std::string before = Kind(at);
        ASSERT_NE(before, "nothing") << c.name;
        std::string reason;
        EXPECT_FALSE(SavePng(image, at.c_str(), &reason)) << c.name;
        EXPECT_EQ(reason, at + ": " + c.reason) << c.name;
        EXPECT_EQ(Kind(at), before) << c.name;
    }
    EXPECT_EQ(Leftovers(Entries()), std::vector<std::string>{});
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    image.Destroy();
}

// A link is followed to the file it leads to, which is replaced (or made) in its own directory;
// the links stay as they were.
TEST_F(PngFileTest, SavesFollowLinksAndReplaceWhatTheyLeadTo) {
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // name, and the text it holds
        std::string target;                                      // where the picture goes
        bool existed;
    } cases[] = {
        {"OneLinkIntoADirectory", {{"shot.png", "sub/real.png"}}, "sub/real.png", true},
        {"AChainEndingInAnAbsoluteLink",
         {{"a.png", "b.png"}, {"b.png", "@/sub/c.png"}},
         "sub/c.png",
         true},
        {"ALinkBesideItsTarget", {{"sub/near.png", "../far.png"}}, "far.png", true},
        {"ALinkToNothingMakesItsTarget", {{"new.png", "sub/made.png"}}, "sub/made.png", false},
        // Each relative link read from the directory of the link that holds it.
        {"ARelativeChainAcrossDirectories",
         {{"chain.png", "sub/mid.png"}, {"sub/mid.png", "real.png"}},
         "sub/real.png",
         true},
    };
    mkdir(Path("sub").c_str(), 0755);
    int seed = 10;
    for (const auto& c : cases) {
        if (c.existed) {
            WriteFile(Path(c.target), "the old picture");
        }
        for (const auto& [name, text] : c.links) {
            const std::string linkText = text[0] == '@' ? dir_ + text.substr(1) : text;
            ASSERT_EQ(symlink(linkText.c_str(), Path(name).c_str()), 0) << c.name;
        }
        const std::string path = Path(c.links.front().first);
        CImage image = RandomImage(4, 3, static_cast<unsigned>(seed++));
        std::string reason;
        ASSERT_TRUE(SavePng(image, path.c_str(), &reason)) << c.name << ": " << reason;
        EXPECT_TRUE(Holds(Path(c.target), image)) << c.name;
        EXPECT_EQ(Kind(Path("real.png")), "nothing") << c.name << ": made beside the first link";
        for (const auto& [name, text] : c.links) {
            const std::string linkText = text[0] == '@' ? dir_ + text.substr(1) : text;
            EXPECT_EQ(Kind(Path(name)), "link to " + linkText) << c.name;
        }
        image.Destroy();
    }
    EXPECT_EQ(Leftovers(Entries()), std::vector<std::string>{});
    EXPECT_EQ(Leftovers(Entries("sub")), std::vector<std::string>{});
}

// The replacement keeps the old file's permission bits, private ones included, and as root its
// owner and group too.
TEST_F(PngFileTest, AReplacedFileKeepsItsModeAndOwner) {
    const mode_t oldMask = umask(022);
    const bool root = geteuid() == 0;
    const uid_t owner = root ? 12345 : geteuid();
    const gid_t group = root ? 23456 : getegid();
    int seed = 20;
    for (mode_t mode : {0600, 0640, 0664, 0444, 0755, 0000, 0777}) {
        const std::string path = Path("kept.png");
        WriteFile(path, "the old picture");
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        if (root) {
            ASSERT_EQ(chown(path.c_str(), owner, group), 0);
        }
        CImage image = RandomImage(2, 5, static_cast<unsigned>(seed++));
        std::string reason;
        ASSERT_TRUE(SavePng(image, path.c_str(), &reason)) << std::oct << mode << ": " << reason;
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, mode) << "mode " << std::oct << mode;
        EXPECT_EQ(info.st_uid, owner) << "mode " << std::oct << mode;
        EXPECT_EQ(info.st_gid, group) << "mode " << std::oct << mode;
        EXPECT_TRUE(Holds(path, image)) << "mode " << std::oct << mode;
        image.Destroy();
        ASSERT_EQ(unlink(path.c_str()), 0);
    }
    umask(oldMask);
    EXPECT_EQ(Entries(), std::vector<std::string>{});
}

TEST_F(PngFileTest, ANewFileHasTheModeTheUmaskLeaves) {
    const mode_t oldMask = umask(022);
    for (auto [mask, mode] :
         {std::pair<mode_t, mode_t>{022, 0644}, {002, 0664}, {077, 0600}, {0, 0666}}) {
        umask(mask);
        const std::string path = Path("new.png");
        CImage image = RandomImage(2, 2, 1);
        ASSERT_TRUE(SavePng(image, path.c_str()));
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, mode) << "umask " << std::oct << mask;
        unlink(path.c_str());
        image.Destroy();
    }
    umask(oldMask);
}

#endif

// A file with another hard link is replaced under the saved name alone.
TEST_F(PngFileTest, AnotherHardLinkKeepsTheOldPicture) {
    CImage old = RandomImage(3, 3, 30);
    CImage fresh = RandomImage(3, 3, 31);
    ASSERT_TRUE(SavePng(old, Path("a.png").c_str()));
    std::error_code error;
    std::filesystem::create_hard_link(Path("a.png"), Path("b.png"), error);
    ASSERT_FALSE(error) << error.message();
    ASSERT_TRUE(SavePng(fresh, Path("a.png").c_str()));
    EXPECT_TRUE(Holds(Path("a.png"), fresh));
    EXPECT_TRUE(Holds(Path("b.png"), old));
    old.Destroy();
    fresh.Destroy();
}

// Any name the directory takes can be saved to: the file written beside it has a short name of
// its own.
TEST_F(PngFileTest, TheLongestNamesSave) {
    for (size_t length : {size_t{244}, size_t{255}}) {
        const std::string name = std::string(length - 4, 'n') + ".png";
        WriteFile(Path(name), "the old picture");
        ASSERT_EQ(ReadFile(Path(name)), "the old picture") << "the name does not fit";
        CImage image = RandomImage(5, 4, static_cast<unsigned>(length));
        std::string reason;
        ASSERT_TRUE(SavePng(image, Path(name).c_str(), &reason)) << length << ": " << reason;
        EXPECT_TRUE(Holds(Path(name), image)) << length;
        EXPECT_EQ(Entries(), std::vector<std::string>{name});
        std::filesystem::remove(Path(name));
        image.Destroy();
    }
}

// Threads saving and loading one path at once: every load finds one of the pictures whole, and
// no temporary file is left. On Windows a file cannot be replaced while it is open, by a load or
// by another save's rename, nor opened while a save renames onto it: there a save may fail with
// the system's reason for the rename (Wine: "Access denied"), and a load with "Permission
// denied", while another thread holds the file. Neither loses anything: a picture saved is
// there, whole.
TEST_F(PngFileTest, ConcurrentSavesAndLoadsOfOnePathSeeWholeFiles) {
    constexpr int kSavers = 4;
    constexpr int kSavesEach = 12;
    constexpr int kLoaders = 4;
    const std::string path = Path("shared.png");
    std::vector<CImage> pictures;
    for (int i = 0; i < kSavers; ++i) {
        pictures.push_back(RandomImage(48, 40, static_cast<unsigned>(100 + i)));
    }
    ASSERT_TRUE(SavePng(pictures[0], path.c_str()));
    // Whether a failure is one the system gives while another thread holds the file.
    const auto whileHeld = [&path](const std::string& reason, bool saving) {
#if defined(_WIN32)
        return saving ? reason.rfind(path + ": cannot replace it: ", 0) == 0
                      : reason == path + ": cannot open it: Permission denied";
#else
        (void)path;
        (void)reason;
        (void)saving;
        return false;
#endif
    };
    const auto known = [&pictures](const CImage& loaded) {
        return std::any_of(pictures.begin(), pictures.end(), [&loaded](const CImage& p) {
            return loaded.GetWidth() == p.GetWidth() && loaded.GetHeight() == p.GetHeight() &&
                   std::equal(p.GetPixels(), p.GetPixels() + p.GetWidth() * p.GetHeight(),
                              loaded.GetPixels());
        });
    };
    std::atomic<int> saversLeft{kSavers};
    std::atomic<int> loads{0};
    std::atomic<int> heldSaves{0};
    std::atomic<int> heldLoads{0};
    std::vector<std::string> saveProblems(kSavers);
    std::vector<std::string> loadProblems(kLoaders);
    std::vector<std::thread> threads;
    for (int i = 0; i < kSavers; ++i) {
        threads.emplace_back([&, i] {
            for (int n = 0; n < kSavesEach; ++n) {
                std::string reason;
                if (SavePng(pictures[static_cast<size_t>(i)], path.c_str(), &reason)) {
                    continue;
                }
                if (!whileHeld(reason, true)) {
                    saveProblems[static_cast<size_t>(i)] = reason;
                    break;
                }
                ++heldSaves;
            }
            --saversLeft;
        });
    }
    for (int i = 0; i < kLoaders; ++i) {
        threads.emplace_back([&, i] {
            std::string& problem = loadProblems[static_cast<size_t>(i)];
            while (saversLeft > 0 && problem.empty()) {
                CImage loaded;
                std::string reason;
                if (LoadPng(loaded, path.c_str(), &reason)) {
                    if (!known(loaded)) {
                        problem = "a picture no one saved";
                    }
                    loaded.Destroy();
                    ++loads;
                } else if (whileHeld(reason, false)) {
                    ++heldLoads;
                } else {
                    problem = reason;
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    const std::string counts = std::to_string(loads) + " loads; refused while the file was held: " +
                               std::to_string(heldSaves) + " saves, " + std::to_string(heldLoads) +
                               " loads";
    EXPECT_EQ(saveProblems, std::vector<std::string>(kSavers)) << counts;
    EXPECT_EQ(loadProblems, std::vector<std::string>(kLoaders)) << counts;
    CImage last;
    std::string reason;
    ASSERT_TRUE(LoadPng(last, path.c_str(), &reason)) << reason;
    EXPECT_TRUE(known(last));
    last.Destroy();
    EXPECT_EQ(Entries(), std::vector<std::string>{"shared.png"});
    for (CImage& p : pictures) {
        p.Destroy();
    }
}

#if !defined(_WIN32)
// Saves whose last flush fails (at a file size limit, after every write went into the buffer)
// close what they opened: a hundred of them leave no descriptor open.
TEST_F(PngFileTest, SavesFailingAtTheLastFlushCloseTheirFile) {
    WriteFile(Path("keep.png"), "the old file");
    const qvtest::Exit exit = qvtest::RunInChild([&] {
        auto openDescriptors = [] {
            int count = 0;
            if (DIR* d = opendir("/proc/self/fd")) {
                while (readdir(d) != nullptr) {
                    ++count;
                }
                closedir(d);
            }
            return count;
        };
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{40, RLIM_INFINITY};  // less than any PNG, far less than a buffer
        setrlimit(RLIMIT_FSIZE, &limit);
        CImage image = RandomImage(2, 2, 3);
        const int before = openDescriptors();
        std::string reason;
        int saved = 0;
        for (int i = 0; i < 100; ++i) {
            saved += SavePng(image, Path("keep.png").c_str(), &reason) ? 1 : 0;
        }
        const int leaked = openDescriptors() - before;
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &unlimited);  // for the report on standard output
        std::printf("%d %d %s\n", saved, leaked, reason.c_str());
        image.Destroy();
    });
    ASSERT_TRUE(exit.exited) << exit.err;
    EXPECT_EQ(exit.out, "0 0 " + Path("keep.png") + ": write error: File too large\n");
    EXPECT_EQ(Entries(), std::vector<std::string>{"keep.png"});
    EXPECT_EQ(ReadFile(Path("keep.png")), "the old file");
}

// A save killed part-way (here by the file size limit's signal) leaves its file where the header
// says: beside the file it replaces, after the links, named .quorvel-<process id>-<number>.
TEST_F(PngFileTest, AKilledSaveLeavesItsFileBesideTheTargetUnderTheStatedName) {
    mkdir(Path("sub").c_str(), 0755);
    WriteFile(Path("sub/real.png"), "the old picture");
    ASSERT_EQ(symlink("sub/real.png", Path("shot.png").c_str()), 0);
    const qvtest::Exit exit = qvtest::RunInChild([&] {
        std::printf("%d\n", static_cast<int>(getpid()));
        std::fflush(stdout);
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        CImage image = RandomImage(64, 64, 3);  // about 16 KB, however compressed
        SavePng(image, Path("shot.png").c_str());
        std::printf("the save returned\n");
    });
    ASSERT_FALSE(exit.exited) << exit.out;
    EXPECT_EQ(exit.status, SIGXFSZ);
    const std::string pid = exit.out.substr(0, exit.out.find('\n'));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"shot.png", "sub"}));
    const std::vector<std::string> left = Entries("sub");
    ASSERT_EQ(left.size(), 2u);
    const std::string prefix = ".quorvel-" + pid + "-";
    EXPECT_TRUE(left[0].rfind(prefix, 0) == 0 && left[0].size() > prefix.size() &&
                left[0].find_first_not_of("0123456789", prefix.size()) == std::string::npos)
        << left[0];
    EXPECT_EQ(left[1], "real.png");
    EXPECT_EQ(ReadFile(Path("sub/real.png")), "the old picture");
}

#endif

// A screen larger than an image may be is not saved: LoadPng could not read it back. At the side
// limit it is saved, and loads.
TEST_F(PngFileTest, ScreenshotsStayWithinWhatLoadPngReads) {
    {
        Canvas canvas(16384, 4097, CColor(0u));
        std::string reason;
        EXPECT_FALSE(SaveScreenshot(Path("big.png").c_str(), &reason));
        EXPECT_EQ(reason, Path("big.png") +
                              ": a screen of 16384 x 4097 pixels is larger than the limit of "
                              "67108864 pixels");
    }
    {
        Canvas canvas(CImage::kMaxSide + 1, 1, CColor(0u));
        std::string reason;
        EXPECT_FALSE(SaveScreenshot(Path("wide.png").c_str(), &reason));
        EXPECT_EQ(reason, Path("wide.png") +
                              ": a screen of 65537 x 1 pixels is larger than the limit of 65536 "
                              "pixels a side");
    }
    EXPECT_EQ(Entries(), std::vector<std::string>{});
    Canvas canvas(CImage::kMaxSide, 1, CColor(0xFF123456u));
    std::string reason;
    ASSERT_TRUE(SaveScreenshot(Path("wide.png").c_str(), &reason)) << reason;
    CImage loaded;
    ASSERT_TRUE(LoadPng(loaded, Path("wide.png").c_str(), &reason)) << reason;
    EXPECT_EQ(loaded.GetWidth(), CImage::kMaxSide);
    EXPECT_EQ(
        std::count(loaded.GetPixels(), loaded.GetPixels() + loaded.GetWidth(), CColor(0xFF123456u)),
        CImage::kMaxSide);
    loaded.Destroy();
}

}  // namespace
