#include "draw.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "canvas.h"
#include "canvas_reference.h"
#include "line_rows.h"
#include "marks.h"
#include "screen.h"
#include "shape_reference.h"

namespace {

using Point = std::pair<int, int>;
using qvtest::Canvas;
using qvtest::i64;
using qvtest::InFill;
using qvtest::InOutline;
using qvtest::WalkLine;

constexpr CColor kInk(0x80FF8040u);  // half-transparent: stored, never blended
constexpr CColor kPaper(0x00000000u);

// Whole-canvas comparison: kInk at the points, the paper elsewhere, the guards intact.
testing::AssertionResult Matches(const Canvas& canvas, const std::set<Point>& ink) {
    return qvtest::Matches(canvas, qvtest::MarksAt(ink, canvas.Width(), canvas.Height()), kInk);
}

// The order matters: the random tests cast i % 3 to Shape, so 0, 1 and 2 must stay valid values,
// and a further shape would not be reached by them.
enum class Shape { kRect, kFill, kLine };

const char* Name(Shape s) {
    return s == Shape::kRect ? "DrawRect" : s == Shape::kFill ? "FillRect" : "DrawLine";
}

// Calls the global form. The second corner means different things: DrawRect and DrawLine include
// (x2, y2), while FillRect stops before it. Equal corners therefore give one pixel for DrawRect
// and nothing for FillRect, and DrawLine also draws nothing when both ends coincide.
void Draw(Shape s, int x1, int y1, int x2, int y2, CColor c) {
    switch (s) {
        case Shape::kRect:
            DrawRect(x1, y1, x2, y2, c);
            break;
        case Shape::kFill:
            FillRect(x1, y1, x2, y2, c);
            break;
        case Shape::kLine:
            DrawLine(x1, y1, x2, y2, c);
            break;
    }
}

// Takes 64-bit values like Reference and gives the text for failure messages, such as DrawLine(0,
// 0, 4, 2), from which the case can be repeated.
std::string Call(Shape s, i64 x1, i64 y1, i64 x2, i64 y2) {
    std::ostringstream out;
    out << Name(s) << "(" << x1 << ", " << y1 << ", " << x2 << ", " << y2 << ")";
    return out.str();
}

// The in-buffer pixels of a shape, built one by one from its definition.
std::set<Point> Reference(Shape s, i64 x1, i64 y1, i64 x2, i64 y2, int w, int h) {
    std::set<Point> ink;
    // WalkLine visits the unclipped line point by point and the lambda keeps what lies in the w by
    // h buffer. Clipping comes after the walk, so the ties fall where the whole line puts them, at
    // the cost of one step per point however little is visible.
    if (s == Shape::kLine) {
        WalkLine(x1, y1, x2, y2, [&](i64 x, i64 y) {
            if (x >= 0 && x < w && y >= 0 && y < h) {
                ink.insert({static_cast<int>(x), static_cast<int>(y)});
            }
        });
        return ink;
    }
    // Rectangles are tested from the buffer's side: the question is asked once for each of its w *
    // h pixels, so the cost does not grow with the coordinates, even over the full int range.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The outline's two rows run from x1 to x2 and hold the corners; its columns fill the
            // rows strictly between y1 and y2. Reversed x therefore leaves the columns alone and
            // reversed y the rows: (3, 1, 1, 4) gives x 3 and 1 on rows 2 and 3.
            if (s == Shape::kRect ? InOutline(x, y, x1, y1, x2, y2)
                                  : InFill(x, y, x1, y1, x2, y2)) {
                ink.insert({x, y});
            }
        }
    }
    return ink;
}

// The worked cases: every pixel each call sets, on a 10 x 8 canvas.
struct WorkedCase {
    const char* name;
    Shape shape;
    int x1, y1, x2, y2;
    // Order and duplicates do not count, since the test copies these into a set; an empty list
    // means that the call must draw nothing.
    std::vector<Point> pixels;
};

void PrintTo(const WorkedCase& c, std::ostream* out) {
    *out << c.name;
}

class WorkedCaseTest : public testing::TestWithParam<WorkedCase> {};

TEST_P(WorkedCaseTest, SetsExactlyThesePixels) {
    const WorkedCase& c = GetParam();
    Canvas canvas(10, 8, kPaper);
    Draw(c.shape, c.x1, c.y1, c.x2, c.y2, kInk);
    EXPECT_TRUE(Matches(canvas, {c.pixels.begin(), c.pixels.end()}))
        << Call(c.shape, c.x1, c.y1, c.x2, c.y2);
}

