// CViewport: the layout of a buffer in a window of any size and pixel density, and the mapping of
// window points to buffer pixels, against a picture painted block by block.
#include "viewport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One row of the layout table. The window size is in points and the output size in pixels; the
// expected rectangle is in output pixels, so its corner goes negative when the picture is cropped.
struct LayoutCase {
    // Also becomes the generated test's name, so it must be unique within the table and hold only
    // letters and digits, as GoogleTest demands.
    const char* name;
    int bufferW, bufferH, windowW, windowH, outputW, outputH;
    CViewport::Mode mode;
    SDL_Rect rect;
    // Checked in best-fit rows too, where it is the whole part of the real ratio and at least 1:
    // 1000 pixels across 320 columns is 3.125, expected as 3, and a shrunk picture still expects
    // 1.
    int scale;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* out) {
    *out << c.name;
}

// SDL_Rect has no equality operator. Comparing the text form checks all four fields at once and
// shows both rectangles in full on failure.
std::string Text(const SDL_Rect& r) {
    std::ostringstream out;
    out << "(" << r.x << ", " << r.y << ", " << r.w << " x " << r.h << ")";
    return out.str();
}

class LayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, CentresTheLargestPictureThatFits) {
    const LayoutCase& c = GetParam();
    CViewport v;
    v.Fit(c.bufferW, c.bufferH, c.windowW, c.windowH, c.outputW, c.outputH, c.mode);
    EXPECT_EQ(Text(v.rect), Text(c.rect));
    EXPECT_EQ(v.scale, c.scale);
}

constexpr auto I = CViewport::kInteger;
constexpr auto F = CViewport::kBestFit;

