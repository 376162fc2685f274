#include "image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <sys/resource.h>

#include <fstream>

#include "xharness.h"
#endif

#include "canvas_reference.h"
#include "media_reference.h"
#include "screen.h"
#include "shape_reference.h"

namespace {

// An image's size and pixel pointer cannot be written from outside, so its bookkeeping always
// matches the memory it owns; reading them, and taking the canvas, works on a const image.
template <typename T, typename = void>
struct SizeWritable : std::false_type {};
template <typename T>
struct SizeWritable<T, std::void_t<decltype(std::declval<T&>().width = 64)>> : std::true_type {};
template <typename T, typename = void>
struct PixelsWritable : std::false_type {};
template <typename T>
struct PixelsWritable<T, std::void_t<decltype(std::declval<T&>().pixels = nullptr)>>
    : std::true_type {};
static_assert(!SizeWritable<CImage>::value, "an image's width is read through GetWidth()");
static_assert(!PixelsWritable<CImage>::value, "an image's pixels are reached through GetPixels()");
static_assert(std::is_same_v<decltype(std::declval<const CImage&>().Canvas()), CCanvas>,
              "a const image gives its canvas");
static_assert(std::is_same_v<decltype(std::declval<const CImage&>().GetPixels()), const CColor*>,
              "a const image's pixels are read-only");

using qvtest::Canvas;
using qvtest::Hex;
using qvtest::ReferenceBlend;
using qvtest::ReferenceBlit;

// Images ------------------------------------------------------------------------------------------

TEST(ImageTest, StartsEmpty) {
    const CImage image;
    EXPECT_EQ(image.GetWidth(), 0);
    EXPECT_EQ(image.GetHeight(), 0);
    EXPECT_EQ(image.GetPixels(), nullptr);
}

TEST(ImageTest, CreateGivesTransparentBlackPixelsOfTheSizeAsked) {
    for (auto [w, h] :
         {std::pair{1, 1}, {3, 5}, {7, 1}, {1, 9}, {CImage::kMaxSide, 1}, {1, CImage::kMaxSide}}) {
        CImage image;
        ASSERT_TRUE(image.Create(w, h)) << w << " x " << h;
        EXPECT_EQ(image.GetWidth(), w);
        EXPECT_EQ(image.GetHeight(), h);
        ASSERT_NE(image.GetPixels(), nullptr);
        for (int i = 0; i < w * h; ++i) {
            ASSERT_EQ(image.GetPixels()[i], CColor(0u)) << w << " x " << h << " pixel " << i;
        }
        image.Destroy();
    }
}

TEST(ImageTest, CreateReplacesThePixelsAnImageHad) {
    CImage image;
    ASSERT_TRUE(image.Create(4, 4));
    image.Clear(CColor(0xFFFFFFFFu));
    ASSERT_TRUE(image.Create(2, 3));
    EXPECT_EQ(image.GetWidth(), 2);
    EXPECT_EQ(image.GetHeight(), 3);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(image.GetPixels()[i], CColor(0u));
    }
    image.Destroy();
}

TEST(ImageTest, RefusedSizesLeaveTheImageAsItWas) {
    CImage image;
    ASSERT_TRUE(image.Create(2, 2));
    image.SetPixel(1, 1, CColor(0x12345678u));
    CColor* const pixels = image.GetPixels();
    const int side = CImage::kMaxSide;
    for (auto [w, h] : {std::pair{0, 1},
                        {1, 0},
                        {0, 0},
                        {-1, 5},
                        {5, -1},
                        {INT_MIN, 1},
                        {1, INT_MIN},
                        {INT_MAX, 1},
                        {1, INT_MAX},
                        {INT_MAX, INT_MAX},
                        {side + 1, 1},
                        {1, side + 1},
                        {8193, 8192},
                        {side, side}}) {
        EXPECT_FALSE(image.Create(w, h)) << w << " x " << h;
        EXPECT_EQ(image.GetWidth(), 2);
        EXPECT_EQ(image.GetHeight(), 2);
        EXPECT_EQ(image.GetPixels(), pixels);
        EXPECT_EQ(image.GetPixel(1, 1), CColor(0x12345678u));
    }
    image.Destroy();
}

TEST(ImageTest, ClearSetAndGet) {
    CImage image;
    image.Clear(CColor(1u));  // empty: nothing to do
    ASSERT_TRUE(image.Create(3, 2));
    image.Clear(CColor(0x80402010u));
    image.SetPixel(2, 1, CColor(0xFF00FF00u));
    // Rows are stored one after another without gaps: pixel (2, 1) of an image 3 wide is at 1 * 3
    // + 2 = 5, the last of its six.
    EXPECT_EQ(image.Index(2, 1), 5);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(image.GetPixel(x, y),
                      x == 2 && y == 1 ? CColor(0xFF00FF00u) : CColor(0x80402010u));
        }
    }
    image.Destroy();
}

TEST(ImageTest, DestroyEmptiesAndIsHarmlessTwice) {
    CImage image;
    image.Destroy();
    ASSERT_TRUE(image.Create(5, 5));
    image.Destroy();
    EXPECT_EQ(image.GetWidth(), 0);
    EXPECT_EQ(image.GetHeight(), 0);
    EXPECT_EQ(image.GetPixels(), nullptr);
    image.Destroy();
}

#ifndef NDEBUG
TEST(ImageDeathTest, DebugBuildsAssertOnCoordinatesOutsideTheImage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CImage image;
    EXPECT_DEATH(image.GetPixel(0, 0), "InImage");
    ASSERT_TRUE(image.Create(2, 2));
    EXPECT_DEATH(image.SetPixel(2, 0, CColor()), "InImage");
    EXPECT_DEATH(image.GetPixel(0, -1), "InImage");
    image.Destroy();
}
#endif

// The limits exactly at their edges: the largest images succeed, one column or row more fails.
TEST(ImageTest, CreateAcceptsTheLimitsAndNotOnePixelMore) {
    const int side = CImage::kMaxSide;
    struct Size {
        int w, h;
        bool fits;
    };
    for (const Size& c :
         {Size{8192, 8192, true}, Size{side, 1024, true}, Size{1024, side, true},
          Size{8193, 8192, false}, Size{8192, 8193, false}, Size{side, 1025, false},
          Size{1025, side, false}, Size{side + 1, 1, false}, Size{1, side + 1, false}}) {
        CImage image;
        ASSERT_EQ(image.Create(c.w, c.h), c.fits) << c.w << " x " << c.h;
        if (!c.fits) {
            EXPECT_FALSE(image.HasPixels()) << c.w << " x " << c.h;
            continue;
        }
        EXPECT_EQ(image.GetWidth(), c.w);
        EXPECT_EQ(image.GetHeight(), c.h);
        // The first and the last row, where a size computed short or long would show.
        const size_t last = static_cast<size_t>(c.w) * static_cast<size_t>(c.h - 1);
        const auto clear = [](CColor p) { return p == CColor(0u); };
        EXPECT_TRUE(std::all_of(image.GetPixels(), image.GetPixels() + c.w, clear))
            << c.w << " x " << c.h;
        EXPECT_TRUE(std::all_of(image.GetPixels() + last, image.GetPixels() + last + c.w, clear))
            << c.w << " x " << c.h;
    }  // each image freed by its destructor
}

// Ownership
// ----------------------------------------------------------------------------------------

static_assert(!std::is_copy_constructible_v<CImage>, "an image must not be copied by accident");
static_assert(!std::is_copy_assignable_v<CImage>, "an image must not be copied by accident");
static_assert(std::is_nothrow_move_constructible_v<CImage>, "an image moves without failing");
static_assert(std::is_nothrow_move_assignable_v<CImage>, "an image moves without failing");

// An image of its own size with every pixel a colour of its own.
CImage Numbered(int w, int h, Uint32 seed) {
    CImage image;
    EXPECT_TRUE(image.Create(w, h));
    for (int i = 0; i < w * h; ++i) {
        image.GetPixels()[i] = CColor(seed * 0x9E3779B9u + static_cast<Uint32>(i) * 0x01010101u);
    }
    return image;
}

bool SameImage(const CImage& image, int w, int h, Uint32 seed) {
    const CImage want = Numbered(w, h, seed);
    return image.GetWidth() == w && image.GetHeight() == h && image.GetPixels() != nullptr &&
           std::memcmp(image.GetPixels(), want.GetPixels(),
                       sizeof(CColor) * static_cast<size_t>(w * h)) == 0;
}

TEST(ImageOwnershipTest, MovingHandsThePixelsOverAndLeavesTheSourceEmpty) {
    CImage a = Numbered(5, 3, 1);
    CColor* const pixels = a.GetPixels();
    CImage b(std::move(a));
    EXPECT_EQ(b.GetPixels(), pixels);
    EXPECT_TRUE(SameImage(b, 5, 3, 1));
    EXPECT_FALSE(a.HasPixels());  // NOLINT(bugprone-use-after-move): emptied, by contract
    EXPECT_EQ(a.GetPixels(), nullptr);
    EXPECT_EQ(a.GetWidth(), 0);
    EXPECT_EQ(a.GetHeight(), 0);
    EXPECT_TRUE(a.Canvas().IsEmpty());

    CImage c = Numbered(2, 2, 2);  // its own pixels are released by the assignment
    c = std::move(b);
    EXPECT_EQ(c.GetPixels(), pixels);
    EXPECT_TRUE(SameImage(c, 5, 3, 1));
    EXPECT_FALSE(b.HasPixels());  // NOLINT(bugprone-use-after-move)

    CImage& alias = c;
    c = std::move(alias);  // onto itself: kept
    EXPECT_TRUE(SameImage(c, 5, 3, 1));

    a = std::move(c);  // into an emptied image
    EXPECT_TRUE(SameImage(a, 5, 3, 1));
    CImage empty;
    a = std::move(empty);  // an empty image moved in empties it
    EXPECT_FALSE(a.HasPixels());
}