// A tie is a point halfway between two pixels, and these cases fix that it goes towards the line's
// end. From (0, 0) to (4, 2), x = 1 gives y = 0.5 and takes 1; from (4, 2) back to (0, 0) the same
// x takes 0. A line and its reverse can therefore differ, and swapping the ends inside DrawLine
// without adjusting the tie would break these cases.
INSTANTIATE_TEST_SUITE_P(
    Shapes, WorkedCaseTest,
    testing::Values(
        WorkedCase{
            "LineShallow", Shape::kLine, 0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
        WorkedCase{"LineShallowReversedTakesTheOtherTie",
                   Shape::kLine,
                   4,
                   2,
                   0,
                   0,
                   {{4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},
        WorkedCase{"LineSteep", Shape::kLine, 0, 0, 2, 4, {{0, 0}, {1, 1}, {1, 2}, {2, 3}, {2, 4}}},
        WorkedCase{"LineDiagonal", Shape::kLine, 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        WorkedCase{"LineAntiDiagonal", Shape::kLine, 3, 0, 0, 3, {{3, 0}, {2, 1}, {1, 2}, {0, 3}}},
        WorkedCase{"LineHorizontalLeftward",
                   Shape::kLine,
                   5,
                   1,
                   1,
                   1,
                   {{5, 1}, {4, 1}, {3, 1}, {2, 1}, {1, 1}}},
        WorkedCase{"LineVerticalUpward", Shape::kLine, 2, 5, 2, 3, {{2, 5}, {2, 4}, {2, 3}}},
        // Lines of 2^30 steps whose slope of 1/2 or 2 puts a tie on every other step. Each
        // enters the canvas on a tie, at (0, 0), (9, 0) or (0, 7), and repeats the pattern of
        // LineShallow, LineSteep or their reverses.
        WorkedCase{
            "LineOfTwoToTheThirtyStepsTakesEveryTie",
            Shape::kLine,
            -(1 << 29),
            -(1 << 28),
            1 << 29,
            1 << 28,
            {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}, {7, 4}, {8, 4}, {9, 5}}},
        WorkedCase{
            "LineOfTwoToTheThirtyStepsReversedTakesTheOtherTie",
            Shape::kLine,
            1 << 29,
            1 << 28,
            -(1 << 29),
            -(1 << 28),
            {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}, {7, 3}, {8, 4}, {9, 4}}},
        WorkedCase{
            "LeftwardLineOfTwoToTheThirtyStepsTakesEveryTie",
            Shape::kLine,
            9 + (1 << 29),
            -(1 << 28),
            9 - (1 << 29),
            1 << 28,
            {{9, 0}, {8, 1}, {7, 1}, {6, 2}, {5, 2}, {4, 3}, {3, 3}, {2, 4}, {1, 4}, {0, 5}}},
        WorkedCase{"SteepLineOfTwoToTheThirtyStepsTakesEveryTie",
                   Shape::kLine,
                   -(1 << 28),
                   -(1 << 29),
                   1 << 28,
                   1 << 29,
                   {{0, 0}, {1, 1}, {1, 2}, {2, 3}, {2, 4}, {3, 5}, {3, 6}, {4, 7}}},
        WorkedCase{"UpwardSteepLineOfTwoToTheThirtyStepsTakesEveryTie",
                   Shape::kLine,
                   -(1 << 28),
                   7 + (1 << 29),
                   1 << 28,
                   7 - (1 << 29),
                   {{0, 7}, {1, 6}, {1, 5}, {2, 4}, {2, 3}, {3, 2}, {3, 1}, {4, 0}}},
        WorkedCase{"LineOfNoLengthDrawsNothing", Shape::kLine, 3, 3, 3, 3, {}},
        WorkedCase{"LineOfTwoPixels", Shape::kLine, 0, 0, 1, 0, {{0, 0}, {1, 0}}},
        WorkedCase{
            "LineSteepUpLeft", Shape::kLine, 2, 4, 0, 0, {{2, 4}, {1, 3}, {1, 2}, {0, 1}, {0, 0}}},
        WorkedCase{
            "Rect",
            Shape::kRect,
            1,
            1,
            3,
            4,
            {{1, 1}, {1, 4}, {2, 1}, {2, 4}, {3, 1}, {3, 4}, {1, 2}, {3, 2}, {1, 3}, {3, 3}}},
        WorkedCase{"RectOfOnePixel", Shape::kRect, 2, 2, 2, 2, {{2, 2}}},
        WorkedCase{"RectOneRowHigh", Shape::kRect, 1, 2, 4, 2, {{1, 2}, {2, 2}, {3, 2}, {4, 2}}},
        WorkedCase{"RectTwoRowsHighHasNoColumns",
                   Shape::kRect,
                   1,
                   2,
                   3,
                   3,
                   {{1, 2}, {2, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}}},
        WorkedCase{"RectOneColumnWide", Shape::kRect, 2, 1, 2, 4, {{2, 1}, {2, 2}, {2, 3}, {2, 4}}},
        WorkedCase{"RectReversedXKeepsOnlyColumns",
                   Shape::kRect,
                   3,
                   1,
                   1,
                   4,
                   {{3, 2}, {1, 2}, {3, 3}, {1, 3}}},
        WorkedCase{"RectReversedYKeepsOnlyRows",
                   Shape::kRect,
                   1,
                   4,
                   3,
                   1,
                   {{1, 4}, {2, 4}, {3, 4}, {1, 1}, {2, 1}, {3, 1}}},
        WorkedCase{"RectReversedBothDrawsNothing", Shape::kRect, 3, 4, 1, 1, {}},
        WorkedCase{"Fill", Shape::kFill, 1, 1, 3, 3, {{1, 1}, {2, 1}, {1, 2}, {2, 2}}},
        WorkedCase{"FillEmptyWidth", Shape::kFill, 2, 2, 2, 5, {}},
        WorkedCase{"FillEmptyHeight", Shape::kFill, 1, 3, 4, 3, {}},
        WorkedCase{"FillReversed", Shape::kFill, 3, 3, 1, 1, {}},
        WorkedCase{"FillOnePixel", Shape::kFill, 9, 7, 10, 8, {{9, 7}}}),
    [](const testing::TestParamInfo<WorkedCase>& info) { return info.param.name; });

TEST(DrawTest, StoresTheColourAsItIsOverWhatWasThere) {
    Canvas canvas(4, 4, kPaper);
    FillRect(0, 0, 4, 4, CColor(0xFFFFFFFFu));
    // Alpha 0 with a nonzero colour: blending would leave the white below as it was, while storing
    // replaces it.
    const CColor clear(0x00123456u);
    // Between them the three calls reach all 16 pixels: the line takes row 0, the outline rows 1
    // and 3 and the ends of row 2, and the fill (1, 2) and (2, 2).
    DrawLine(0, 0, 3, 0, clear);
    DrawRect(0, 1, 3, 3, clear);
    FillRect(1, 2, 3, 3, clear);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const bool drawn = y == 0 || y == 1 || y == 3 || x == 0 || x == 3 || (y == 2);
            EXPECT_EQ(canvas.At(x, y), drawn ? clear : CColor(0xFFFFFFFFu)) << x << ", " << y;
        }
    }
}