// The rows pin down the rounding. Leftover space is halved rounding down, also below zero: 10 in
// 13 leaves 3, so 1 goes left and 2 right, while 10 in 7 leaves -3, so the picture starts at -2.
// In HiDpiWithBars the output of 200 x 120 allows scales 5 and 4; the smaller wins, giving 160 x
// 120 with 20 pixels on each side.
INSTANTIATE_TEST_SUITE_P(
    Layouts, LayoutTest,
    testing::Values(
        LayoutCase{"ExactDouble", 320, 240, 640, 480, 640, 480, I, {0, 0, 640, 480}, 2},
        LayoutCase{
            "WiderWindowHasSideBars", 320, 240, 1000, 480, 1000, 480, I, {180, 0, 640, 480}, 2},
        LayoutCase{"TallerWindowHasTopAndBottomBars",
                   320,
                   240,
                   640,
                   700,
                   640,
                   700,
                   I,
                   {0, 110, 640, 480},
                   2},
        LayoutCase{"JustShortOfTripleStaysDouble",
                   320,
                   240,
                   959,
                   719,
                   959,
                   719,
                   I,
                   {159, 119, 640, 480},
                   2},
        LayoutCase{"OddLeftoverGoesRightAndDown", 10, 10, 13, 15, 13, 15, I, {1, 2, 10, 10}, 1},
        LayoutCase{"SmallerThanTheBufferCropsAtScaleOne",
                   320,
                   240,
                   100,
                   50,
                   100,
                   50,
                   I,
                   {-110, -95, 320, 240},
                   1},
        LayoutCase{
            "OddCropTakesTheExtraPixelOnTheLeft", 10, 10, 7, 7, 7, 7, I, {-2, -2, 10, 10}, 1},
        LayoutCase{
            "HiDpiLaysOutInOutputPixels", 320, 240, 640, 480, 1280, 960, I, {0, 0, 1280, 960}, 4},
        LayoutCase{"HiDpiWithBars", 40, 30, 100, 60, 200, 120, I, {20, 0, 160, 120}, 4},
        LayoutCase{
            "BestFitFillsTheWidth", 320, 240, 1000, 1000, 1000, 1000, F, {0, 125, 1000, 750}, 3},
        LayoutCase{
            "BestFitFillsTheHeight", 320, 240, 1000, 500, 1000, 500, F, {167, 0, 666, 500}, 2},
        LayoutCase{"BestFitExactAspect", 4, 3, 10, 7, 10, 7, F, {0, 0, 9, 7}, 2},
        LayoutCase{"BestFitShrinks", 320, 240, 160, 100, 160, 100, F, {13, 0, 133, 100}, 1},
        LayoutCase{"BestFitNeverEmpty", 1000, 1, 1, 1000, 1, 1000, F, {0, 499, 1, 1}, 1},
        LayoutCase{"ZeroAndNegativeSizesCountAsOne", 0, -5, 0, -1, INT_MIN, 0, I, {0, 0, 1, 1}, 1},
        LayoutCase{"HugeSizesAreClamped",
                   INT_MAX,
                   1,
                   INT_MAX,
                   INT_MAX,
                   INT_MAX,
                   INT_MAX,
                   I,
                   {0, (CViewport::kMaxSize - 1) / 2, CViewport::kMaxSize, 1},
                   1}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

// The picture as the renderer paints it: every output pixel shows the buffer pixel sampled at
// its centre (with a whole scale: each buffer pixel as an s x s block), or nothing (-1) on a bar.
struct Picture {
    // The two axes don't affect each other, so two lists stand in for the whole image: the output
    // pixel at (x, y) shows buffer pixel (column[x], row[y]), and is on a bar if either is -1.
    int w, h;
    std::vector<int> column, row;  // per output column/row: the buffer column/row shown, or -1
};

// Works forwards, from buffer to output, so it can check ToBuffer, which goes the other way,
// without sharing its arithmetic. It reads the sizes, rectangle, mode and scale stored in the
// viewport, so Fit must have run first.
Picture Paint(const CViewport& v) {
    Picture p{v.outputW, v.outputH, std::vector<int>(v.outputW, -1),
              std::vector<int>(v.outputH, -1)};
    const SDL_Rect& r = v.rect;
    if (v.mode == CViewport::kInteger) {
        for (int b = 0; b < v.bufferW; ++b) {
            for (int k = 0; k < v.scale; ++k) {
                const int x = r.x + b * v.scale + k;
                // A cropped picture reaches past the output on both sides. With 40 columns in 33
                // pixels the rectangle starts at -4, so columns 0 to 3 are dropped and output
                // column 0 shows buffer column 4.
                if (x >= 0 && x < p.w) {
                    p.column[x] = b;
                }
            }
        }
        for (int b = 0; b < v.bufferH; ++b) {
            for (int k = 0; k < v.scale; ++k) {
                const int y = r.y + b * v.scale + k;
                if (y >= 0 && y < p.h) {
                    p.row[y] = b;
                }
            }
        }
    } else {
        for (int x = std::max(0, r.x); x < std::min(p.w, r.x + r.w); ++x) {
            // The half picks the pixel's centre. Shrinking 40 columns to 29 pixels, x = 0 gives
            // 0.69, column 0, and x = 1 gives 2.07, column 2, so column 1 is never shown.
            // Multiplying before dividing keeps whole results exact: at 100 pixels wide, x = 2
            // gives 100 / 100, column 1.
            p.column[x] = static_cast<int>(std::floor((x + 0.5 - r.x) * v.bufferW / r.w));
        }
        for (int y = std::max(0, r.y); y < std::min(p.h, r.y + r.h); ++y) {
            p.row[y] = static_cast<int>(std::floor((y + 0.5 - r.y) * v.bufferH / r.h));
        }
    }
    return p;
}

// Holds no expected results: the tests work them out from the layout that Fit produces.
struct MappingCase {
    const char* name;
    int bufferW, bufferH, windowW, windowH, outputW, outputH;
    CViewport::Mode mode;
};

void PrintTo(const MappingCase& c, std::ostream* out) {
    *out << c.name;
}

class MappingTest : public testing::TestWithParam<MappingCase> {};

// Every window point lands on the buffer pixel painted under its centre, and points on the bars
// land outside the buffer.
TEST_P(MappingTest, EveryPointLandsOnThePixelShownUnderIt) {
    const MappingCase& c = GetParam();
    CViewport v;
    v.Fit(c.bufferW, c.bufferH, c.windowW, c.windowH, c.outputW, c.outputH, c.mode);
    const Picture p = Paint(v);
    for (int wx = 0; wx < c.windowW; ++wx) {
        // The output pixel that holds the point's centre.
        const int ox = static_cast<int>(std::floor((wx + 0.5) * c.outputW / c.windowW));
        int bx = 0;
        int by = 0;
        // The other coordinate stays at 0 and its result is ignored, since each axis is checked by
        // itself.
        v.ToBuffer(wx, 0, &bx, &by);
        if (p.column[ox] >= 0) {
            ASSERT_EQ(bx, p.column[ox]) << "window x " << wx << ", output x " << ox;
        } else {
            // ToBuffer doesn't pull bar points to the nearest edge, so callers can recognise them
            // by an index outside the buffer. Only that is required here; the next test checks the
            // values themselves.
            ASSERT_TRUE(bx < 0 || bx >= c.bufferW) << "window x " << wx << " is on a bar";
        }
    }
    for (int wy = 0; wy < c.windowH; ++wy) {
        // With 80 points over 120 pixels, point 0 has its centre at 0.75, row 0, and point 1 at
        // 2.25, row 2. Row 1 holds no point's centre, so it is never looked up.
        const int oy = static_cast<int>(std::floor((wy + 0.5) * c.outputH / c.windowH));
        int bx = 0;
        int by = 0;
        v.ToBuffer(0, wy, &bx, &by);
        if (p.row[oy] >= 0) {
            ASSERT_EQ(by, p.row[oy]) << "window y " << wy << ", output y " << oy;
        } else {
            ASSERT_TRUE(by < 0 || by >= c.bufferH) << "window y " << wy << " is on a bar";
        }
    }
}

// Off the picture the buffer's grid goes on: one scaled pixel left of the picture is -1, and so
// on outwards, past the window's edges too.
TEST_P(MappingTest, OffThePictureTheGridContinues) {
    const MappingCase& c = GetParam();
    CViewport v;
    v.Fit(c.bufferW, c.bufferH, c.windowW, c.windowH, c.outputW, c.outputH, c.mode);
    int previous = INT_MIN;
    // Covers three window widths beyond either edge as well as the window itself.
    for (int wx = -3 * c.windowW; wx < 4 * c.windowW; ++wx) {
        int bx = 0;
        int by = 0;
        v.ToBuffer(wx, 0, &bx, &by);
        ASSERT_GE(bx, previous) << "not monotonic at window x " << wx;
        previous = bx;
        // The exact formula holds only where a point is a pixel. At other densities and in best
        // fit, only the order is checked.
        if (v.mode == CViewport::kInteger && c.windowW == c.outputW) {
            // Needs a true floor, as integer division rounds towards zero. With scale 3 and the
            // picture starting at 5, point 4 gives -1/3, which must become -1; truncated to 0 it
            // would count as the first column.
            const int expected =
                static_cast<int>(std::floor(static_cast<double>(wx - v.rect.x) / v.scale));
            ASSERT_EQ(bx, expected) << "window x " << wx;
        }
    }
}

// HiDpiTwoOddScale has blocks of 3 pixels under points of 2 pixels, so the blocks span one and two
// points in turn: point 0 falls on column 0, points 1 and 2 on column 1, point 3 on column 2.
INSTANTIATE_TEST_SUITE_P(
    Sizes, MappingTest,
    testing::Values(MappingCase{"ScaleOne", 40, 30, 40, 30, 40, 30, I},
                    MappingCase{"ScaleThreeWithBars", 40, 30, 131, 97, 131, 97, I},
                    MappingCase{"ScaleFiveWide", 40, 30, 400, 151, 400, 151, I},
                    MappingCase{"CroppedBelowScaleOne", 40, 30, 33, 17, 33, 17, I},
                    MappingCase{"HiDpiTwo", 40, 30, 100, 60, 200, 120, I},
                    MappingCase{"HiDpiThreeHalves", 40, 30, 100, 80, 150, 120, I},
                    MappingCase{"HiDpiTwoOddScale", 40, 30, 60, 45, 120, 90, I},
                    MappingCase{"BestFitUpTwoAndAHalf", 40, 30, 100, 75, 100, 75, F},
                    MappingCase{"BestFitWithBars", 40, 30, 173, 90, 173, 90, F},
                    MappingCase{"BestFitDown", 40, 30, 29, 23, 29, 23, F},
                    MappingCase{"BestFitHiDpi", 40, 30, 87, 61, 174, 122, F}),
    [](const testing::TestParamInfo<MappingCase>& info) { return info.param.name; });

TEST(ViewportExtremesTest, AnyIntPointMapsWithoutOverflowAndStaysOrdered) {
    // Must stay in ascending order, because the loop below compares each result with the one
    // before.
    const int points[] = {INT_MIN, INT_MIN + 1, -(1 << 30),  -1,     0,
                          1,       1 << 30,     INT_MAX - 1, INT_MAX};
    for (CViewport::Mode mode : {I, F}) {
        CViewport v;
        // One window point spans the full output width here, so turning a large point into pixels
        // gives a product far beyond the range of int.
        v.Fit(CViewport::kMaxSize, 1, 1, CViewport::kMaxSize, CViewport::kMaxSize, 1, mode);
        int previous = INT_MIN;
        for (int p : points) {
            int bx = 0;
            int by = 0;
            v.ToBuffer(p, p, &bx, &by);
            EXPECT_GE(bx, previous) << p;
            // Widened before taking the absolute value, since the absolute value of INT_MIN
            // doesn't fit in an int.
            EXPECT_LE(std::abs(static_cast<long long>(bx)), 1ll << 30) << p;
            EXPECT_LE(std::abs(static_cast<long long>(by)), 1ll << 30) << p;
            previous = bx;
        }
    }
}

// Far off the picture results stop at +-2^30 exactly: a 2^20-pixel buffer squeezed into one
// output pixel maps points more than 2^24 pixels away to 2^44 buffer pixels and more.
TEST(ViewportExtremesTest, FarResultsClampAtTwoToTheThirtyExactly) {
    CViewport v;
    v.Fit(CViewport::kMaxSize, CViewport::kMaxSize, 1, 1, 1, 1, F);
    ASSERT_EQ(Text(v.rect), Text(SDL_Rect{0, 0, 1, 1}));
    const struct {
        int point;
        int expected;
    } cases[] = {{INT_MAX, 1 << 30},
                 {(1 << 24) + 1, 1 << 30},
                 {INT_MIN, -(1 << 30)},
                 {-(1 << 24) - 1, -(1 << 30)}};
    for (const auto& c : cases) {
        int bx = 0;
        int by = 0;
        // Buffer, window and output are all square, so one expected value serves both axes.
        v.ToBuffer(c.point, c.point, &bx, &by);
        EXPECT_EQ(bx, c.expected) << "point " << c.point;
        EXPECT_EQ(by, c.expected) << "point " << c.point;
    }
}

// Up to 2^24 output pixels off either end of the picture, the whole-scale grid goes on exactly:
// the buffer column is floor((x - rect.x) / scale).
TEST(ViewportExtremesTest, PointsUpToTwoToTheTwentyFourPastThePictureMapExactly) {
    const int reach = 1 << 24;
    const struct {
        const char* name;
        int buffer, output;  // one axis; the window is the output, point for pixel
    } layouts[] = {{"WidestAtScaleOne", CViewport::kMaxSize, CViewport::kMaxSize},
                   {"ScaleThreeWithBars", 1000, 3301},
                   {"CroppedAtScaleOne", 5000, 777}};
    for (const auto& l : layouts) {
        CViewport v;
        v.Fit(l.buffer, 1, l.output, 1, l.output, 1, I);
        const long long left = v.rect.x;
        const long long right = static_cast<long long>(v.rect.x) + v.rect.w;  // one past
        // Tests both sides of each limit. For 1000 columns in 3301 pixels the scale is 3 and the
        // picture covers 150 to 3149: point 149 must give -1, and point 3150 must give 1000, one
        // past the last column.
        for (long long x : {left - reach, left - reach + 1, left - 1, right, right + 1,
                            right + reach - 1, right + reach}) {
            const long long grid = x - left;
            // Floor division in whole numbers, so no rounding of doubles can blur the expected
            // value. At scale 3, a grid of -1 gives -(3 / 3) = -1 and -4 gives -(6 / 3) = -2.
            const long long expected =
                grid >= 0 ? grid / v.scale : -((-grid + v.scale - 1) / v.scale);
            int bx = 0;
            int by = 0;
            v.ToBuffer(static_cast<int>(x), 0, &bx, &by);
            EXPECT_EQ(bx, expected) << l.name << ", window x " << x;
        }
    }
}

TEST(ViewportContainsTest, TrueExactlyOnThePicture) {
    CViewport v;
    v.Fit(4, 3, 20, 9, 20, 9, I);  // scale 3: picture x 4 ... 15, y 0 ... 8
    // The points sit just inside and just outside the edges. The right and bottom ends are
    // exclusive: 4 + 12 = 16 and 0 + 9 = 9 are the first coordinates off the picture.
    EXPECT_FALSE(v.Contains(3, 4));
    EXPECT_TRUE(v.Contains(4, 4));
    EXPECT_TRUE(v.Contains(15, 8));
    EXPECT_FALSE(v.Contains(16, 4));
    EXPECT_FALSE(v.Contains(8, 9));
    EXPECT_FALSE(v.Contains(8, -1));
}

}  // namespace