// What freed the same pixels twice when images were copied: two images, each destroyed
// explicitly and then by its destructor. Under AddressSanitizer any second release fails the run,
// and LeakSanitizer any pixels left unreleased.
TEST(ImageOwnershipTest, TwoImagesAndTwoDestroysFreeEachPixelBufferOnce) {
    // After the move the original holds nothing, so its Destroy and later its destructor have
    // nothing to release; the buffer goes with the first moved.Destroy(), and the second call
    // finds an empty image.
    CImage original = Numbered(4, 4, 3);
    CImage moved = std::move(original);
    original.Destroy();  // NOLINT(bugprone-use-after-move)
    moved.Destroy();
    moved.Destroy();

    CImage source = Numbered(4, 4, 4);
    CImage copy;
    ASSERT_TRUE(copy.CopyFrom(source));
    // The source is released before the copy is read. If both shared one buffer, the comparison
    // below would read freed memory and copy.Destroy() would release it a second time.
    source.Destroy();
    EXPECT_TRUE(SameImage(copy, 4, 4, 4));
    copy.Destroy();

    CImage kept = Numbered(3, 3, 5);
    CImage duplicate;
    ASSERT_TRUE(duplicate.CopyFrom(kept));
    // both released by their destructors alone
}

TEST(ImageOwnershipTest, CopyFromMakesARealDuplicate) {
    const CImage source = Numbered(7, 5, 6);
    CImage copy = Numbered(3, 3, 7);  // pixels of its own, released by the copy
    ASSERT_TRUE(copy.CopyFrom(source));
    EXPECT_NE(copy.GetPixels(), source.GetPixels());
    EXPECT_TRUE(SameImage(copy, 7, 5, 6));
    copy.SetPixel(2, 2, CColor(0x12345678u));
    EXPECT_TRUE(SameImage(source, 7, 5, 6));  // the duplicate's pixels are its own

    ASSERT_TRUE(copy.CopyFrom(copy));  // onto itself: nothing changes
    EXPECT_EQ(copy.GetPixel(2, 2), CColor(0x12345678u));
    EXPECT_EQ(copy.GetWidth(), 7);

    const CImage empty;
    ASSERT_TRUE(copy.CopyFrom(empty));  // a duplicate of nothing is empty
    EXPECT_FALSE(copy.HasPixels());
    EXPECT_EQ(copy.GetWidth(), 0);
    EXPECT_EQ(copy.GetHeight(), 0);
}

#if !defined(_WIN32) && !defined(QUORVEL_SANITIZED)
// Room for what is mapped already and `more` bytes, in this process (a forked child).
void LimitMemoryToMore(rlim_t more) {
    std::ifstream status("/proc/self/status");
    rlim_t mapped = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0) {
            mapped = static_cast<rlim_t>(std::stoll(line.substr(7))) << 10;
        }
    }
    const rlimit tight{mapped + more, mapped + more};
    setrlimit(RLIMIT_AS, &tight);
}

// A duplicate for which there is no memory: CopyFrom fails, the target stays as it was.
TEST(ImageOwnershipTest, CopyFromWithoutTheMemoryLeavesTheTargetAsItWas) {
    const qvtest::Exit exit = qvtest::RunInChild([] {
        CImage source;
        if (!source.Create(8192, 8192)) {  // 256 MiB
            std::printf("no source\n");
            return;
        }
        CImage target = Numbered(3, 2, 8);
        CColor* const pixels = target.GetPixels();
        LimitMemoryToMore(rlim_t{64} << 20);
        const bool copied = target.CopyFrom(source);
        std::printf("%d %d\n", copied, target.GetPixels() == pixels && SameImage(target, 3, 2, 8));
    });
    ASSERT_TRUE(exit.exited) << exit.err;
    EXPECT_EQ(exit.status, 0) << exit.err;
    EXPECT_EQ(exit.out, "0 1\n");
}
#endif

// The blend -------------------------------------------------------------------------------------

// The colours the blend tests mix, from one channel value each: every channel a different
// function of it, so that a channel taken from the wrong place shows.
CColor Source(int s, int alpha) {
    // The arguments are red, green, blue, alpha. The three colours are s combined by exclusive or
    // with 0, 0xFF and 0x5A, so they differ from each other for every s: for s = 0x10 they are
    // 0x10, 0xEF and 0x4A. As s runs through 0 to 255, so does each channel.
    return CColor(static_cast<Uint8>(s), static_cast<Uint8>(255 - s), static_cast<Uint8>(s ^ 0x5A),
                  static_cast<Uint8>(alpha));
}
CColor Destination(int d, int alpha) {
    // Built like Source but with 0xC3 in green and the complement in blue. When s and d both run
    // through 0 to 255, each colour channel meets all 65,536 pairs of source and destination
    // values, only in a different order.
    return CColor(static_cast<Uint8>(d), static_cast<Uint8>(d ^ 0xC3), static_cast<Uint8>(255 - d),
                  static_cast<Uint8>(alpha));
}

// With alpha 0 the formula gives (d * 255 + 127) / 255 = d, since the added 127 is less than one
// whole step. The destination's alpha differs from its red, so a blend that overwrote alpha, or
// took it from the wrong channel, would be noticed.
TEST(BlendTest, AlphaZeroLeavesTheDestination) {
    for (int s = 0; s < 256; ++s) {
        for (int d = 0; d < 256; ++d) {
            const CColor src = Source(s, 0);
            const CColor dst = Destination(d, d ^ 0x77);
            ASSERT_EQ(BlendColor(src, dst), dst) << Hex(src) << " over " << Hex(dst);
        }
    }
}

// With alpha 255 the formula gives (s * 255 + 127) / 255 = s whatever the destination is, and the
// resulting alpha is 255. Blits may therefore store opaque pixels directly without changing the
// result.
TEST(BlendTest, AlphaFullGivesTheSource) {
    for (int s = 0; s < 256; ++s) {
        for (int d = 0; d < 256; ++d) {
            const CColor src = Source(s, 255);
            const CColor dst = Destination(d, d ^ 0x77);
            ASSERT_EQ(BlendColor(src, dst), src) << Hex(src) << " over " << Hex(dst);
        }
    }
}

// Worked by hand from the formula: for instance red in the first row, (255 * 128 + 0 * 127 +
// 127) / 255 = 32767 / 255 = 128; blue (0 * 128 + 255 * 127 + 127) / 255 = 127; alpha (255 * 128
// + 255 * 127 + 127) / 255 = 255.
struct BlendCase {
    Uint32 src, dst, want;
};

// Colours mix as if the destination were opaque, and the alpha channel is mixed with 255 as its
// source value. Fourth row, alpha 0x7F = 127 over a fully transparent white: red (16 * 127 + 255 *
// 128 + 127) / 255 = 34799 / 255 = 136 = 0x88, and alpha (255 * 127 + 0 * 128 + 127) / 255 = 127 =
// 0x7F. The white still counts although its own alpha is 0.
TEST(BlendTest, MiddleValuesWorkedByHand) {
    const BlendCase cases[] = {
        {0x80FF0000u, 0xFF0000FFu, 0xFF80007Fu},  // half red over blue
        {0x01FFFFFFu, 0xFF000000u, 0xFF010101u},  // the faintest white over black
        {0xFE000000u, 0xFFFFFFFFu, 0xFF010101u},  // almost opaque black over white
        {0x7F102030u, 0x00FFFFFFu, 0x7F889098u},  // onto a transparent destination
        {0x40C0C0C0u, 0x80404040u, 0xA0606060u},  // a quarter onto half alpha
        {0xC0123456u, 0xFF654321u, 0xFF273849u}, {0x80808080u, 0x00000000u, 0x80404040u},
        {0x557F7F7Fu, 0xAA808080u, 0xC6808080u},
    };
    for (const BlendCase& c : cases) {
        EXPECT_EQ(BlendColor(CColor(c.src), CColor(c.dst)), CColor(c.want))
            << Hex(CColor(c.src)) << " over " << Hex(CColor(c.dst)) << " gave "
            << Hex(BlendColor(CColor(c.src), CColor(c.dst)));
    }
}

// Every alpha with every pair of channel values, each channel position in turn.
TEST(BlendTest, EveryAlphaAndChannelPairMatchesTheFormula) {
    // Goes through 256 * 256 * 256 = 16,777,216 combinations. The destination's alpha is d, so the
    // alpha channel sees every pair of source alpha and destination alpha too. FAIL returns from
    // the test, so only the first mismatch is reported.
    for (int a = 0; a < 256; ++a) {
        for (int s = 0; s < 256; ++s) {
            for (int d = 0; d < 256; ++d) {
                const CColor src = Source(s, a);
                const CColor dst = Destination(d, d);
                const CColor got = BlendColor(src, dst);
                if (got != ReferenceBlend(src, dst)) {
                    FAIL() << Hex(src) << " over " << Hex(dst) << " gave " << Hex(got)
                           << " expected " << Hex(ReferenceBlend(src, dst));
                }
            }
        }
    }
}

// Blits -----------------------------------------------------------------------------------------

// A canvas of varied colours and an image of varied colours and alphas (0, 255 and between),
// both from a fixed seed, so that every pixel of a result tells where it came from.
class BlitTest : public testing::Test {
protected:
    // The buffer is 13 x 9 and the image 6 x 5: small enough to try every position, yet with room
    // for the image to lie wholly inside or to be cut at any edge.
    static constexpr int kW = 13;
    static constexpr int kH = 9;

    void SetUp() override {
        ASSERT_TRUE(image_.Create(6, 5));
        std::mt19937 random(99);
        const Uint8 alphas[] = {0, 255, 1, 128, 254, 77};
        for (int i = 0; i < image_.GetWidth() * image_.GetHeight(); ++i) {
            image_.GetPixels()[i] =
                CColor((static_cast<Uint32>(random()) & 0x00FFFFFFu) | Uint32{alphas[i % 6]} << 24);
        }
    }
    void TearDown() override { image_.Destroy(); }

    // Writes through the global screen, with the canvas giving only the size, so the canvas has to
    // be the screen's current buffer when this is called.
    static void Paint(Canvas& canvas, unsigned seed) {
        std::mt19937 random(seed);
        for (int i = 0; i < canvas.Width() * canvas.Height(); ++i) {
            screen.pixels[i] = CColor(static_cast<Uint32>(random()));
        }
    }

    // Builds the call as it would stand in source code, so a failed random or looped case can be
    // copied out of the message and run alone.
    static std::string Call(bool blend, long long sx, long long sy, long long sw, long long sh,
                            long long x, long long y) {
        std::ostringstream out;
        out << (blend ? "BlitBlended" : "Blit") << "(image, " << sx << ", " << sy << ", " << sw
            << ", " << sh << ", " << x << ", " << y << ")";
        return out.str();
    }