TEST(DrawTest, DrawsNothingWithoutABuffer) {
    Canvas canvas(4, 4, kPaper);
    // Takes the buffer away while the rest of screen stays as the canvas set it, so the null
    // pointer is the one reason not to draw. The test has no expectation: a write through null
    // would crash it.
    screen.pixels = nullptr;
    DrawLine(0, 0, 3, 3, kInk);
    DrawRect(0, 0, 3, 3, kInk);
    FillRect(0, 0, 3, 3, kInk);
}

// Shapes crossing every edge and corner, compared with the same shape drawn on a canvas large
// enough to hold it unclipped, seen through a window the size of the small one.
class ClipTest : public testing::Test {
protected:
    static constexpr int kW = 23;
    static constexpr int kH = 17;
    // Wide enough for the coordinates used below, which go from -64 to kW + 63 and kH + 63.
    // Shifted by 64 they fall between 0 and the last column or row of the big canvas; for x that
    // is 0 to 150 in a width of 151.
    static constexpr int kMargin = 64;

    // The small canvas is created first and the big one in an inner scope, because the newest
    // Canvas is the one the global calls draw on. When big goes out of scope small is the target
    // again, as the second Draw needs.
    void Check(Shape s, int x1, int y1, int x2, int y2) {
        Canvas small(kW, kH, kPaper);
        std::set<Point> expected;
        {
            Canvas big(kW + 2 * kMargin, kH + 2 * kMargin, kPaper);
            Draw(s, x1 + kMargin, y1 + kMargin, x2 + kMargin, y2 + kMargin, kInk);
            for (int y = 0; y < kH; ++y) {
                for (int x = 0; x < kW; ++x) {
                    if (big.At(x + kMargin, y + kMargin) == kInk) {
                        expected.insert({x, y});
                    }
                }
            }
        }
        Draw(s, x1, y1, x2, y2, kInk);
        // A failed ASSERT leaves this function alone, not the test, hence the HasFatalFailure
        // checks in the callers.
        ASSERT_TRUE(Matches(small, expected)) << Call(s, x1, y1, x2, y2);
    }
};

