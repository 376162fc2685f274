#include "image.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "media_reference.h"
#include "screen.h"
#include "shape_reference.h"

namespace {

using qvtest::Canvas;
using qvtest::Hex;
using qvtest::ReferenceBlend;
using qvtest::ReferenceBlit;

// Images ------------------------------------------------------------------------------------------

TEST(ImageTest, StartsEmpty) {
    const CImage image;
    EXPECT_EQ(image.width, 0);
    EXPECT_EQ(image.height, 0);
    EXPECT_EQ(image.pixels, nullptr);
}

TEST(ImageTest, CreateGivesTransparentBlackPixelsOfTheSizeAsked) {
    for (auto [w, h] :
         {std::pair{1, 1}, {3, 5}, {7, 1}, {1, 9}, {CImage::kMaxSide, 1}, {1, CImage::kMaxSide}}) {
        CImage image;
        ASSERT_TRUE(image.Create(w, h)) << w << " x " << h;
        EXPECT_EQ(image.width, w);
        EXPECT_EQ(image.height, h);
        ASSERT_NE(image.pixels, nullptr);
        for (int i = 0; i < w * h; ++i) {
            ASSERT_EQ(image.pixels[i], CColor(0u)) << w << " x " << h << " pixel " << i;
        }
        image.Destroy();
    }
}

TEST(ImageTest, CreateReplacesThePixelsAnImageHad) {
    CImage image;
    ASSERT_TRUE(image.Create(4, 4));
    image.Clear(CColor(0xFFFFFFFFu));
    ASSERT_TRUE(image.Create(2, 3));
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 3);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(image.pixels[i], CColor(0u));
    }
    image.Destroy();
}

TEST(ImageTest, RefusedSizesLeaveTheImageAsItWas) {
    CImage image;
    ASSERT_TRUE(image.Create(2, 2));
    image.SetPixel(1, 1, CColor(0x12345678u));
    CColor* const pixels = image.pixels;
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
        EXPECT_EQ(image.width, 2);
        EXPECT_EQ(image.height, 2);
        EXPECT_EQ(image.pixels, pixels);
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
    EXPECT_EQ(image.width, 0);
    EXPECT_EQ(image.height, 0);
    EXPECT_EQ(image.pixels, nullptr);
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

// The blend -------------------------------------------------------------------------------------

// The colours the blend tests mix, from one channel value each: every channel a different
// function of it, so that a channel taken from the wrong place shows.
CColor Source(int s, int alpha) {
    return CColor(static_cast<Uint8>(s), static_cast<Uint8>(255 - s), static_cast<Uint8>(s ^ 0x5A),
                  static_cast<Uint8>(alpha));
}
CColor Destination(int d, int alpha) {
    return CColor(static_cast<Uint8>(d), static_cast<Uint8>(d ^ 0xC3), static_cast<Uint8>(255 - d),
                  static_cast<Uint8>(alpha));
}

TEST(BlendTest, AlphaZeroLeavesTheDestination) {
    for (int s = 0; s < 256; ++s) {
        for (int d = 0; d < 256; ++d) {
            const CColor src = Source(s, 0);
            const CColor dst = Destination(d, d ^ 0x77);
            ASSERT_EQ(BlendColor(src, dst), dst) << Hex(src) << " over " << Hex(dst);
        }
    }
}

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
    static constexpr int kW = 13;
    static constexpr int kH = 9;

    void SetUp() override {
        ASSERT_TRUE(image_.Create(6, 5));
        std::mt19937 random(99);
        const Uint8 alphas[] = {0, 255, 1, 128, 254, 77};
        for (int i = 0; i < image_.width * image_.height; ++i) {
            image_.pixels[i] =
                CColor((static_cast<Uint32>(random()) & 0x00FFFFFFu) | Uint32{alphas[i % 6]} << 24);
        }
    }
    void TearDown() override { image_.Destroy(); }

    static void Paint(Canvas& canvas, unsigned seed) {
        std::mt19937 random(seed);
        for (int i = 0; i < canvas.Width() * canvas.Height(); ++i) {
            screen.pixels[i] = CColor(static_cast<Uint32>(random()));
        }
    }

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
        const std::vector<CColor> before = canvas.Actual();
        if (blend) {
            BlitBlended(image_, sx, sy, sw, sh, x, y);
        } else {
            Blit(image_, sx, sy, sw, sh, x, y);
        }
        if (!canvas.GuardsIntact()) {
            return testing::AssertionFailure()
                   << Call(blend, sx, sy, sw, sh, x, y) << " wrote outside the buffer";
        }
        const std::vector<CColor> want =
            ReferenceBlit(before, kW, kH, image_, sx, sy, sw, sh, x, y, blend);
        const std::vector<CColor> got = canvas.Actual();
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

void PrintTo(const BlitCase& c, std::ostream* out) {
    *out << c.name;
}

class BlitCaseTest : public BlitTest,
                     public testing::WithParamInterface<std::tuple<BlitCase, bool>> {};

TEST_P(BlitCaseTest, MatchesTheReference) {
    const auto& [c, blend] = GetParam();
    EXPECT_TRUE(Check(blend, c.sx, c.sy, c.sw, c.sh, c.x, c.y));
}

constexpr int kMin = INT_MIN;
constexpr int kMax = INT_MAX;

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
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "Blended" : "Copied");
    });

TEST_F(BlitTest, EveryPositionAroundTheBufferForTheImageAndASubRectangle) {
    for (bool blend : {false, true}) {
        for (int y = -6; y <= kH + 1; ++y) {
            for (int x = -7; x <= kW + 1; ++x) {
                ASSERT_TRUE(Check(blend, 0, 0, image_.width, image_.height, x, y));
                ASSERT_TRUE(Check(blend, 1, 1, 4, 3, x, y));
                ASSERT_TRUE(Check(blend, -1, -1, 8, 7, x, y));
            }
        }
    }
}

TEST_F(BlitTest, RandomRectanglesAndPositions) {
    std::mt19937 random(4242);
    std::uniform_int_distribution<int> start(-9, 9);
    std::uniform_int_distribution<int> size(-2, 12);
    std::uniform_int_distribution<int> x(-10, kW + 2);
    std::uniform_int_distribution<int> y(-10, kH + 2);
    for (int i = 0; i < 3000; ++i) {
        const int sx = start(random), sy = start(random), sw = size(random), sh = size(random);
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
            EXPECT_EQ(canvas.Actual(), ReferenceBlit(before, kW, kH, image_, 0, 0, image_.width,
                                                     image_.height, x, y, blend))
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
    BlitBlended(empty, 0, 0, 5, 5, 0, 0);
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

}  // namespace