    // Blits into a freshly painted canvas and compares the whole of it with the reference.
    testing::AssertionResult Check(bool blend, int sx, int sy, int sw, int sh, int x, int y,
                                   unsigned seed = 5) {
        Canvas canvas(kW, kH, CColor(0u));
        Paint(canvas, seed);
        // Taken after painting and before the blit: the reference needs the old pixels, both to
        // blend over and to keep wherever the blit draws nothing.
        const std::vector<CColor> before = canvas.Actual();
        if (blend) {
            BlitBlended(image_, sx, sy, sw, sh, x, y);
        } else {
            Blit(image_, sx, sy, sw, sh, x, y);
        }
        // Checked before the pixels, because a write beyond the buffer cannot show in a comparison
        // that covers only the buffer.
        if (!canvas.GuardsIntact()) {
            return testing::AssertionFailure()
                   << Call(blend, sx, sy, sw, sh, x, y) << " wrote outside the buffer";
        }
        const std::vector<CColor> want =
            ReferenceBlit(before, kW, kH, image_, sx, sy, sw, sh, x, y, blend);
        const std::vector<CColor> got = canvas.Actual();
        // The index is turned back into a position for the message: with a width of 13, index 30
        // is column 30 % 13 = 4 in row 30 / 13 = 2. Only the first difference is reported.
        for (int i = 0; i < kW * kH; ++i) {
            if (got[i] != want[i]) {
                return testing::AssertionFailure()
                       << Call(blend, sx, sy, sw, sh, x, y) << " at (" << i % kW << ", " << i / kW
                       << ") got " << Hex(got[i]) << " expected " << Hex(want[i]) << " (was "
                       << Hex(before[i]) << ")";
            }
        }
        return testing::AssertionSuccess();
    }

    CImage image_;
};

struct BlitCase {
    const char* name;
    int sx, sy, sw, sh, x, y;
};

// GoogleTest finds this overload through the type of its argument and prints the name of the case;
// without it a failure would show the raw bytes of the struct.
void PrintTo(const BlitCase& c, std::ostream* out) {
    *out << c.name;
}

// Each parameter pairs one named case with a flag for blending, so that copying and blending go
// through the same positions and the same clipping.
class BlitCaseTest : public BlitTest,
                     public testing::WithParamInterface<std::tuple<BlitCase, bool>> {};

TEST_P(BlitCaseTest, MatchesTheReference) {
    const auto& [c, blend] = GetParam();
    EXPECT_TRUE(Check(blend, c.sx, c.sy, c.sw, c.sh, c.x, c.y));
}

// Short names for the ends of the int range, where sums such as x + sw no longer fit into an int.
constexpr int kMin = INT_MIN;
constexpr int kMax = INT_MAX;

// The huge cases need arithmetic wider than int and still have exact answers.
// HugeRectangleHoldingTheImage starts at source column -1000000000 and goes to -999999998, so
// image pixel (0, 0) lands at (2, 1) and the image is drawn in full.
// HugeRectangleEndingInTheFirstColumn ends at INT_MIN + 2 + INT_MAX = 1, so it holds only column
// 0, which lands in column INT_MIN + 4 - (INT_MIN + 2) = 2. MaximumSizeFromTheMinimum ends at -1
// and draws nothing.
INSTANTIATE_TEST_SUITE_P(
    Blits, BlitCaseTest,
    testing::Combine(
        testing::Values(
            BlitCase{"WholeInside", 0, 0, 6, 5, 3, 2}, BlitCase{"AtTheOrigin", 0, 0, 6, 5, 0, 0},
            BlitCase{"FillingTheBottomRightCorner", 0, 0, 6, 5, 7, 4},
            BlitCase{"CutLeft", 0, 0, 6, 5, -4, 1}, BlitCase{"CutTop", 0, 0, 6, 5, 2, -3},
            BlitCase{"CutRight", 0, 0, 6, 5, 10, 1}, BlitCase{"CutBottom", 0, 0, 6, 5, 2, 7},
            BlitCase{"CutTopLeft", 0, 0, 6, 5, -5, -4},
            BlitCase{"CutBottomRight", 0, 0, 6, 5, 12, 8},
            BlitCase{"JustOutsideLeft", 0, 0, 6, 5, -6, 0},
            BlitCase{"JustOutsideBelow", 0, 0, 6, 5, 0, 9},
            BlitCase{"SubRectangle", 1, 2, 3, 2, 4, 4}, BlitCase{"OnePixel", 5, 4, 1, 1, 0, 8},
            BlitCase{"SubRectangleCut", 2, 1, 4, 4, -3, -2},
            BlitCase{"RectangleBeyondTheImageRight", 3, 0, 10, 5, 1, 1},
            BlitCase{"RectangleBeforeTheImage", -3, -2, 6, 5, 1, 1},
            BlitCase{"RectangleAroundTheImage", -2, -2, 10, 9, 0, 0},
            BlitCase{"RectangleMissingTheImage", 6, 0, 4, 4, 0, 0},
            BlitCase{"ZeroWidth", 0, 0, 0, 5, 1, 1}, BlitCase{"ZeroHeight", 0, 0, 6, 0, 1, 1},
            BlitCase{"NegativeSize", 0, 0, -6, -5, 8, 8},
            BlitCase{"FarLeft", 0, 0, 6, 5, -1000000, 0},
            BlitCase{"FarBelow", 0, 0, 6, 5, 0, 1000000},
            BlitCase{"MinimumCorner", 0, 0, 6, 5, kMin, kMin},
            BlitCase{"MaximumCorner", 0, 0, 6, 5, kMax, kMax},
            BlitCase{"MaximumSizeFromTheMinimum", kMin, kMin, kMax, kMax, kMin, kMin},
            BlitCase{"HugeRectangleEndingInTheImage", kMin + 3, -kMax + 4, kMax, kMax, kMin, 0},
            BlitCase{"HugeRectangleHoldingTheImage", -1000000000, -1000000000, kMax, kMax,
                     -999999998, -999999999},
            BlitCase{"MaximumRectangleStart", kMax, kMax, kMax, kMax, 0, 0},
            BlitCase{"HugeRectangleEndingInTheFirstColumn", kMin + 2, 1, kMax, 3, kMin + 4, 2},
            BlitCase{"RectangleEndPastTheMaximum", kMax - 2, 0, 5, 5, 0, 0}),
        testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<BlitCase, bool>>& info) {
        // Gives names such as CutLeftCopied and CutLeftBlended. GoogleTest wants them unique and
        // made of letters, digits and underscores, so a new case needs a name of that kind.
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "Blended" : "Copied");
    });

TEST_F(BlitTest, EveryPositionAroundTheBufferForTheImageAndASubRectangle) {
    for (bool blend : {false, true}) {
        for (int y = -6; y <= kH + 1; ++y) {
            for (int x = -7; x <= kW + 1; ++x) {
                ASSERT_TRUE(Check(blend, 0, 0, image_.GetWidth(), image_.GetHeight(), x, y));
                ASSERT_TRUE(Check(blend, 1, 1, 4, 3, x, y));
                ASSERT_TRUE(Check(blend, -1, -1, 8, 7, x, y));
            }
        }
    }
}

TEST_F(BlitTest, RandomRectanglesAndPositions) {
    // The generator yields the same numbers everywhere, but the standard leaves the method of
    // uniform_int_distribution to the library, so the cases are repeatable with one library and
    // may differ with another.
    std::mt19937 random(4242);
    std::uniform_int_distribution<int> start(-9, 9);
    // Includes sizes of zero and below, which have to draw nothing. Together with starts from -9
    // to 9 many rectangles miss the 6 x 5 image altogether.
    std::uniform_int_distribution<int> size(-2, 12);
    std::uniform_int_distribution<int> x(-10, kW + 2);
    std::uniform_int_distribution<int> y(-10, kH + 2);
    for (int i = 0; i < 3000; ++i) {
        const int sx = start(random), sy = start(random), sw = size(random), sh = size(random);
        // Odd turns blend and even turns copy, and each turn paints the buffer from its own seed,
        // so a stale result of an earlier turn cannot pass for a right one.
        ASSERT_TRUE(
            Check(i % 2 == 1, sx, sy, sw, sh, x(random), y(random), static_cast<unsigned>(i)));
    }
}

TEST_F(BlitTest, WholeImageCallsBlitTheWholeImage) {
    for (bool blend : {false, true}) {
        for (auto [x, y] : {std::pair{2, 1}, {-3, 6}, {kMin, 0}}) {
            Canvas canvas(kW, kH, CColor(0u));
            Paint(canvas, 8);
            const std::vector<CColor> before = canvas.Actual();
            if (blend) {
                BlitBlended(image_, x, y);
            } else {
                Blit(image_, x, y);
            }
            EXPECT_EQ(canvas.Actual(),
                      ReferenceBlit(before, kW, kH, image_, 0, 0, image_.GetWidth(),
                                    image_.GetHeight(), x, y, blend))
                << x << ", " << y;
        }
    }
}

TEST_F(BlitTest, NothingWithoutABufferOrFromAnEmptyImage) {
    Canvas canvas(kW, kH, CColor(0u));
    Paint(canvas, 3);
    const std::vector<CColor> before = canvas.Actual();
    CImage empty;
    Blit(empty, 0, 0);
    // The rectangle is valid in itself; it is the image that has no pixels to give, so the
    // clipping has to leave nothing.
    BlitBlended(empty, 0, 0, 5, 5, 0, 0);
    // The pointer is kept so that the screen can be put back before the canvas is read. The same
    // goes for the width below: with either one missing a blit has no buffer to draw into, and
    // both are restored before the final comparison.
    CColor* const pixels = screen.pixels;
    screen.pixels = nullptr;
    Blit(image_, 0, 0);
    BlitBlended(image_, 0, 0);
    screen.pixels = pixels;
    screen.width = 0;
    Blit(image_, 0, 0);
    screen.width = kW;
    EXPECT_EQ(canvas.Actual(), before);
    EXPECT_TRUE(canvas.GuardsIntact());
}

// Opaque runs ----------------------------------------------------------------------------------