TEST_F(ClipTest, EveryPairOfPointsAroundTheEdgesAndCorners) {
    // Coordinates on, just inside and just outside every edge, and well beyond.
    const std::vector<int> xs = {-60, -2, -1, 0, 1, 11, kW - 2, kW - 1, kW, kW + 1, kW + 50};
    const std::vector<int> ys = {-60, -1, 0, 1, 8, kH - 1, kH, kH + 60};
    std::vector<Point> points;
    for (int x : xs) {
        for (int y : ys) {
            points.push_back({x, y});
        }
    }
    // 11 x values and 8 y values give 88 points and 7744 ordered pairs for each shape, so reversed
    // corners and coinciding points are covered as well.
    for (Shape s : {Shape::kLine, Shape::kRect, Shape::kFill}) {
        for (auto [x1, y1] : points) {
            for (auto [x2, y2] : points) {
                Check(s, x1, y1, x2, y2);
                if (HasFatalFailure()) {
                    return;
                }
            }
        }
    }
}

TEST_F(ClipTest, RandomShapesNearTheBuffer) {
    std::mt19937 random(20261222);
    std::uniform_int_distribution<int> x(-kMargin, kW + kMargin - 1);
    std::uniform_int_distribution<int> y(-kMargin, kH + kMargin - 1);
    for (int i = 0; i < 20000; ++i) {
        const Shape s = static_cast<Shape>(i % 3);
        Check(s, x(random), y(random), x(random), y(random));
        if (HasFatalFailure()) {
            return;
        }
    }
}

// Lines wholly inside the buffer, against the step-by-step walk: every line between two points of
// a small grid (all octants, every short length), then long random lines, which the drawing
// walks in two halves at once.
TEST(InsideLineTest, EveryLineOfASmallGridMatchesTheWalk) {
    // The loops draw 20 to the fourth power, 160,000 lines, including the 400 of no length and
    // both directions of the others. The side is kept small because the number grows with its
    // fourth power.
    constexpr int kSide = 20;
    Canvas canvas(kSide, kSide, kPaper);
    for (int x1 = 0; x1 < kSide; ++x1) {
        for (int y1 = 0; y1 < kSide; ++y1) {
            for (int x2 = 0; x2 < kSide; ++x2) {
                for (int y2 = 0; y2 < kSide; ++y2) {
                    canvas.Clear();
                    DrawLine(x1, y1, x2, y2, kInk);
                    ASSERT_TRUE(
                        Matches(canvas, Reference(Shape::kLine, x1, y1, x2, y2, kSide, kSide)))
                        << Call(Shape::kLine, x1, y1, x2, y2);
                }
            }
        }
    }
}

TEST(InsideLineTest, LongRandomLinesMatchTheWalk) {
    constexpr int kW = 640;
    constexpr int kH = 480;
    Canvas canvas(kW, kH, kPaper);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> x(0, kW - 1);
    std::uniform_int_distribution<int> y(0, kH - 1);
    for (int i = 0; i < 300; ++i) {
        const int x1 = x(random), y1 = y(random), x2 = x(random), y2 = y(random);
        std::set<Point> ink = Reference(Shape::kLine, x1, y1, x2, y2, kW, kH);
        DrawLine(x1, y1, x2, y2, kInk);
        ASSERT_TRUE(Matches(canvas, ink)) << Call(Shape::kLine, x1, y1, x2, y2);
        // Works because the assertion has just shown that the line covers exactly ink, and the
        // same ends in the same order give the same pixels. Drawn from the other end, ties could
        // fall elsewhere and leave ink behind.
        DrawLine(x1, y1, x2, y2, kPaper);  // undo, cheaper than clearing 300,000 pixels
    }
}

// Rows up to a few dozen pixels are written by a few wide stores picked by their width: every
// width up to and past that range, from each pixel of a 16-byte block, over odd and even numbers
// of rows, for the three shapes whose rows they are.
TEST(NarrowRowTest, EveryWidthFromEveryAlignmentMatchesTheDefinition) {
    // Leaves room for the largest case: x = 3 and width 40 end at column 42, and the second line
    // goes down to row 5.
    constexpr int kW = 48;
    constexpr int kH = 6;
    Canvas canvas(kW, kH, kPaper);
    for (int width = 1; width <= 40; ++width) {
        for (int x = 0; x < 4; ++x) {
            for (int rows = 1; rows <= 4; ++rows) {
                const int right = x + width - 1;
                // FillRect gets ends one past the last pixel, so x + width and 1 + rows; the
                // others get the last column itself. The outline's edges lie on row 0 and row
                // number rows, with rows - 1 rows of column pixels between them, none when rows is
                // 1. The two lines run rightward and leftward.
                const std::vector<std::pair<Shape, std::vector<int>>> calls = {
                    {Shape::kFill, {x, 1, x + width, 1 + rows}},
                    {Shape::kRect, {x, 0, right, rows}},
                    {Shape::kLine, {x, rows, right, rows}},
                    {Shape::kLine, {right, rows + 1, x, rows + 1}}};
                for (const auto& [shape, at] : calls) {
                    canvas.Clear();
                    Draw(shape, at[0], at[1], at[2], at[3], kInk);
                    ASSERT_TRUE(
                        Matches(canvas, Reference(shape, at[0], at[1], at[2], at[3], kW, kH)))
                        << Call(shape, at[0], at[1], at[2], at[3]);
                }
            }
        }
    }
}

// Far-off and extreme coordinates, against the shape built one pixel at a time. Lines are walked
// step by step, so a case costs one step per pixel of the whole unclipped line.
struct FarCase {
    const char* name;
    Shape shape;
    int x1, y1, x2, y2;
};

void PrintTo(const FarCase& c, std::ostream* out) {
    *out << c.name;
}

class FarTest : public testing::TestWithParam<FarCase> {};

TEST_P(FarTest, DrawsExactlyTheVisiblePixels) {
    const FarCase& c = GetParam();
    Canvas canvas(64, 48, kPaper);
    Draw(c.shape, c.x1, c.y1, c.x2, c.y2, kInk);
    // Reference gets the canvas's size as plain numbers, which have to be kept in step with the
    // constructor's arguments above.
    EXPECT_TRUE(Matches(canvas, Reference(c.shape, c.x1, c.y1, c.x2, c.y2, 64, 48)))
        << Call(c.shape, c.x1, c.y1, c.x2, c.y2);
}

// The difference of these two, 4294967295, and kMax + 1 do not fit in an int, so the cases built
// from them demand wider arithmetic or earlier clipping in the drawing.
constexpr int kMin = INT_MIN;
constexpr int kMax = INT_MAX;

// Several of these must leave the canvas blank: RectFullRange has its edges at the ends of the int
// range, outside the buffer, and FillEmptyAtTheTop has y1 equal to y2. RectCrossingTheBuffer shows
// its top row 3 from column 0 to 20 and its column 20 down to row 47; its left and bottom edges
// are out of sight.
INSTANTIATE_TEST_SUITE_P(
    Extremes, FarTest,
    testing::Values(
        // The far-off line that crosses the buffer at a shallow angle.
        FarCase{"FarOffLineAcross", Shape::kLine, -1000000000, -999999760, 1000000000, 1000000240},
        FarCase{"FarOffLineBackwards", Shape::kLine, 1000000000, 1000000240, -1000000000,
                -999999760},
        FarCase{"FullRangeDiagonal", Shape::kLine, kMin, kMin, kMax, kMax},
        FarCase{"FullRangeShallowThroughTheBuffer", Shape::kLine, kMin, -3, kMax, 40},
        FarCase{"FullRangeSteepThroughTheBuffer", Shape::kLine, 50, kMax, 7, kMin},
        FarCase{"FullRangeHorizontal", Shape::kLine, kMax, 5, kMin, 5},
        FarCase{"FullRangeVertical", Shape::kLine, 9, kMin, 9, kMax},
        FarCase{"LineMissingTheBuffer", Shape::kLine, -300000000, 0, 0, -300000000},
        FarCase{"LineEndingJustInside", Shape::kLine, -123456789, -98765432, 0, 0},
        FarCase{"SteepFarLineThroughACorner", Shape::kLine, -2000, 300000001, 100, -300000000},
        FarCase{"RectFullRange", Shape::kRect, kMin, kMin, kMax, kMax},
        FarCase{"RectCrossingTheBuffer", Shape::kRect, kMin, 3, 20, kMax},
        FarCase{"RectEdgesAtTheBorders", Shape::kRect, 0, 0, 63, 47},
        FarCase{"RectReversedExtremes", Shape::kRect, kMax, 10, kMin, 20},
        FarCase{"RectOnTheMaximumRow", Shape::kRect, 5, kMax, 10, kMax},
        FarCase{"RectOnTheMinimumColumn", Shape::kRect, kMin, kMin, kMin, kMax},
        FarCase{"FillFullRange", Shape::kFill, kMin, kMin, kMax, kMax},
        FarCase{"FillPartlyInside", Shape::kFill, kMin, 40, 10, kMax},
        FarCase{"FillAllOutside", Shape::kFill, 64, kMin, kMax, kMax},
        FarCase{"FillEmptyAtTheTop", Shape::kFill, kMin, kMax, kMax, kMax}),
    [](const testing::TestParamInfo<FarCase>& info) { return info.param.name; });

// Lines of slope 1/2 or 2, with a tie on every other step: long runs inside the buffer, and long
// and short visible parts of lines that start and end far outside it. (Short runs inside and lines
// of 2^30 steps are among the worked cases.)
INSTANTIATE_TEST_SUITE_P(
    Ties, FarTest,
    testing::Values(FarCase{"InsideShallowRun", Shape::kLine, 0, 1, 62, 32},
                    FarCase{"InsideSteepRunUpward", Shape::kLine, 40, 47, 17, 1},
                    FarCase{"ClippedLongRun", Shape::kLine, -1000, -476, 1000, 524},
                    FarCase{"ClippedLongRunBackwards", Shape::kLine, 1000, 524, -1000, -476},
                    FarCase{"ClippedSteepLongRun", Shape::kLine, -476, -1000, 524, 1000},
                    FarCase{"ClippedShortRun", Shape::kLine, -1000, -460, 1000, 540}),
    [](const testing::TestParamInfo<FarCase>& info) { return info.param.name; });