// Runs of opaque pixels, four long and longer, where the blend takes four pixels at a time, at
// every position of the run in the image row, of the blit's start in the image and of the
// destination: every pixel of the run is stored as it is, the rest blended.
TEST(BlitOpaqueRunTest, BlitBlendedStoresRunsOfFourOrMoreOpaquePixels) {
    // The run begins at column 3 at the latest and has at most 13 pixels, so it ends by column 16,
    // and the 4 clear pixels after it in the second row still fit into the 20 columns.
    constexpr int kW = 24;
    constexpr int kH = 3;
    for (int length = 4; length <= 13; ++length) {
        for (int start = 0; start < 4; ++start) {
            CImage image;
            ASSERT_TRUE(image.Create(20, 2));
            for (int y = 0; y < 2; ++y) {
                for (int x = 0; x < 20; ++x) {
                    const bool opaque = x >= start && x < start + length;
                    const bool clear = y == 1 && x >= start + length && x < start + length + 4;
                    // Outside the run and the clear stretch the alphas go from 60 to 60 + 19 * 7 =
                    // 193, so they are never 0 or 255, and opaque pixels occur only where the test
                    // puts them.
                    const Uint8 alpha = opaque ? 255 : clear ? 0 : static_cast<Uint8>(60 + x * 7);
                    image.SetPixel(
                        x, y,
                        CColor(static_cast<Uint8>(x * 13), static_cast<Uint8>(y * 90 + x),
                               static_cast<Uint8>(200 - x), alpha));
                }
            }
            // Shifting the start in the image and the position in the buffer separately changes
            // how the run falls into groups of four on either side. For srcX above 0 the 20
            // columns asked for reach past the image and are cut.
            for (int srcX = 0; srcX < 4; ++srcX) {
                for (int x = 0; x < 4; ++x) {
                    const std::string call = "run of " + std::to_string(length) + " at " +
                                             std::to_string(start) + ", BlitBlended(image, " +
                                             std::to_string(srcX) + ", 0, 20, 2, " +
                                             std::to_string(x) + ", 1)";
                    Canvas canvas(kW, kH, CColor(0xFF336699u));
                    const std::vector<CColor> before = canvas.Actual();
                    BlitBlended(image, srcX, 0, 20, 2, x, 1);
                    const std::vector<CColor> got = canvas.Actual();
                    ASSERT_EQ(got, ReferenceBlit(before, kW, kH, image, srcX, 0, 20, 2, x, 1, true))
                        << call;
                    // Pixels before srcX are not drawn, hence the later of the two starts. Image
                    // row 0 lands in buffer row 1, so with srcX = 1 and x = 3 image column 2 is at
                    // 24 + 3 + 2 - 1 = 28, which is column 4 of row 1. This checks the stored
                    // pixels without relying on the reference.
                    for (int i = std::max(start, srcX); i < start + length; ++i) {
                        ASSERT_EQ(got[static_cast<size_t>(kW + x + i - srcX)], image.GetPixel(i, 0))
                            << call << ": pixel " << i << " of the run";
                    }
                    // Rows here are 29 pixels apart while 24 are visible, so a blit that stepped
                    // by the width instead of the row distance would fail.
                    qvtest::Picture picture(kW, kH, kW + 5, CColor(0xFF336699u));
                    for (const CCanvas& target : {picture.Canvas(), picture.Canvas().Blended()}) {
                        // Both canvases lie over the same picture, so the paper is renewed before
                        // each draw. A call that blends already must give the same pixels on a
                        // blending canvas, not blend twice.
                        picture.Fill(CColor(0xFF336699u));
                        BlitBlended(target, image, srcX, 0, 20, 2, x, 1);
                        ASSERT_EQ(picture.Pixels(), got) << call << " into a canvas";
                    }
                }
            }
        }
    }
}

// Blits on canvases
// --------------------------------------------------------------------------------

using qvtest::Cuts;
using qvtest::Fits;
using qvtest::Picture;
using i64 = std::int64_t;

// Which public function a call goes through.
enum class Form {
    // The order matters in two places: Describe uses the value as an index into its names, and the
    // random test casts numbers from 0 to 6 to this type. A new form needs a name there and a
    // larger divisor in that test.
    kBlit,
    kBlitBlended,
    kWholeBlit,
    kWholeBlitBlended,
    kTransformed,
    kScaled,
    kTinted
};

// One blit: its form, source rectangle, position, destination size and options (each form
// takes the ones it has).
struct BlitCall {
    Form form;
    // The whole-image forms and the tinted one ignore the source rectangle, and w and h are read
    // only by the transformed and the scaled form. Of the options the transformed form uses all,
    // the tinted form only the tint, and the others none, so unused fields are simply 0 or kPlain
    // in the tables.
    int sx, sy, sw, sh, x, y, w, h;
    CBlitOptions options;
};

std::string Describe(const BlitCall& c) {
    std::ostringstream out;
    // Indexed by the value of Form, so the names must stand in the order of its enumerators.
    const char* const names[] = {
        "Blit",       "BlitBlended", "Blit (whole)", "BlitBlended (whole)", "BlitTransformed",
        "BlitScaled", "BlitTinted"};
    out << names[static_cast<int>(c.form)] << "(image, src " << c.sx << ", " << c.sy << ", " << c.sw
        << ", " << c.sh << ", at " << c.x << ", " << c.y << ", size " << c.w << ", " << c.h
        << "; flips " << c.options.flipX << c.options.flipY << ", turns " << c.options.quarterTurns
        << ", tint " << Hex(c.options.tint) << ", blend " << c.options.blend << ")";
    return out.str();
}

// Draws the call at (x, y) into `target`, or with its global form into the screen when target is
// null.
void Draw(const BlitCall& c, const CImage& image, const CCanvas* target, int x, int y) {
    // The position comes from the parameters and not from c.x and c.y, so that Moved can draw the
    // same call elsewhere without changing it. Each case has the canvas form and the global form
    // side by side with the same arguments, which is what makes comparing the two meaningful.
    switch (c.form) {
        case Form::kBlit:
            target ? Blit(*target, image, c.sx, c.sy, c.sw, c.sh, x, y)
                   : Blit(image, c.sx, c.sy, c.sw, c.sh, x, y);
            break;
        case Form::kBlitBlended:
            target ? BlitBlended(*target, image, c.sx, c.sy, c.sw, c.sh, x, y)
                   : BlitBlended(image, c.sx, c.sy, c.sw, c.sh, x, y);
            break;
        case Form::kWholeBlit:
            target ? Blit(*target, image, x, y) : Blit(image, x, y);
            break;
        case Form::kWholeBlitBlended:
            target ? BlitBlended(*target, image, x, y) : BlitBlended(image, x, y);
            break;
        case Form::kTransformed:
            target
                ? BlitTransformed(*target, image, c.sx, c.sy, c.sw, c.sh, x, y, c.w, c.h, c.options)
                : BlitTransformed(image, c.sx, c.sy, c.sw, c.sh, x, y, c.w, c.h, c.options);
            break;
        case Form::kScaled:
            target ? BlitScaled(*target, image, c.sx, c.sy, c.sw, c.sh, x, y, c.w, c.h)
                   : BlitScaled(image, c.sx, c.sy, c.sw, c.sh, x, y, c.w, c.h);
            break;
        case Form::kTinted:
            target ? BlitTinted(*target, image, x, y, c.options.tint)
                   : BlitTinted(image, x, y, c.options.tint);
            break;
    }
}

// The call as BlitTransformed sees it: every form is one of its cases.
BlitCall AsTransformed(const BlitCall& c, const CImage& image) {
    BlitCall t{Form::kTransformed, c.sx, c.sy, c.sw, c.sh, c.x, c.y, c.sw, c.sh, CBlitOptions()};
    switch (c.form) {
        case Form::kBlit:
            break;
        case Form::kBlitBlended:
            t.options.blend = true;
            break;
        case Form::kWholeBlit:
        case Form::kWholeBlitBlended:
            t = {Form::kTransformed,
                 0,
                 0,
                 image.GetWidth(),
                 image.GetHeight(),
                 c.x,
                 c.y,
                 image.GetWidth(),
                 image.GetHeight(),
                 CBlitOptions()};
            t.options.blend = c.form == Form::kWholeBlitBlended;
            break;
        case Form::kTransformed:
            t = c;
            break;
        case Form::kScaled:
            t.w = c.w;
            t.h = c.h;
            break;
        case Form::kTinted:
            t = {Form::kTransformed,
                 0,
                 0,
                 image.GetWidth(),
                 image.GetHeight(),
                 c.x,
                 c.y,
                 image.GetWidth(),
                 image.GetHeight(),
                 CBlitOptions().Tinted(c.options.tint).Blended()};
            break;
    }
    return t;
}

// The call's pixels by the header's definition, into the whole of a picture whose pixels were
// `before`.
std::vector<CColor> Expected(const BlitCall& c, const CImage& image,
                             const std::vector<CColor>& before, int w, int h, bool blendCanvas) {
    // The reference is given the options and the canvas's own blending separately, because either
    // of them makes the call blend and both together must still blend only once.
    const BlitCall t = AsTransformed(c, image);
    return qvtest::ReferenceTransformedBlit(before, w, h, image, t.sx, t.sy, t.sw, t.sh, t.x, t.y,
                                            t.w, t.h, t.options, blendCanvas);
}

// The same call without blending of its own, and the same call blending of its own: in the same
// form where there is one.
BlitCall PlainOf(const BlitCall& c, const CImage& image) {
    // Switches to the form that stores its pixels. There is no storing counterpart of the tinted
    // form, so it becomes a transformed blit that keeps the tint, and clearing the flag below
    // stops it from blending. The flag has no effect on the forms that do not read options.
    BlitCall t = c;
    switch (c.form) {
        case Form::kBlitBlended:
            t.form = Form::kBlit;
            break;
        case Form::kWholeBlitBlended:
            t.form = Form::kWholeBlit;
            break;
        case Form::kTinted:
            t = AsTransformed(c, image);
            break;
        default:
            break;
    }
    t.options.blend = false;
    return t;
}
BlitCall BlendingOf(const BlitCall& c, const CImage& image) {
    // The counterpart of PlainOf: here the scaled form is the one without a match, so it becomes a
    // transformed blit of the same rectangles. The blended and tinted forms blend already and stay
    // as they are.
    BlitCall t = c;
    switch (c.form) {
        case Form::kBlit:
            t.form = Form::kBlitBlended;
            break;
        case Form::kWholeBlit:
            t.form = Form::kWholeBlitBlended;
            break;
        case Form::kScaled:
            t = AsTransformed(c, image);
            break;
        default:
            break;
    }
    t.options.blend = true;
    return t;
}

// The call drawn with every coordinate moved by (dx, dy), for the checks of canvas_reference.h.
qvtest::MovedDraw Moved(const BlitCall& c, const CImage& image) {
    // The call is captured by value, so the caller's may go away, but the image only by reference:
    // it has to outlive the returned function. The colour argument is ignored because a blit takes
    // its colours from the image.
    return [c, &image](const CCanvas& target, i64 dx, i64 dy, CColor) {
        // c.x + dx is computed in 64 bits, and only a sum that fits an int is cast back. For c.x =
        // INT_MAX and dx = 1 there is no such call, and false tells the checker that nothing was
        // drawn.
        if (!Fits(c.x + dx) || !Fits(c.y + dy)) {
            return false;
        }
        Draw(c, image, &target, static_cast<int>(c.x + dx), static_cast<int>(c.y + dy));
        return true;
    };
}

// On a blending canvas, the plain call blends each pixel it sets once: the same as the call
// blending of its own on a plain canvas, and as that call on a blending canvas. The pixels the
// plain call sets, and what it sets them to, are read from two pictures of different papers.
testing::AssertionResult BlitBlendsOnce(const BlitCall& c, const CImage& image) {
    constexpr int kW = 61;
    constexpr int kH = 37;
    // No colour can equal both papers, so a pixel that the plain call sets always shows in at
    // least one of the two pictures. Setting 0x00000000 leaves no trace on paper A but does on
    // paper B, and setting white is seen the other way round.
    constexpr CColor kPaperA(0x00000000u);
    constexpr CColor kPaperB(0xFFFFFFFFu);
    const BlitCall plain = PlainOf(c, image);
    const BlitCall blending = BlendingOf(c, image);
    // Three views: the whole picture, one cut that starts before its corner, and a cut made from
    // another cut. Blending once has to hold together with the clipping of each.
    const std::vector<Cuts> views = {{}, {{-9, -6, 25, 18}}, {{3, 2, 50, 30}, {5, 4, 20, 12}}};
    for (const Cuts& cuts : views) {
        Picture a(kW, kH, kW + 6, kPaperA);
        Picture b(kW, kH, kW + 6, kPaperB);
        const CCanvas intoA = qvtest::Cut(a.Canvas(), cuts).canvas;
        const CCanvas intoB = qvtest::Cut(b.Canvas(), cuts).canvas;
        Draw(plain, image, &intoA, plain.x, plain.y);
        Draw(plain, image, &intoB, plain.x, plain.y);
        Picture busy(kW, kH, kW + 6, CColor());
        busy.FillBusy();
        std::vector<CColor> want = busy.Pixels();
        const std::vector<CColor> setA = a.Pixels();
        const std::vector<CColor> setB = b.Pixels();
        for (size_t i = 0; i < want.size(); ++i) {
            if (setA[i] != kPaperA || setB[i] != kPaperB) {
                // Where paper A changed, its pixel is the colour set; otherwise it was set to
                // paper A's own colour, and picture B shows it. That colour is blended once over
                // the busy picture. Pixels seen as set in neither picture keep the busy colour, so
                // drawing too much is caught as well.
                want[i] = BlendColor(setA[i] != kPaperA ? setA[i] : setB[i], want[i]);
            }
        }
        // The three ways to ask for blending: by the canvas, by the call, or by both. Each starts
        // from a newly made busy picture and must reach the same wanted pixels; the last one would
        // fail if the two requests added up.
        struct Variant {
            const char* name;
            const BlitCall& call;
            bool blendedCanvas;
        };
        for (const Variant& v : {Variant{"plain call, blending canvas", plain, true},
                                 Variant{"blending call, plain canvas", blending, false},
                                 Variant{"blending call, blending canvas", blending, true}}) {
            Picture p(kW, kH, kW + 6, CColor());
            p.FillBusy();
            const CCanvas view = qvtest::Cut(p.Canvas(), cuts).canvas;
            const CCanvas target = v.blendedCanvas ? view.Blended() : view;
            Draw(v.call, image, &target, v.call.x, v.call.y);
            if (!p.GuardsIntact()) {
                return testing::AssertionFailure()
                       << v.name << " in " << qvtest::Describe(cuts) << ": wrote outside";
            }
            const testing::AssertionResult same = qvtest::SamePixels(p.Pixels(), want, kW);
            if (!same) {
                return testing::AssertionFailure()
                       << v.name << " in " << qvtest::Describe(cuts) << ": " << same.message();
            }
        }
    }
    return testing::AssertionSuccess();
}

// A 23 x 17 image of varied colours whose alphas are 0, 255 (in runs too) and between.
class CanvasBlitTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(image_.Create(23, 17));
        std::mt19937 random(1313);
        const Uint8 alphas[] = {0, 255, 1, 128, 254, 77, 255, 255, 255, 255, 0, 0, 0, 0, 200};
        for (int i = 0; i < image_.GetWidth() * image_.GetHeight(); ++i) {
            image_.GetPixels()[i] = CColor((static_cast<Uint32>(random()) & 0x00FFFFFFu) |
                                           Uint32{alphas[i % 15]} << 24);
        }
    }

    // The call into the whole of a busy 61 x 37 picture (plain or blending) against its
    // definition.
    testing::AssertionResult MatchesTheDefinition(const BlitCall& c) {
        for (bool blended : {false, true}) {
            // The row distance is 67 for a width of 61, so the last 6 places of each row are not
            // part of the picture and must not be drawn to.
            Picture p(61, 37, 67, CColor());
            p.FillBusy();
            const std::vector<CColor> before = p.Pixels();
            const CCanvas target = blended ? p.Canvas().Blended() : p.Canvas();
            Draw(c, image_, &target, c.x, c.y);
            if (!p.GuardsIntact()) {
                return testing::AssertionFailure() << Describe(c) << " wrote outside the canvas";
            }
            const testing::AssertionResult same =
                qvtest::SamePixels(p.Pixels(), Expected(c, image_, before, 61, 37, blended), 61);
            if (!same) {
                return testing::AssertionFailure()
                       << Describe(c) << (blended ? " on a blending canvas" : "") << ": "
                       << same.message();
            }
        }
        return testing::AssertionSuccess();
    }

    // The three promises of every operation on canvases, and the definition.
    testing::AssertionResult KeepsEveryPromise(const BlitCall& c) {
        // Runs four checks and returns the first failure: the pixels by definition, the global
        // form against the canvas form, the call in views with its position moved along, and
        // blending once. The definition comes first, so the later checks compare draws that are
        // already known to be right on a whole picture.
        testing::AssertionResult r = MatchesTheDefinition(c);
        if (!r) {
            return r;
        }
        // The null target makes Draw use the function without a canvas, which draws into the
        // screen.
        const auto global = [&](CColor) { Draw(c, image_, nullptr, c.x, c.y); };
        r = qvtest::SameAsGlobalForm(global, Moved(c, image_), 61, 37, CColor());
        if (!r) {
            return testing::AssertionFailure() << Describe(c) << ": " << r.message();
        }
        r = qvtest::SameInEveryView(Moved(c, image_), CColor());
        if (!r) {
            return testing::AssertionFailure() << Describe(c) << ": " << r.message();
        }
        r = BlitBlendsOnce(c, image_);
        if (!r) {
            return testing::AssertionFailure() << Describe(c) << ": " << r.message();
        }
        return testing::AssertionSuccess();
    }

    CImage image_;
};

constexpr CColor kWhite(0xFFFFFFFFu);

// Sets every option in one expression, which the tables below need. With no flips, no turns and
// the two default arguments the result equals a default CBlitOptions.
CBlitOptions Options(bool flipX, bool flipY, int turns, CColor tint = kWhite, bool blend = false) {
    CBlitOptions o;
    o.flipX = flipX;
    o.flipY = flipY;
    o.quarterTurns = turns;
    o.tint = tint;
    o.blend = blend;
    return o;
}

// Named calls: each form inside, across every edge, far off and at the ends of the int range.
struct NamedBlit {
    const char* name;
    BlitCall call;
};

void PrintTo(const NamedBlit& c, std::ostream* out) {
    *out << c.name << ": " << Describe(c.call);
}

// Runs each named call through all the checks of CanvasBlitTest, with a new image from SetUp for
// each.
class CanvasBlitCaseTest : public CanvasBlitTest, public testing::WithParamInterface<NamedBlit> {};

TEST_P(CanvasBlitCaseTest, KeepsEveryPromise) {
    EXPECT_TRUE(KeepsEveryPromise(GetParam().call));
}

const CBlitOptions kPlain;
// The two tints share their colours and differ in alpha. 0xC0 makes the whole image partly
// transparent, while 0xFF leaves each pixel's alpha as it is, so opaque pixels stay opaque and
// only their colours change.
const CColor kTint(0xC080FF40u);
const CColor kOpaqueTint(0xFF80FF40u);