// Canvases: every call drawn into a canvas equals the global form, the same call moved into the
// parent of every view, and on a blending canvas one BlendColor per pixel of its plain shape ----

void Draw(Shape s, const CCanvas& target, int x1, int y1, int x2, int y2, CColor c) {
    switch (s) {
        case Shape::kRect:
            DrawRect(target, x1, y1, x2, y2, c);
            break;
        case Shape::kFill:
            FillRect(target, x1, y1, x2, y2, c);
            break;
        case Shape::kLine:
            DrawLine(target, x1, y1, x2, y2, c);
            break;
    }
}

// Wraps one call in two callables, the global form and a form that can be moved and given a
// target, and leaves the comparisons to KeepsEveryPromise. The result carries the call's text when
// it fails.
testing::AssertionResult KeepsTheCanvasPromises(Shape s, int x1, int y1, int x2, int y2) {
    const qvtest::MovedDraw draw = [=](const CCanvas& target, i64 dx, i64 dy, CColor c) {
        // Added in 64 bits, because a corner at kMax moved by 1 would overflow an int.
        const i64 moved[4] = {x1 + dx, y1 + dy, x2 + dx, y2 + dy};
        // The four coordinates are tested before drawing starts. A result of false tells the
        // caller that this move cannot be expressed in ints and that nothing was drawn, so a
        // full-range case is not mistaken for a wrong picture.
        for (i64 v : moved) {
            if (!qvtest::Fits(v)) {
                return false;
            }
        }
        Draw(s, target, static_cast<int>(moved[0]), static_cast<int>(moved[1]),
             static_cast<int>(moved[2]), static_cast<int>(moved[3]), c);
        return true;
    };
    const auto global = [=](CColor c) { Draw(s, x1, y1, x2, y2, c); };
    testing::AssertionResult result = qvtest::KeepsEveryPromise(global, draw, kInk);
    if (!result) {
        result << " for " << Call(s, x1, y1, x2, y2);
    }
    return result;
}

struct CanvasCase {
    const char* name;
    Shape shape;
    int x1, y1, x2, y2;
};

void PrintTo(const CanvasCase& c, std::ostream* out) {
    *out << c.name;
}

class CanvasFormTest : public testing::TestWithParam<CanvasCase> {};

TEST_P(CanvasFormTest, KeepsThePromisesOfEveryCanvas) {
    const CanvasCase& c = GetParam();
    EXPECT_TRUE(KeepsTheCanvasPromises(c.shape, c.x1, c.y1, c.x2, c.y2));
}

// Outlines whose edges meet in their corners, or lie on one another (one row, one column, one
// pixel), inside, across the edges of the 61 x 37 picture and at the ends of the int range.
INSTANTIATE_TEST_SUITE_P(
    Rects, CanvasFormTest,
    testing::Values(CanvasCase{"Inside", Shape::kRect, 3, 4, 40, 30},
                    CanvasCase{"OnePixel", Shape::kRect, 5, 6, 5, 6},
                    CanvasCase{"OneRow", Shape::kRect, 2, 7, 50, 7},
                    CanvasCase{"OneColumn", Shape::kRect, 9, 2, 9, 30},
                    CanvasCase{"TwoRows", Shape::kRect, 2, 7, 50, 8},
                    CanvasCase{"TwoColumns", Shape::kRect, 9, 2, 10, 30},
                    CanvasCase{"ReversedX", Shape::kRect, 40, 3, 5, 20},
                    CanvasCase{"ReversedY", Shape::kRect, 5, 20, 40, 3},
                    CanvasCase{"ReversedBoth", Shape::kRect, 40, 20, 5, 3},
                    CanvasCase{"AcrossEveryEdge", Shape::kRect, -5, -5, 70, 45},
                    CanvasCase{"WholePicture", Shape::kRect, 0, 0, 60, 36},
                    CanvasCase{"FullRange", Shape::kRect, kMin, kMin, kMax, kMax},
                    CanvasCase{"OneRowOfTheFullRange", Shape::kRect, kMin, 10, kMax, 10},
                    CanvasCase{"OneColumnOfTheFullRange", Shape::kRect, 10, kMin, 10, kMax},
                    CanvasCase{"OnTheMaximumRow", Shape::kRect, kMin, kMax, kMax, kMax},
                    CanvasCase{"CornerFarOff", Shape::kRect, kMin, kMin, 30, 20}),
    [](const testing::TestParamInfo<CanvasCase>& info) { return info.param.name; });