// HugeRectangleBlended maps source column -1000000000 to -999999990 and row -5 to 3, so the image
// appears at (10, 8). HugeDestination stretches 23 columns over INT_MAX pixels, some 93 million
// for each, so the visible 61 x 37 area shows a single source pixel. HugeDestinationFromTheMinimum
// ends at INT_MIN + INT_MAX = -1, just short of the picture, and draws nothing. TurnedOnceBlended
// turns a 19 x 14 rectangle into 14 x 19, which is its unscaled size after the turn.
INSTANTIATE_TEST_SUITE_P(
    Blits, CanvasBlitCaseTest,
    testing::Values(
        NamedBlit{"Inside", {Form::kBlit, 0, 0, 23, 17, 5, 4, 0, 0, kPlain}},
        NamedBlit{"SubRectangleAcrossTheTopLeft",
                  {Form::kBlit, 3, 2, 15, 12, -6, -5, 0, 0, kPlain}},
        NamedBlit{"RectangleAroundTheImage",
                  {Form::kBlitBlended, -4, -3, 40, 30, 20, 10, 0, 0, kPlain}},
        NamedBlit{"AcrossTheBottomRight", {Form::kBlitBlended, 0, 0, 23, 17, 50, 30, 0, 0, kPlain}},
        NamedBlit{"WholeAcrossTheRight", {Form::kWholeBlit, 0, 0, 0, 0, 45, 3, 0, 0, kPlain}},
        NamedBlit{"WholeBlendedAcrossTheTop",
                  {Form::kWholeBlitBlended, 0, 0, 0, 0, 8, -9, 0, 0, kPlain}},
        NamedBlit{"FarOff", {Form::kBlit, 0, 0, 23, 17, -1000000, 5, 0, 0, kPlain}},
        NamedBlit{"MinimumCorner",
                  {Form::kBlitBlended, 0, 0, 23, 17, INT_MIN, INT_MIN, 0, 0, kPlain}},
        NamedBlit{"MaximumCorner", {Form::kBlit, 0, 0, 23, 17, INT_MAX, INT_MAX, 0, 0, kPlain}},
        NamedBlit{"HugeRectangleFromTheMinimum",
                  {Form::kBlit, INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MIN + 20, INT_MIN + 10, 0,
                   0, kPlain}},
        NamedBlit{
            "HugeRectangleBlended",
            {Form::kBlitBlended, -1000000000, -5, INT_MAX, INT_MAX, -999999990, 3, 0, 0, kPlain}},
        NamedBlit{"FlippedAcross",
                  {Form::kTransformed, 0, 0, 23, 17, -5, 25, 23, 17, Options(true, false, 0)}},
        NamedBlit{"TurnedOnceBlended",
                  {Form::kTransformed, 2, 1, 19, 14, 40, -3, 14, 19,
                   Options(false, true, 1, kWhite, true)}},
        NamedBlit{
            "TurnedBackTinted",
            {Form::kTransformed, 0, 0, 23, 17, 10, 5, 17, 23, Options(true, true, -1, kTint)}},
        NamedBlit{"ScaledUpAcrossTheLeft", {Form::kScaled, 0, 0, 23, 17, -20, 2, 69, 34, kPlain}},
        NamedBlit{"ScaledDownUneven", {Form::kScaled, 1, 1, 21, 15, 3, 4, 8, 11, kPlain}},
        NamedBlit{"ScaledFromBeyondTheImage",
                  {Form::kScaled, -5, -4, 33, 25, 0, 0, 61, 37, kPlain}},
        NamedBlit{"HugeDestination",
                  {Form::kTransformed, 0, 0, 23, 17, -100, -50, INT_MAX, INT_MAX,
                   Options(false, true, 2)}},
        NamedBlit{"HugeDestinationFromTheMinimum",
                  {Form::kTransformed, 0, 0, 23, 17, INT_MIN, INT_MIN, INT_MAX, INT_MAX,
                   Options(true, false, 3, kTint, true)}},
        NamedBlit{"HugeSourceIntoHugeDestination",
                  {Form::kTransformed, INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MIN, INT_MIN,
                   INT_MAX, INT_MAX, Options(false, false, 1)}},
        NamedBlit{
            "HugeSourceIntoASmallDestination",
            {Form::kScaled, -1000000000, -1000000000, INT_MAX, INT_MAX, 0, 0, 61, 37, kPlain}},
        NamedBlit{"EndingAtTheMaximum",
                  {Form::kTransformed, 0, 0, 23, 17, INT_MAX - 30, INT_MAX - 20, 40, 40,
                   Options(true, true, 0)}},
        NamedBlit{"Tinted",
                  {Form::kTinted, 0, 0, 0, 0, 30, 20, 0, 0, Options(false, false, 0, kTint)}},
        NamedBlit{"TintedOpaque",
                  {Form::kTinted, 0, 0, 0, 0, 17, 9, 0, 0, Options(false, false, 0, kOpaqueTint)}},
        NamedBlit{"TintedOpaqueFlipped",
                  {Form::kTransformed, 0, 0, 23, 17, 3, 2, 23, 17,
                   Options(true, false, 0, kOpaqueTint, true)}},
        NamedBlit{"TintedOpaqueScaled",
                  {Form::kTransformed, 0, 0, 23, 17, 3, 2, 46, 17,
                   Options(false, false, 0, kOpaqueTint, true)}},
        NamedBlit{"TintedFarOff",
                  {Form::kTinted, 0, 0, 0, 0, INT_MIN, 20, 0, 0, Options(false, false, 0, kTint)}},
        NamedBlit{"EmptySource",
                  {Form::kTransformed, 0, 0, 0, 17, 5, 5, 20, 20, Options(true, false, 1)}},
        NamedBlit{"NegativeDestination",
                  {Form::kTransformed, 0, 0, 23, 17, 5, 5, -20, INT_MIN, Options(true, false, 1)}},
        NamedBlit{"SourceMissingTheImage", {Form::kScaled, 23, 0, 5, 5, 5, 5, 20, 20, kPlain}}),
    [](const testing::TestParamInfo<NamedBlit>& info) { return std::string(info.param.name); });