// FillRect's ends are one past the last pixel, so OnePixel is (7, 8, 8, 9) and WholeRows ends at
// 61, the width of the picture, where the outline of the whole picture ends at 60. Empty has equal
// x values; EmptyAtTheTop has both y values at kMax.
INSTANTIATE_TEST_SUITE_P(
    Fills, CanvasFormTest,
    testing::Values(CanvasCase{"Narrow", Shape::kFill, 3, 4, 16, 30},
                    CanvasCase{"Wide", Shape::kFill, 3, 4, 55, 30},
                    CanvasCase{"WholeRows", Shape::kFill, 0, 5, 61, 20},
                    CanvasCase{"OnePixel", Shape::kFill, 7, 8, 8, 9},
                    CanvasCase{"OneRow", Shape::kFill, 2, 7, 50, 8},
                    CanvasCase{"OneColumn", Shape::kFill, 9, 2, 10, 30},
                    CanvasCase{"Empty", Shape::kFill, 9, 2, 9, 30},
                    CanvasCase{"Reversed", Shape::kFill, 40, 20, 5, 3},
                    CanvasCase{"AcrossEveryEdge", Shape::kFill, -5, -5, 70, 45},
                    CanvasCase{"FullRange", Shape::kFill, kMin, kMin, kMax, kMax},
                    CanvasCase{"EmptyAtTheTop", Shape::kFill, kMin, kMax, kMax, kMax},
                    CanvasCase{"CornerFarOff", Shape::kFill, 30, 20, kMax, kMax}),
    [](const testing::TestParamInfo<CanvasCase>& info) { return info.param.name; });

// A line walked from both ends at once meets itself in the middle: on one pixel for an odd count,
// between two for an even one. Both, short and long, in every direction, clipped and far off.
INSTANTIATE_TEST_SUITE_P(
    Lines, CanvasFormTest,
    testing::Values(CanvasCase{"ShortOddCount", Shape::kLine, 3, 3, 13, 7},
                    CanvasCase{"ShortEvenCount", Shape::kLine, 3, 3, 14, 7},
                    CanvasCase{"TwoPixels", Shape::kLine, 3, 3, 4, 4},
                    CanvasCase{"LongOddCount", Shape::kLine, 0, 0, 60, 36},
                    CanvasCase{"LongEvenCount", Shape::kLine, 0, 1, 59, 36},
                    CanvasCase{"SteepEvenCountUpward", Shape::kLine, 50, 35, 31, 0},
                    CanvasCase{"SteepOddCountUpward", Shape::kLine, 50, 36, 31, 0},
                    CanvasCase{"Row", Shape::kLine, 58, 9, 2, 9},
                    CanvasCase{"Column", Shape::kLine, 9, 2, 9, 33},
                    CanvasCase{"NoLength", Shape::kLine, 9, 9, 9, 9},
                    CanvasCase{"ClippedEvenVisiblePart", Shape::kLine, -1000, -476, 1000, 524},
                    CanvasCase{"ClippedOddVisiblePart", Shape::kLine, -1000, -477, 1000, 524},
                    CanvasCase{"FarOff", Shape::kLine, -1000000000, -999999760, 1000000000,
                               1000000240},
                    CanvasCase{"FullRangeDiagonal", Shape::kLine, kMin, kMin, kMax, kMax},
                    CanvasCase{"FullRangeShallow", Shape::kLine, kMin, -3, kMax, 40},
                    CanvasCase{"FullRangeSteepUpward", Shape::kLine, 50, kMax, 7, kMin},
                    CanvasCase{"FullRangeRow", Shape::kLine, kMax, 5, kMin, 5},
                    CanvasCase{"FullRangeColumn", Shape::kLine, 9, kMin, 9, kMax},
                    CanvasCase{"EndingJustInside", Shape::kLine, -123456789, -98765432, 0, 0},
                    CanvasCase{"TwoToTheThirtyStepsOnTies", Shape::kLine, -(1 << 29), -(1 << 28),
                               1 << 29, 1 << 28}),
    [](const testing::TestParamInfo<CanvasCase>& info) { return info.param.name; });

// Random calls: corners in and around the picture, and anywhere in the int range.
TEST(CanvasFormRandomTest, KeepThePromisesOfEveryCanvas) {
    std::mt19937 random(13);
    // Goes 40 pixels beyond the left and top edges of the 61 x 37 picture and past the right and
    // bottom ones, so calls inside, clipped and wholly outside can occur.
    std::uniform_int_distribution<int> near(-40, 100);
    std::uniform_int_distribution<int> far(kMin, kMax);
    for (int i = 0; i < 240; ++i) {
        const Shape s = static_cast<Shape>(i % 3);
        // One call in four takes its coordinates from the full int range. As 3 and 4 have no
        // common factor, the far calls are spread over the shapes: 60 of the 240, 20 for each.
        auto coordinate = [&] { return i % 4 == 3 ? far(random) : near(random); };
        const int x1 = coordinate(), y1 = coordinate(), x2 = coordinate(), y2 = coordinate();
        ASSERT_TRUE(KeepsTheCanvasPromises(s, x1, y1, x2, y2));
    }
}

// Every line from the middle of the picture to the points around it: every short count, even and
// odd, in every direction, blended once.
TEST(BlendedLineTest, EveryShortLineBlendsEachPixelOnce) {
    // 35 by 35 end points give 1225 lines. A line has max(|dx|, |dy|) + 1 pixels, from 2 to 18,
    // except for dx = dy = 0, which draws nothing.
    for (int dx = -17; dx <= 17; ++dx) {
        for (int dy = -17; dy <= 17; ++dy) {
            // The ends stay within x 13 to 47 and y 1 to 35, inside the picture, so its edges clip
            // no line and the full pixel count is tested.
            const int x1 = 30, y1 = 18, x2 = 30 + dx, y2 = 18 + dy;
            // Unlike the callable in KeepsTheCanvasPromises this one has no Fits test, so it
            // relies on moves small enough to keep these coordinates within int.
            const qvtest::MovedDraw draw = [=](const CCanvas& target, i64 mx, i64 my, CColor c) {
                DrawLine(target, static_cast<int>(x1 + mx), static_cast<int>(y1 + my),
                         static_cast<int>(x2 + mx), static_cast<int>(y2 + my), c);
                return true;
            };
            // A pixel visited twice, for instance in the middle where the two halves meet, would
            // be blended twice and could end up with another colour.
            ASSERT_TRUE(qvtest::BlendsOncePerPixel(draw, qvtest::kBlendColors[0]))
                << Call(Shape::kLine, x1, y1, x2, y2);
        }
    }
}

// The rows a blended outline takes its lines by (line_rows.h) are DrawLine's pixels exactly, each
// once, in every direction and clipping, the far-off lines included, in a whole canvas and in a
// view whose visible part starts further in.
TEST(LineRowsTest, EveryLinesRowsAreItsDrawnPixelsOnce) {
    constexpr int kW = 23;
    constexpr int kH = 17;
    std::vector<std::array<int, 4>> lines;
    for (int x1 = -3; x1 <= kW + 2; x1 += 4) {
        for (int y1 = -3; y1 <= kH + 2; y1 += 4) {
            for (int x2 = -4; x2 <= kW + 3; x2 += 3) {
                for (int y2 = -4; y2 <= kH + 3; y2 += 3) {
                    lines.push_back({x1, y1, x2, y2});
                }
            }
        }
    }
    std::mt19937 random(31);
    const int far[] = {INT_MIN, INT_MIN + 1, -1000000007, -40, 0, 11, 50, 999999937, INT_MAX};
    std::uniform_int_distribution<int> pick(0, 8);
    for (int i = 0; i < 3000; ++i) {
        lines.push_back(
            {far[pick(random)], far[pick(random)], far[pick(random)], far[pick(random)]});
    }
    for (const int shift : {0, 5}) {  // the view's visible part starts `shift` in on each axis
        for (const auto& l : lines) {
            qvtest::Picture drawn(kW, kH, kW + 3, kPaper);
            const CCanvas view = drawn.Canvas().Sub(-shift, -shift, kW + shift, kH + shift);
            DrawLine(view, l[0], l[1], l[2], l[3], kInk);
            std::vector<int> times(static_cast<size_t>(kW * kH), 0);
            lines::CLineRows rows(l[0], l[1], l[2], l[3], view.originX, view.originY,
                                  i64{view.originX} + kW - 1, i64{view.originY} + kH - 1);
            while (!rows.Done()) {
                const i64 y = rows.Row();
                const lines::Run run = rows.Next();
                for (i64 x = run.from; x <= run.to; ++x) {
                    ASSERT_TRUE(x >= shift && x < kW + shift && y >= shift && y < kH + shift)
                        << "a run outside the view at (" << x << ", " << y << ")";
                    ++times[static_cast<size_t>((y - shift) * kW + (x - shift))];
                }
            }
            for (int y = 0; y < kH; ++y) {
                for (int x = 0; x < kW; ++x) {
                    const int want = drawn.At(x, y) == kInk ? 1 : 0;
                    ASSERT_EQ(times[static_cast<size_t>(y * kW + x)], want)
                        << Call(Shape::kLine, l[0], l[1], l[2], l[3]) << " shifted " << shift
                        << " at (" << x << ", " << y << ")";
                }
            }
        }
    }
}

}  // namespace