// Random calls of every form, sizes and positions mostly near the picture, some far off.
TEST_F(CanvasBlitTest, RandomCallsKeepEveryPromise) {
    std::mt19937 random(777);
    const int far[] = {INT_MIN, INT_MIN + 1, -1000000, INT_MAX - 40, INT_MAX};
    // One draw in twelve gives an extreme position or start, and the others stay near the image
    // and the picture, so most calls draw something while some test the arithmetic at the ends of
    // the range.
    const auto coordinate = [&](int low, int high) {
        if (random() % 12 == 0) {
            return far[random() % 5];
        }
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    const auto size = [&](int high) {
        const unsigned pick = random() % 16;
        // One size in sixteen is INT_MAX and one in sixteen is -1, 0 or 1. The cast to int comes
        // before the subtraction, since 0 - 1 in an unsigned type would wrap to a huge number.
        return pick == 0   ? INT_MAX
               : pick == 1 ? static_cast<int>(random() % 3) - 1
                           : std::uniform_int_distribution<int>(1, high)(random);
    };
    for (int n = 0; n < 240; ++n) {
        // Values in braces are evaluated from left to right, so the order in which the generator
        // is asked is fixed. The 7 is the number of forms.
        BlitCall c{static_cast<Form>(random() % 7),
                   coordinate(-6, 25),
                   coordinate(-6, 20),
                   size(30),
                   size(24),
                   coordinate(-30, 65),
                   coordinate(-25, 40),
                   size(80),
                   size(60),
                   CBlitOptions()};
        // The turns run from -4 to 4, so negative and full turns occur too. Two calls in three
        // keep the white tint, which changes nothing.
        c.options = Options(
            random() % 2 == 1, random() % 2 == 1, static_cast<int>(random() % 9) - 4,
            random() % 3 == 0 ? CColor(static_cast<Uint32>(random())) : kWhite, random() % 2 == 1);
        ASSERT_TRUE(KeepsEveryPromise(c)) << "call " << n;
    }
}

// Transformed blits -------------------------------------------------------------------------------

// Every flip and quarter turn at sizes that scale up and down, by integer factors and others,
// at every kind of position: each against its definition.
TEST_F(CanvasBlitTest, EveryFlipAndTurnAtEveryScaleMatchesTheDefinition) {
    struct Scale {
        int sx, sy, sw, sh, w, h;
    };
    // The destination size is given for the unturned picture. In the fourth row 7 x 5 source
    // pixels become 21 x 35, three times across and seven times down, so a mix-up of the two
    // factors shows.
    const Scale scales[] = {
        {0, 0, 23, 17, 23, 17},    // one to one
        {0, 0, 23, 17, 46, 34},    // twice
        {4, 3, 7, 5, 21, 15},      // three times, a rectangle of the image
        {4, 3, 7, 5, 21, 35},      // three times and seven times
        {0, 0, 23, 17, 11, 8},     // about half
        {0, 0, 22, 16, 11, 4},     // half and a quarter, exactly
        {0, 0, 23, 17, 31, 29},    // up, not by an integer
        {1, 2, 19, 13, 13, 9},     // down, not by an integer
        {0, 0, 23, 17, 1, 1},      // to one pixel
        {5, 5, 1, 1, 9, 13},       // from one pixel
        {-3, -2, 29, 21, 40, 30},  // a rectangle reaching past the image on every side
    };
    const int positions[][2] = {{5, 4}, {-7, -3}, {40, 25}, {-30, 20}, {55, -20}};
    for (const Scale& sc : scales) {
        for (const auto& at : positions) {
            for (int turns = -1; turns <= 4; ++turns) {
                for (int flips = 0; flips < 4; ++flips) {
                    // The remainder of a negative number is negative in C++: -1 % 2 is -1, and
                    // adding 2 before the second remainder makes it 1. A plain comparison of turns
                    // % 2 with 1 would take -1 for an even turn.
                    const bool odd = (turns % 2 + 2) % 2 == 1;
                    BlitCall c{Form::kTransformed,
                               sc.sx,
                               sc.sy,
                               sc.sw,
                               sc.sh,
                               at[0],
                               at[1],
                               odd ? sc.h : sc.w,
                               odd ? sc.w : sc.h,
                               Options(flips & 1, flips & 2, turns)};
                    ASSERT_TRUE(MatchesTheDefinition(c));
                    // For odd turns this exchanges width and height, so the factors along the
                    // image's axes change. For even turns the size stays the same and the second
                    // check differs only by the tint.
                    c.w = sc.w;  // the turned picture stretched to the unturned size
                    c.h = sc.h;
                    c.options.tint = kTint;
                    ASSERT_TRUE(MatchesTheDefinition(c));
                }
            }
        }
    }
}

// Blits wider than the pieces a transformed blit is drawn in (a few hundred columns), each kind of
// row: as stored, reversed, gathered, spread by scaling up, thinned by scaling down, down a
// column after a turn; plain, tinted and blended, across the picture's left edge and inside.
TEST(WideBlitTest, RowsLongerThanAPieceMatchTheDefinition) {
    std::mt19937 random(515);
    CImage wide;
    CImage tall;
    ASSERT_TRUE(wide.Create(530, 7));
    ASSERT_TRUE(tall.Create(7, 530));
    for (int i = 0; i < 530 * 7; ++i) {
        const Uint32 alpha = i % 9 < 4 ? 255u : static_cast<Uint32>(random()) >> 24;
        wide.GetPixels()[i] = CColor((static_cast<Uint32>(random()) & 0x00FFFFFFu) | alpha << 24);
        tall.GetPixels()[i] = wide.GetPixels()[i];
    }
    struct Case {
        const CImage& image;
        int w, h;
        CBlitOptions options;
    };
    const Case cases[] = {
        {wide, 530, 7, Options(true, false, 0)},
        {wide, 530, 7, Options(false, true, 0)},
        {wide, 530, 7, Options(false, false, 0, kTint)},
        {wide, 530, 13, Options(false, true, 0)},
        {wide, 600, 7, Options(false, false, 0)},
        {wide, 1060, 13, Options(true, false, 0)},
        {wide, 300, 5, Options(false, false, 0)},
        {wide, 177, 7, Options(true, true, 2)},
        {tall, 530, 7, Options(false, false, 1)},
        {tall, 600, 7, Options(false, true, 3)},
        {wide, 600, 11, Options(false, false, 0, kTint)},
        {wide, 530, 7, Options(true, false, 0, kTint)},
    };
    for (const Case& c : cases) {
        for (int x : {-100, 0, 50}) {
            for (bool blendCanvas : {false, true}) {
                for (bool blend : {false, true}) {
                    CBlitOptions o = c.options;
                    o.blend = blend;
                    Picture p(613, 13, 620, CColor());
                    p.FillBusy();
                    const std::vector<CColor> before = p.Pixels();
                    const CCanvas target = blendCanvas ? p.Canvas().Blended() : p.Canvas();
                    BlitTransformed(target, c.image, x, 1, c.w, c.h, o);
                    ASSERT_TRUE(p.GuardsIntact());
                    const std::vector<CColor> want = qvtest::ReferenceTransformedBlit(
                        before, 613, 13, c.image, 0, 0, c.image.GetWidth(), c.image.GetHeight(), x,
                        1, c.w, c.h, o, blendCanvas);
                    ASSERT_TRUE(qvtest::SamePixels(p.Pixels(), want, 613))
                        << c.image.GetWidth() << " x " << c.image.GetHeight() << " into " << c.w
                        << " x " << c.h << " at x " << x << ", flips " << o.flipX << o.flipY
                        << ", turns " << o.quarterTurns << ", tint " << Hex(o.tint) << ", blend "
                        << blend << (blendCanvas ? ", blending canvas" : "");
                }
            }
        }
    }
}

// The promises the header spells out, checked directly rather than through the formula: a factor
// k gives each pixel a k x k block, shrinking by k takes every k-th pixel from the one at k / 2,
// and the quarter turns and flips put the image's corners where they belong.
TEST_F(CanvasBlitTest, IntegerFactorsGiveBlocksAndShrinkingTakesEveryKthPixel) {
    for (int k = 1; k <= 5; ++k) {
        Picture p(23 * k, 17 * k, 23 * k + 3, CColor());
        BlitScaled(p.Canvas(), image_, 0, 0, 23 * k, 17 * k);
        for (int y = 0; y < 17 * k; ++y) {
            for (int x = 0; x < 23 * k; ++x) {
                // Integer division names the block: with k = 3 the columns 6, 7 and 8 all show
                // image column 2.
                ASSERT_EQ(p.At(x, y), image_.GetPixel(x / k, y / k))
                    << "factor " << k << " at (" << x << ", " << y << ")";
            }
        }
        Picture small(23 / k, 17 / k, 23 / k + 3, CColor());
        // The source is trimmed to a multiple of k so that the factor is exact. For k = 3 that is
        // 23 / 3 * 3 = 21 columns into 7, and target column 2 shows source column 2 * 3 + 1 = 7,
        // the middle of its block. Without the trimming 23 columns into 7 would not pick every
        // third one.
        BlitScaled(small.Canvas(), image_, 0, 0, 23 / k * k, 17 / k * k, 0, 0, 23 / k, 17 / k);
        for (int y = 0; y < 17 / k; ++y) {
            for (int x = 0; x < 23 / k; ++x) {
                ASSERT_EQ(small.At(x, y), image_.GetPixel(x * k + k / 2, y * k + k / 2))
                    << "shrunk by " << k << " at (" << x << ", " << y << ")";
            }
        }
    }
}

TEST_F(CanvasBlitTest, TurnsAndFlipsPutTheCornersWhereTheyBelong) {
    const int w = image_.GetWidth() - 1;
    const int h = image_.GetHeight() - 1;
    const CColor topLeft = image_.GetPixel(0, 0);
    const CColor topRight = image_.GetPixel(w, 0);
    const CColor bottomLeft = image_.GetPixel(0, h);
    struct Case {
        const char* name;
        CBlitOptions options;
        int topLeftAt[2], topRightAt[2], bottomLeftAt[2];  // in the drawn picture
    };
    const Case cases[] = {
        {"plain", Options(false, false, 0), {0, 0}, {w, 0}, {0, h}},
        {"flipped left to right", Options(true, false, 0), {w, 0}, {0, 0}, {w, h}},
        {"flipped top to bottom", Options(false, true, 0), {0, h}, {w, h}, {0, 0}},
        {"a quarter turn clockwise", Options(false, false, 1), {h, 0}, {h, w}, {0, 0}},
        {"a half turn", Options(false, false, 2), {w, h}, {0, h}, {w, 0}},
        {"a quarter turn back", Options(false, false, 3), {0, w}, {0, 0}, {h, w}},
        {"flipped, then a quarter turn", Options(true, false, 1), {h, w}, {h, 0}, {0, w}},
        {"-1 turns as 3", Options(false, false, -1), {0, w}, {0, 0}, {h, w}},
        {"5 turns as 1", Options(false, false, 5), {h, 0}, {h, w}, {0, 0}},
    };
    for (const Case& c : cases) {
        Picture p(30, 30, 31, CColor());
        BlitTransformed(p.Canvas(), image_, 0, 0, c.options);
        EXPECT_EQ(p.At(c.topLeftAt[0], c.topLeftAt[1]), topLeft) << c.name;
        EXPECT_EQ(p.At(c.topRightAt[0], c.topRightAt[1]), topRight) << c.name;
        EXPECT_EQ(p.At(c.bottomLeftAt[0], c.bottomLeftAt[1]), bottomLeft) << c.name;
    }
}

// Every source value with every tint value, in each channel position, alpha included, against
// the formula; lengths that leave pieces of one to three pixels as well as groups of four.
TEST(BlitTintTest, EveryChannelPairMatchesTheFormula) {
    // 256 pixels are 64 groups of four with nothing left; 259 leave three over. The extra pixels
    // repeat the values 0 to 2, since v is taken modulo 256.
    for (int length : {256, 259}) {
        CImage image;
        ASSERT_TRUE(image.Create(length, 1));
        for (int s = 0; s < length; ++s) {
            const int v = s % 256;
            // Each channel is s combined with a different constant, and the tint's channels are
            // built likewise from t. Over the two loops each channel therefore meets every pair of
            // source and tint values, but no two channels have the same pair order.
            image.SetPixel(s, 0,
                           CColor(static_cast<Uint8>(v), static_cast<Uint8>(255 - v),
                                  static_cast<Uint8>(v ^ 0x5A), static_cast<Uint8>(v ^ 0xA5)));
        }
        Picture p(length, 1, length + 1, CColor());
        for (int t = 0; t < 256; ++t) {
            const CColor tint(static_cast<Uint8>(t ^ 0x33), static_cast<Uint8>(t),
                              static_cast<Uint8>(255 - t), static_cast<Uint8>(t ^ 0xCC));
            // The tint alone does not turn blending on, so the tinted pixels are stored as they
            // are and can be read back without a destination mixed in.
            BlitTransformed(p.Canvas(), image, 0, 0, CBlitOptions().Tinted(tint));
            for (int s = 0; s < length; ++s) {
                const CColor src = image.GetPixel(s, 0);
                const CColor got = p.At(s, 0);
                const CColor want(static_cast<Uint8>(qvtest::TintChannel(src.r, tint.r)),
                                  static_cast<Uint8>(qvtest::TintChannel(src.g, tint.g)),
                                  static_cast<Uint8>(qvtest::TintChannel(src.b, tint.b)),
                                  static_cast<Uint8>(qvtest::TintChannel(src.a, tint.a)));
                ASSERT_EQ(got, want) << Hex(src) << " tinted by " << Hex(tint) << " gave "
                                     << Hex(got) << " expected " << Hex(want);
            }
            // Blended over a destination of its own at every pixel.
            for (int s = 0; s < length; ++s) {
                // Overwrites the result of the plain draw with colours that depend on both s and
                // t, so that the blended draw below has a varied destination. The products wrap
                // modulo 2 to the 32nd.
                p.At(s, 0) = CColor(static_cast<Uint32>(s) * 0x01030507u +
                                    static_cast<Uint32>(t) * 0x0B0D1113u);
            }
            const std::vector<CColor> before = p.Pixels();
            BlitTinted(p.Canvas(), image, 0, 0, tint);
            for (int s = 0; s < length; ++s) {
                const CColor src = image.GetPixel(s, 0);
                // The tint is applied to the source first, its alpha included, and the tinted
                // colour is then blended with the alpha that results. Blending first and tinting
                // after would also colour the destination.
                const CColor want = ReferenceBlend(qvtest::ReferenceTint(src, tint), before[s]);
                ASSERT_EQ(p.At(s, 0), want)
                    << Hex(src) << " tinted by " << Hex(tint) << " over " << Hex(before[s])
                    << " gave " << Hex(p.At(s, 0)) << " expected " << Hex(want);
            }
        }
    }
}

// The tinted blend for every source channel value and alpha over destination values from 0 to 255
// in steps of 5: the tint 0xFEFFFFFF keeps the colours and takes every alpha below 255 to one of
// its own.
TEST(BlitTintTest, TintedBlendOfEverySourceAlphaAndDestination) {
    CImage image;
    ASSERT_TRUE(image.Create(256, 256));
    for (int a = 0; a < 256; ++a) {
        for (int s = 0; s < 256; ++s) {
            // The source value is the column and the alpha is the row, so one blit covers all
            // 65,536 pairs of the two.
            image.SetPixel(s, a, Source(s, a));
        }
    }
    const CColor tint(0xFEFFFFFFu);
    Picture p(256, 256, 260, CColor());
    // 52 destinations, 0 to 255 with both ends included. The picture is filled anew each time,
    // because blending over the previous result would no longer have one known destination.
    for (int d = 0; d < 256; d += 5) {
        const CColor dst = Destination(d, d ^ 0x77);
        p.Fill(dst);
        BlitTinted(p.Canvas(), image, 0, 0, tint);
        for (int a = 0; a < 256; ++a) {
            for (int s = 0; s < 256; ++s) {
                const CColor src = image.GetPixel(s, a);
                const CColor want = ReferenceBlend(qvtest::ReferenceTint(src, tint), dst);
                if (p.At(s, a) != want) {
                    FAIL() << Hex(src) << " tinted by " << Hex(tint) << " over " << Hex(dst)
                           << " gave " << Hex(p.At(s, a)) << " expected " << Hex(want);
                }
            }
        }
    }
}

TEST(BlitTintTest, ExtremesOfTheTint) {
    CImage image = Numbered(9, 4, 11);
    const std::vector<CColor> pixels(image.GetPixels(), image.GetPixels() + 36);
    Picture p(9, 4, 10, CColor());
    BlitTransformed(p.Canvas(), image, 0, 0, CBlitOptions().Tinted(kWhite));
    EXPECT_EQ(p.Pixels(), pixels) << "a white opaque tint is the identity";
    BlitTransformed(p.Canvas(), image, 0, 0, CBlitOptions().Tinted(CColor(0u)));
    EXPECT_EQ(p.Pixels(), std::vector<CColor>(36, CColor(0u))) << "a transparent black tint";
    BlitTransformed(p.Canvas(), image, 0, 0, CBlitOptions().Tinted(CColor(0x00FFFFFFu)));
    for (size_t i = 0; i < pixels.size(); ++i) {
        EXPECT_EQ(p.Pixels()[i], CColor(pixels[i].argb & 0x00FFFFFFu)) << "alpha 0: pixel " << i;
    }
    p.Fill(CColor(0xFF102030u));
    BlitTinted(p.Canvas(), image, 0, 0, CColor(0x00FFFFFFu));  // blended at alpha 0: nothing
    EXPECT_EQ(p.Pixels(), std::vector<CColor>(36, CColor(0xFF102030u)));
}

TEST(BlitOptionsTest, TheShortFormsSetWhatTheySay) {
    const CBlitOptions o;
    EXPECT_FALSE(o.flipX);
    EXPECT_FALSE(o.flipY);
    EXPECT_EQ(o.quarterTurns, 0);
    EXPECT_EQ(o.tint, kWhite);
    EXPECT_FALSE(o.blend);
    // Flipped toggles instead of setting: flipX goes to true and back to false, flipY stays false
    // and then becomes true. The short forms can be called on a const object and return a new one,
    // so o keeps its defaults for the lines that follow.
    const CBlitOptions f = o.Flipped(true, false).Flipped(true, true);
    EXPECT_FALSE(f.flipX);  // toggled twice
    EXPECT_TRUE(f.flipY);
    // Only the remainder by 4 is compared, so the sum may be stored reduced or not: 3 + 2 = 5
    // turns are one turn.
    EXPECT_EQ(o.Turned(3).Turned(2).quarterTurns % 4, 1);
    // INT_MIN is a multiple of 4 and INT_MAX leaves 3, so together they make 3 quarter turns.
    // Adding 4 before the second remainder brings a negative stored value, such as -1, to the same
    // 3.
    EXPECT_EQ((o.Turned(INT_MIN).Turned(INT_MAX).quarterTurns % 4 + 4) % 4, 3);
    EXPECT_EQ(o.Tinted(kTint).tint, kTint);
    EXPECT_TRUE(o.Blended().blend);
}

// An image drawn into its own pixels -------------------------------------------------------------

// Each call drawn into a view of an image's own pixels equals the call drawn from a copy of the
// image taken before it: for plain and blended blits in every direction of overlap, and for every
// transformed form.
class OwnCanvasTest : public CanvasBlitTest {
protected:
    // The call into `view` of the image's own pixels, `pitch` apart in the canvas's memory
    // (the image's width for image.Canvas()), against the call from a copy.
    testing::AssertionResult DrawnFromACopy(const BlitCall& c, CCanvas (*view)(CImage&)) {
        CImage copy;
        if (!copy.CopyFrom(image_)) {
            return testing::AssertionFailure() << "no copy";
        }
        CImage expected;
        if (!expected.CopyFrom(image_)) {
            return testing::AssertionFailure() << "no copy";
        }
        const CCanvas intoExpected = view(expected);
        Draw(c, copy, &intoExpected, c.x, c.y);
        const CCanvas intoItself = view(image_);
        Draw(c, image_, &intoItself, c.x, c.y);
        const std::vector<CColor> want(expected.GetPixels(), expected.GetPixels() + 23 * 17);
        const std::vector<CColor> got(image_.GetPixels(), image_.GetPixels() + 23 * 17);
        const testing::AssertionResult same = qvtest::SamePixels(got, want, 23);
        if (!same) {
            return testing::AssertionFailure() << Describe(c) << ": " << same.message();
        }
        return testing::AssertionSuccess();
    }
};

CCanvas Whole(CImage& image) {
    return image.Canvas();
}
CCanvas Inner(CImage& image) {
    return image.Canvas().Sub(2, 1, 18, 14);
}
CCanvas Blending(CImage& image) {
    return image.Canvas().Blended();
}
// Rows 13 pixels apart over the same memory: not the image's own row length.
CCanvas OtherPitch(CImage& image) {
    return CCanvas(image.GetPixels() + 3, 11, 25, 13);
}

TEST_F(OwnCanvasTest, PlainBlitsInEveryDirectionOfOverlap) {
    // The function names turn into pointers of one type, so a loop can go through the four ways to
    // view the same memory.
    for (auto view : {Whole, Inner, Blending, OtherPitch}) {
        for (Form form : {Form::kBlit, Form::kBlitBlended}) {
            // The offsets cover all directions, including no movement at all. With dy = 1 source
            // row 3 lands on row 4, so copying from the top down would overwrite row 4 before it
            // is read; with dy = -1 the same happens to a copy that starts at the bottom. Sideways
            // movement does this within a single row.
            for (int dy = -3; dy <= 3; ++dy) {
                for (int dx = -3; dx <= 3; ++dx) {
                    const BlitCall c{form, 2, 3, 17, 12, 2 + dx, 3 + dy, 0, 0, kPlain};
                    ASSERT_TRUE(DrawnFromACopy(c, view));
                    const BlitCall whole{Form::kWholeBlit, 0, 0, 0, 0, dx * 5, dy, 0, 0, kPlain};
                    ASSERT_TRUE(DrawnFromACopy(whole, view));
                }
            }
        }
    }
}

TEST_F(OwnCanvasTest, TransformedBlitsReadTheImageAsItWas) {
    const CBlitOptions options[] = {
        Options(true, false, 0),         Options(false, true, 0),
        Options(true, true, 1),          Options(false, false, 3),
        Options(false, false, 0, kTint), Options(false, true, 2, kTint, true)};
    for (auto view : {Whole, Inner, Blending, OtherPitch}) {
        for (const CBlitOptions& o : options) {
            for (int d = -2; d <= 2; ++d) {
                ASSERT_TRUE(
                    DrawnFromACopy({Form::kTransformed, 0, 0, 23, 17, d, d, 23, 17, o}, view));
                ASSERT_TRUE(
                    DrawnFromACopy({Form::kTransformed, 3, 2, 12, 10, d + 4, 1, 10, 12, o}, view));
                ASSERT_TRUE(
                    DrawnFromACopy({Form::kScaled, 0, 0, 23, 17, d, 0, 46, 34, kPlain}, view));
                ASSERT_TRUE(
                    DrawnFromACopy({Form::kScaled, 0, 0, 23, 17, 5, d + 3, 9, 7, kPlain}, view));
            }
        }
    }
}

// Rows wider than the piece the in-place blend copies at a time (256 pixels): a blended blit of
// an image into its own canvas, shifted along its rows either way, equals the same blit from a
// copy, whichever order the pieces of a row are taken in.
TEST(OwnCanvasWideTest, BlendedBlitsShiftedAlongWideRowsEqualTheBlitFromACopy) {
    const struct {
        const char* name;
        int width, dx, dy;
    } cases[] = {
        {"RightByOne", 600, 1, 0},           {"RightByAPiece", 600, 256, 0},
        {"RightAndDown", 600, 3, 1},         {"LeftByOne", 600, -1, 0},
        {"LeftAndUp", 600, -5, -1},          {"RightJustOverAPiece", 257, 1, 0},
        {"RightOverTwoPieces", 700, 300, 0},
    };
    for (const auto& c : cases) {
        CImage image;
        ASSERT_TRUE(image.Create(c.width, 3));
        std::mt19937 random(static_cast<unsigned>(c.width + c.dx));
        const Uint8 alphas[] = {0, 255, 1, 128, 254, 77, 200};
        for (int i = 0; i < c.width * 3; ++i) {
            image.GetPixels()[i] =
                CColor((static_cast<Uint32>(random()) & 0x00FFFFFFu) | Uint32{alphas[i % 7]} << 24);
        }
        CImage copy;
        ASSERT_TRUE(copy.CopyFrom(image));
        CImage expected;
        ASSERT_TRUE(expected.CopyFrom(image));
        BlitBlended(expected.Canvas(), copy, c.dx, c.dy);
        BlitBlended(image.Canvas(), image, c.dx, c.dy);
        const std::vector<CColor> want(expected.GetPixels(), expected.GetPixels() + c.width * 3);
        const std::vector<CColor> got(image.GetPixels(), image.GetPixels() + c.width * 3);
        EXPECT_TRUE(qvtest::SamePixels(got, want, c.width)) << c.name;
        // The same through a blending canvas with the plain form.
        ASSERT_TRUE(image.CopyFrom(copy));
        Blit(image.Canvas().Blended(), image, c.dx, c.dy);
        const std::vector<CColor> again(image.GetPixels(), image.GetPixels() + c.width * 3);
        EXPECT_TRUE(qvtest::SamePixels(again, want, c.width)) << c.name << " on a blending canvas";
    }
}

#if !defined(_WIN32) && !defined(QUORVEL_SANITIZED)
// A transformed blit of an image into itself for which no copy can be had draws nothing.
TEST(OwnCanvasMemoryTest, WithoutMemoryForTheCopyNothingIsDrawn) {
    const qvtest::Exit exit = qvtest::RunInChild([] {
        CImage image = Numbered(4096, 4096, 12);  // 64 MiB
        CImage before;
        if (!before.CopyFrom(image)) {
            std::printf("no copy\n");
            return;
        }
        LimitMemoryToMore(rlim_t{16} << 20);
        BlitTransformed(image.Canvas(), image, 0, 0, CBlitOptions().Flipped(true, false));
        BlitTransformed(image.Canvas(), image, 0, 0, 4096, 4096, 0, 0, 4096, 4096,
                        CBlitOptions().Turned(1));
        std::printf("%d\n", std::memcmp(image.GetPixels(), before.GetPixels(),
                                        sizeof(CColor) * 4096 * 4096) == 0);
    });
    ASSERT_TRUE(exit.exited) << exit.err;
    EXPECT_EQ(exit.status, 0) << exit.err;
    EXPECT_EQ(exit.out, "1\n");
}
#endif

}  // namespace
