#include "text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>  // Required for: mmap(), mprotect(), the guard page
#include <unistd.h>    // Required for: sysconf()
#define QUORVEL_TEST_GUARD_PAGE 1
#endif

#include "canvas_reference.h"
#include "image.h"
#include "marks.h"
#include "media_reference.h"
#include "screen.h"
#include "shape_reference.h"

namespace {

using Point = std::pair<int, int>;
using qvtest::Canvas;
using qvtest::i64;

constexpr CColor kInk(0x80FF8040u);    // half-transparent: stored, never blended
constexpr CColor kPaper(0x2B4D6F81u);  // not zero: unset pixels must keep it

// The glyph as rows of '#' and '.', as the font's source draws it.
std::vector<std::string> Picture(unsigned char code) {
    const Uint8* glyph = GetGlyph(code);
    std::vector<std::string> rows;
    for (int r = 0; r < kGlyphHeight; ++r) {
        std::string row;
        for (int c = 0; c < kGlyphWidth; ++c) {
            // The shift binds tighter than the &, so this tests bit c of the row. Bit 0 becomes
            // the first character: a row byte of 0x01 gives "#.......".
            row += (glyph[r] >> c & 1) ? '#' : '.';
        }
        rows.push_back(row);
    }
    return rows;
}

// Makes a text readable in a failure message: newlines become \n and other bytes outside 0x20 to
// 0x7E become hex, so byte 1 shows as \x1.
std::string Quote(const std::string& text) {
    std::ostringstream out;
    out << '"';
    // Read as unsigned char, byte 0xFF is 255 and prints as ff. As a signed char it would be
    // negative and print sign-extended.
    for (unsigned char ch : text) {
        if (ch == '\n') {
            out << "\\n";
        } else if (ch < 0x20 || ch > 0x7E) {
            // std::hex stays set on a stream, so std::dec puts it back after the one number.
            out << "\\x" << std::hex << static_cast<int>(ch) << std::dec;
        } else {
            out << ch;
        }
    }
    return out.str() + '"';
}

std::string Call(int x, int y, const char* text) {
    std::ostringstream out;
    // Null is a legal text for DrawText but not for std::string, so it is handled before Quote is
    // called.
    out << "DrawText(" << x << ", " << y << ", " << (text ? Quote(text) : "nullptr") << ")";
    return out.str();
}

// The in-buffer pixels of the text, from the glyph table.
std::set<Point> Reference(int x, int y, const char* text, int w, int h) {
    std::set<Point> ink;
    qvtest::VisitTextPixels(x, y, text, [&](i64 px, i64 py) {
        // The range check runs on the 64-bit values. A text near INT_MAX has pixels beyond the int
        // range, and narrowing those first could wrap them back into the picture.
        if (px >= 0 && px < w && py >= 0 && py < h) {
            ink.insert({static_cast<int>(px), static_cast<int>(py)});
        }
    });
    return ink;
}

// Whole-canvas comparison: kInk at the points, the paper elsewhere, the guards intact.
testing::AssertionResult Matches(const Canvas& canvas, const std::set<Point>& ink) {
    return qvtest::Matches(canvas, qvtest::MarksAt(ink, canvas.Width(), canvas.Height()), kInk);
}

// The font ----------------------------------------------------------------------------------------

// A few glyphs as they must look, which pins the table's orientation: top row first, bit 0 the
// leftmost column.
TEST(FontTest, GlyphsLookAsDrawn) {
    EXPECT_EQ(Picture('A'),
              (std::vector<std::string>{"..###...", ".#...#..", ".#...#..", ".#####..", ".#...#..",
                                        ".#...#..", ".#...#..", "........"}));
    EXPECT_EQ(Picture('g'),
              (std::vector<std::string>{"........", "........", "..####..", ".#...#..", ".#...#..",
                                        "..####..", ".....#..", "..###..."}));
    EXPECT_EQ(Picture('/'),
              (std::vector<std::string>{".....#..", "....#...", "....#...", "...#....", "..#.....",
                                        "..#.....", ".#......", "........"}));
    EXPECT_EQ(Picture(' '), std::vector<std::string>(8, "........"));
    EXPECT_EQ(Picture(0x80),
              (std::vector<std::string>{"#######.", "#.....#.", "#.....#.", "#.....#.", "#.....#.",
                                        "#.....#.", "#######.", "........"}));
}

TEST(FontTest, EveryByteWithoutAGlyphShowsThePlaceholder) {
    // Byte 0xFF stands for the placeholder, and the loop compares all 256 codes with it. The check
    // works both ways: the 95 codes from 0x20 to 0x7E must differ from it, and the other 161 must
    // equal it.
    const std::vector<std::string> placeholder = Picture(0xFF);
    for (int code = 0; code < 256; ++code) {
        const bool printable = code >= 0x20 && code <= 0x7E;
        EXPECT_EQ(Picture(static_cast<unsigned char>(code)) == placeholder, !printable)
            << "byte 0x" << std::hex << code;
    }
}

TEST(FontTest, PrintableGlyphsAreDistinctInkedAndKeepTheirCellsMargins) {
    // The characters allowed to reach the bottom row of the cell. The loop demands exactly this
    // set: a listed character without ink in that row fails just as an unlisted one with ink does.
    const std::string descenders = "gjpqy,;_";
    std::set<std::vector<std::string>> seen;
    for (int code = 0x20; code <= 0x7E; ++code) {
        const std::vector<std::string> picture = Picture(static_cast<unsigned char>(code));
        // insert reports false in second when the same picture is already in the set, which means
        // that two codes look alike.
        EXPECT_TRUE(seen.insert(picture).second) << "'" << static_cast<char>(code) << "'";
        int ink = 0;
        for (int r = 0; r < kGlyphHeight; ++r) {
            for (int c = 0; c < kGlyphWidth; ++c) {
                ink += picture[r][c] == '#';
            }
            // A blank last column keeps neighbouring letters apart, since cells are placed side by
            // side with no extra spacing.
            EXPECT_EQ(picture[r][kGlyphWidth - 1], '.') << "'" << static_cast<char>(code) << "'";
        }
        EXPECT_EQ(ink > 0, code != ' ') << "'" << static_cast<char>(code) << "'";
        const bool descends = picture[kGlyphHeight - 1] != "........";
        EXPECT_EQ(descends, descenders.find(static_cast<char>(code)) != std::string::npos)
            << "'" << static_cast<char>(code) << "'";
    }
}

// Measuring -------------------------------------------------------------------------------------

struct MeasureCase {
    const char* name;
    const char* text;
    int width, height;
};

void PrintTo(const MeasureCase& c, std::ostream* out) {
    *out << c.name;
}

class MeasureTest : public testing::TestWithParam<MeasureCase> {};

// The width is the longest line's byte count times 8, and the height is 8 for each line, where a
// newline starts another line even if nothing follows it. So "ab\nabcd\nc" is 4 * 8 = 32 wide and
// 3 * 8 = 24 high, and "abc\n" is 16 high.
TEST_P(MeasureTest, GivesTheBoxOfTheLongestLineAndEveryLine) {
    const MeasureCase& c = GetParam();
    const CTextSize size = MeasureText(c.text);
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
}

// Null measures like the empty text: no width but one line of height. Bytes without a glyph count
// as full cells, because the placeholder is drawn for them.
INSTANTIATE_TEST_SUITE_P(
    Texts, MeasureTest,
    testing::Values(MeasureCase{"Null", nullptr, 0, 8}, MeasureCase{"Empty", "", 0, 8},
                    MeasureCase{"OneByte", "x", 8, 8}, MeasureCase{"OneLine", "abc", 24, 8},
                    MeasureCase{"TrailingNewline", "abc\n", 24, 16},
                    MeasureCase{"OnlyNewlines", "\n\n", 0, 24},
                    MeasureCase{"LongestLineInTheMiddle", "ab\nabcd\nc", 32, 24},
                    MeasureCase{"PlaceholdersCount", "\t\r\x01\xff", 32, 8},
                    MeasureCase{"SpacesCount", "   \n ", 24, 16}),
    [](const testing::TestParamInfo<MeasureCase>& info) { return info.param.name; });

TEST(MeasureTest, TheBoxHoldsEveryPixelDrawn) {
    std::mt19937 random(31);
    std::uniform_int_distribution<int> byte(1, 255);
    std::uniform_int_distribution<int> length(0, 12);
    for (int i = 0; i < 300; ++i) {
        std::string text;
        for (int n = length(random); n > 0; --n) {
            // About a quarter of the bytes are newlines, so most longer texts have several lines.
            // The byte range starts at 1, since a zero would end the C string early.
            text += static_cast<char>(random() % 4 == 0 ? '\n' : byte(random));
        }
        const CTextSize size = MeasureText(text.c_str());
        // One pixel more than the box on each side, with the text drawn at (1, 1). Ink that leaves
        // the measured box by a pixel lands in this border and is seen, and an empty text still
        // gets a canvas 2 pixels wide.
        Canvas canvas(size.width + 2, size.height + 2, kPaper);
        DrawText(1, 1, text.c_str(), kInk);
        for (int y = 0; y < canvas.Height(); ++y) {
            for (int x = 0; x < canvas.Width(); ++x) {
                const bool inBox = x >= 1 && x <= size.width && y >= 1 && y <= size.height;
                if (!inBox) {
                    ASSERT_EQ(canvas.At(x, y), kPaper) << Quote(text) << " at " << x << ", " << y;
                }
            }
        }
    }
}

// Drawing ---------------------------------------------------------------------------------------

struct TextCase {
    const char* name;
    int x, y;
    const char* text;
};

void PrintTo(const TextCase& c, std::ostream* out) {
    *out << c.name;
}

// Neither 37 nor 29 is a multiple of 8, so a text from the origin has cells cut by both the right
// and the bottom edge.
class DrawTextTest : public testing::TestWithParam<TextCase> {
protected:
    static constexpr int kW = 37;
    static constexpr int kH = 29;
};

// Compares the whole buffer, so a missing pixel, an extra one and a write outside the buffer all
// fail, and the message repeats the exact call.
TEST_P(DrawTextTest, SetsExactlyTheGlyphPixelsInsideTheBuffer) {
    const TextCase& c = GetParam();
    Canvas canvas(kW, kH, kPaper);
    DrawText(c.x, c.y, c.text, kInk);
    EXPECT_TRUE(Matches(canvas, Reference(c.x, c.y, c.text, kW, kH))) << Call(c.x, c.y, c.text);
}

constexpr int kMin = INT_MIN;
constexpr int kMax = INT_MAX;

// In ExactlyOneCellOutside the text starts at (-8, -8), so "a", "b" and "c" end just outside and
// "d" lands at (0, 0). In LaterLinesComeIn the lines start at -20, -12, -4, 4 and 12, so the third
// is cut and the last two are whole. The cases at INT_MIN and INT_MAX need positions that are
// advanced without int overflow: one cell after INT_MAX is already out of range.
INSTANTIATE_TEST_SUITE_P(
    Texts, DrawTextTest,
    testing::Values(
        TextCase{"Inside", 2, 3, "Hi!"}, TextCase{"AtTheOrigin", 0, 0, "Ag"},
        TextCase{"Lines", 1, 1, "ab\ncd\ne"}, TextCase{"EmptyLinesStillAdvance", 0, 0, "a\n\nb"},
        TextCase{"TrailingNewline", 0, 0, "xy\n"}, TextCase{"Empty", 3, 3, ""},
        TextCase{"Null", 3, 3, nullptr}, TextCase{"BytesWithoutGlyphs", 0, 0, "\t\x7f\n\x80\xff\r"},
        TextCase{"SpaceDrawsNothing", 5, 5, "   "}, TextCase{"CutByTheLeftEdge", -3, 4, "MWM"},
        TextCase{"CutByTheTopEdge", 2, -5, "gqy\nAB"}, TextCase{"CutByTheRightEdge", 33, 2, "XYZ"},
        TextCase{"CutByTheBottomEdge", 1, 25, "#@"},
        TextCase{"CutAtEveryCorner", -4, -4, "0123456\n1\n2\n3\n4567890"},
        TextCase{"WholeCellsOutsideOnTheLeft", -17, 0, "abcdefg"},
        TextCase{"ExactlyOneCellOutside", -8, -8, "ab\ncd"},
        TextCase{"LaterLinesComeIn", 0, -20, "1\n2\n3\n4\n5"},
        TextCase{"LinesBelowTheBuffer", 0, 20, "1\n2\n3\n4\n5"},
        TextCase{"WiderThanTheBuffer", -5, 0, "the quick brown fox jumps"},
        TextCase{"FarLeft", -1000000, 0, "abc"}, TextCase{"FarBelow", 0, 1000000, "abc"},
        TextCase{"MinimumCorner", kMin, kMin, "abc\ndef"},
        TextCase{"MaximumCorner", kMax, kMax, "abc\ndef"},
        TextCase{"MinimumXInsideY", kMin, 4, "abc"}, TextCase{"MaximumYInsideX", 4, kMax, "abc"},
        TextCase{"MaximumXInsideY", kMax, 4, "abc"}, TextCase{"MinimumYInsideX", 4, kMin, "abc"}),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

// Texts at every offset around the edges and corners, against the same text drawn on a buffer
// large enough to hold it whole, seen through a window the size of the small one.
TEST(DrawTextClipTest, MatchesTheUnclippedTextAtEveryOffsetAroundTheBuffer) {
    constexpr int kW = 21;
    constexpr int kH = 13;
    // Large enough to hold the text whole at both ends of the loops. At -26 it starts at 14 in the
    // big buffer. At x = 23 its 24 columns end at 23 + 40 + 24 = 87, inside the width of 101, and
    // at y = 15 its 24 rows end at 79, inside the height of 93.
    constexpr int kMargin = 40;
    const char* text = "A#g\n\xff/j\nW";
    // The text is 24 x 24, so at -26 it ends two pixels before the buffer, and at kW + 2 or kH + 2
    // it starts two pixels past the edge. Between them each glyph is cut at each possible column
    // and row.
    for (int y = -26; y <= kH + 2; ++y) {
        for (int x = -26; x <= kW + 2; ++x) {
            Canvas small(kW, kH, kPaper);
            std::set<Point> expected;
            {
                // The inner scope ends the big canvas before the second DrawText. That call names
                // no target, so it must find the small canvas as the screen's buffer again.
                Canvas big(kW + 2 * kMargin, kH + 2 * kMargin, kPaper);
                DrawText(x + kMargin, y + kMargin, text, kInk);
                for (int py = 0; py < kH; ++py) {
                    for (int px = 0; px < kW; ++px) {
                        if (big.At(px + kMargin, py + kMargin) == kInk) {
                            expected.insert({px, py});
                        }
                    }
                }
            }
            DrawText(x, y, text, kInk);
            ASSERT_TRUE(Matches(small, expected)) << Call(x, y, text);
        }
    }
}

TEST(DrawTextClipTest, RandomTextsNearTheBufferMatchTheGlyphTable) {
    constexpr int kW = 30;
    constexpr int kH = 20;
    std::mt19937 random(20261222);
    // A line can be 20 cells, or 160 pixels, long, so a start at -60 still reaches across the 30
    // columns. Starts as high as -40 leave whole lines above the buffer before one shows.
    std::uniform_int_distribution<int> x(-60, kW + 10);
    std::uniform_int_distribution<int> y(-40, kH + 10);
    std::uniform_int_distribution<int> byte(1, 255);
    std::uniform_int_distribution<int> length(0, 20);
    Canvas canvas(kW, kH, kPaper);
    for (int i = 0; i < 2000; ++i) {
        std::string text;
        for (int n = length(random); n > 0; --n) {
            text += static_cast<char>(random() % 5 == 0 ? '\n' : byte(random));
        }
        // Position and text are drawn in separate statements. As arguments of one call their order
        // would be unspecified, and the same seed could give different cases on another platform.
        const int px = x(random);
        const int py = y(random);
        // One canvas serves all 2000 rounds, so the ink of the previous text has to go first.
        canvas.Clear();
        DrawText(px, py, text.c_str(), kInk);
        ASSERT_TRUE(Matches(canvas, Reference(px, py, text.c_str(), kW, kH)))
            << Call(px, py, text.c_str());
    }
}

TEST(DrawTextTest, StoresTheColourAsItIsAndLeavesTheRestOfTheCell) {
    Canvas canvas(8, 8, kPaper);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Gives each of the 64 pixels a different colour, so a pixel that was changed or moved
            // can't pass as its neighbour. It writes through screen.pixels, which is the canvas's
            // own memory here.
            screen.pixels[x + y * 8] = CColor(static_cast<Uint32>(0x01020304u * (x + 8 * y + 1)));
        }
    }
    const std::vector<CColor> before = canvas.Actual();
    // Alpha is 0, so a blend would leave the pixels as they were. Finding the colour stored shows
    // that this form of DrawText does not blend.
    const CColor clear(0x00123456u);
    DrawText(0, 0, "&", clear);
    const Uint8* glyph = GetGlyph('&');
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const CColor want =
                (glyph[y] >> x & 1) ? clear : before[static_cast<size_t>(x + 8 * y)];
            EXPECT_EQ(canvas.At(x, y), want) << x << ", " << y;
        }
    }
}

TEST(DrawTextTest, DrawsNothingWithoutABuffer) {
    Canvas canvas(4, 4, kPaper);
    // Takes away one thing at a time: first the pixels, then the width, then the height. Each is
    // put back before the next call, so each is tested alone, and all are back before the canvas
    // is compared and destroyed.
    CColor* const pixels = screen.pixels;
    screen.pixels = nullptr;
    DrawText(0, 0, "abc", kInk);
    screen.pixels = pixels;
    screen.width = 0;
    DrawText(0, 0, "abc", kInk);
    screen.width = 4;
    screen.height = 0;
    DrawText(0, 0, "abc", kInk);
    screen.height = 4;
    EXPECT_TRUE(Matches(canvas, {}));
}

// Every glyph -----------------------------------------------------------------------------------

// The font as drawn today, row bytes top row first, bit c column c: a change to any glyph fails.
struct PinnedGlyph {
    int code;
    Uint8 rows[kGlyphHeight];
};

// One entry for each printable code in order, then byte 0x80 standing for all codes without a
// glyph. A glyph changed on purpose has to be changed here too.
constexpr PinnedGlyph kPinnedGlyphs[] = {
    {' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {'!', {0x08, 0x08, 0x08, 0x08, 0x08, 0x00, 0x08, 0x00}},
    {'"', {0x14, 0x14, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {'#', {0x14, 0x14, 0x3E, 0x14, 0x3E, 0x14, 0x14, 0x00}},
    {'$', {0x08, 0x3C, 0x0A, 0x1C, 0x28, 0x1E, 0x08, 0x00}},
    {'%', {0x06, 0x26, 0x10, 0x08, 0x04, 0x32, 0x30, 0x00}},
    {'&', {0x0C, 0x12, 0x0A, 0x04, 0x2A, 0x12, 0x2C, 0x00}},
    {'\'', {0x08, 0x08, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {'(', {0x10, 0x08, 0x04, 0x04, 0x04, 0x08, 0x10, 0x00}},
    {')', {0x04, 0x08, 0x10, 0x10, 0x10, 0x08, 0x04, 0x00}},
    {'*', {0x00, 0x08, 0x2A, 0x1C, 0x2A, 0x08, 0x00, 0x00}},
    {'+', {0x00, 0x08, 0x08, 0x3E, 0x08, 0x08, 0x00, 0x00}},
    {',', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C, 0x04}},
    {'-', {0x00, 0x00, 0x00, 0x3E, 0x00, 0x00, 0x00, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C, 0x00}},
    {'/', {0x20, 0x10, 0x10, 0x08, 0x04, 0x04, 0x02, 0x00}},
    {'0', {0x1C, 0x22, 0x32, 0x2A, 0x26, 0x22, 0x1C, 0x00}},
    {'1', {0x08, 0x0C, 0x0A, 0x08, 0x08, 0x08, 0x3E, 0x00}},
    {'2', {0x1C, 0x22, 0x20, 0x10, 0x08, 0x04, 0x3E, 0x00}},
    {'3', {0x1C, 0x22, 0x20, 0x18, 0x20, 0x22, 0x1C, 0x00}},
    {'4', {0x10, 0x18, 0x14, 0x12, 0x3E, 0x10, 0x10, 0x00}},
    {'5', {0x3E, 0x02, 0x1E, 0x20, 0x20, 0x22, 0x1C, 0x00}},
    {'6', {0x18, 0x04, 0x02, 0x1E, 0x22, 0x22, 0x1C, 0x00}},
    {'7', {0x3E, 0x20, 0x10, 0x08, 0x04, 0x04, 0x04, 0x00}},
    {'8', {0x1C, 0x22, 0x22, 0x1C, 0x22, 0x22, 0x1C, 0x00}},
    {'9', {0x1C, 0x22, 0x22, 0x3C, 0x20, 0x10, 0x0C, 0x00}},
    {':', {0x00, 0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {';', {0x00, 0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x04}},
    {'<', {0x10, 0x08, 0x04, 0x02, 0x04, 0x08, 0x10, 0x00}},
    {'=', {0x00, 0x00, 0x3E, 0x00, 0x3E, 0x00, 0x00, 0x00}},
    {'>', {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02, 0x00}},
    {'?', {0x1C, 0x22, 0x20, 0x10, 0x08, 0x00, 0x08, 0x00}},
    {'@', {0x1C, 0x22, 0x3A, 0x2A, 0x1A, 0x02, 0x3C, 0x00}},
    {'A', {0x1C, 0x22, 0x22, 0x3E, 0x22, 0x22, 0x22, 0x00}},
    {'B', {0x1E, 0x22, 0x22, 0x1E, 0x22, 0x22, 0x1E, 0x00}},
    {'C', {0x1C, 0x22, 0x02, 0x02, 0x02, 0x22, 0x1C, 0x00}},
    {'D', {0x0E, 0x12, 0x22, 0x22, 0x22, 0x12, 0x0E, 0x00}},
    {'E', {0x3E, 0x02, 0x02, 0x1E, 0x02, 0x02, 0x3E, 0x00}},
    {'F', {0x3E, 0x02, 0x02, 0x1E, 0x02, 0x02, 0x02, 0x00}},
    {'G', {0x1C, 0x22, 0x02, 0x3A, 0x22, 0x22, 0x3C, 0x00}},
    {'H', {0x22, 0x22, 0x22, 0x3E, 0x22, 0x22, 0x22, 0x00}},
    {'I', {0x1C, 0x08, 0x08, 0x08, 0x08, 0x08, 0x1C, 0x00}},
    {'J', {0x38, 0x10, 0x10, 0x10, 0x10, 0x12, 0x0C, 0x00}},
    {'K', {0x22, 0x12, 0x0A, 0x06, 0x0A, 0x12, 0x22, 0x00}},
    {'L', {0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x3E, 0x00}},
    {'M', {0x22, 0x36, 0x2A, 0x2A, 0x22, 0x22, 0x22, 0x00}},
    {'N', {0x22, 0x22, 0x26, 0x2A, 0x32, 0x22, 0x22, 0x00}},
    {'O', {0x1C, 0x22, 0x22, 0x22, 0x22, 0x22, 0x1C, 0x00}},
    {'P', {0x1E, 0x22, 0x22, 0x1E, 0x02, 0x02, 0x02, 0x00}},
    {'Q', {0x1C, 0x22, 0x22, 0x22, 0x2A, 0x12, 0x2C, 0x00}},
    {'R', {0x1E, 0x22, 0x22, 0x1E, 0x0A, 0x12, 0x22, 0x00}},
    {'S', {0x1C, 0x22, 0x02, 0x1C, 0x20, 0x22, 0x1C, 0x00}},
    {'T', {0x3E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x00}},
    {'U', {0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x1C, 0x00}},
    {'V', {0x22, 0x22, 0x22, 0x22, 0x22, 0x14, 0x08, 0x00}},
    {'W', {0x22, 0x22, 0x22, 0x2A, 0x2A, 0x36, 0x22, 0x00}},
    {'X', {0x22, 0x22, 0x14, 0x08, 0x14, 0x22, 0x22, 0x00}},
    {'Y', {0x22, 0x22, 0x14, 0x08, 0x08, 0x08, 0x08, 0x00}},
    {'Z', {0x3E, 0x20, 0x10, 0x08, 0x04, 0x02, 0x3E, 0x00}},
    {'[', {0x1C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x1C, 0x00}},
    {'\\', {0x02, 0x04, 0x04, 0x08, 0x10, 0x10, 0x20, 0x00}},
    {']', {0x1C, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1C, 0x00}},
    {'^', {0x08, 0x14, 0x22, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3E}},
    {'`', {0x04, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {'a', {0x00, 0x00, 0x1C, 0x20, 0x3C, 0x22, 0x3C, 0x00}},
    {'b', {0x02, 0x02, 0x1E, 0x22, 0x22, 0x22, 0x1E, 0x00}},
    {'c', {0x00, 0x00, 0x3C, 0x02, 0x02, 0x02, 0x3C, 0x00}},
    {'d', {0x20, 0x20, 0x3C, 0x22, 0x22, 0x22, 0x3C, 0x00}},
    {'e', {0x00, 0x00, 0x1C, 0x22, 0x3E, 0x02, 0x3C, 0x00}},
    {'f', {0x18, 0x04, 0x1E, 0x04, 0x04, 0x04, 0x04, 0x00}},
    {'g', {0x00, 0x00, 0x3C, 0x22, 0x22, 0x3C, 0x20, 0x1C}},
    {'h', {0x02, 0x02, 0x1E, 0x22, 0x22, 0x22, 0x22, 0x00}},
    {'i', {0x08, 0x00, 0x0C, 0x08, 0x08, 0x08, 0x1C, 0x00}},
    {'j', {0x10, 0x00, 0x18, 0x10, 0x10, 0x10, 0x12, 0x0C}},
    {'k', {0x02, 0x02, 0x12, 0x0A, 0x06, 0x0A, 0x12, 0x00}},
    {'l', {0x0C, 0x08, 0x08, 0x08, 0x08, 0x08, 0x1C, 0x00}},
    {'m', {0x00, 0x00, 0x16, 0x2A, 0x2A, 0x2A, 0x22, 0x00}},
    {'n', {0x00, 0x00, 0x1E, 0x22, 0x22, 0x22, 0x22, 0x00}},
    {'o', {0x00, 0x00, 0x1C, 0x22, 0x22, 0x22, 0x1C, 0x00}},
    {'p', {0x00, 0x00, 0x1E, 0x22, 0x22, 0x1E, 0x02, 0x02}},
    {'q', {0x00, 0x00, 0x3C, 0x22, 0x22, 0x3C, 0x20, 0x20}},
    {'r', {0x00, 0x00, 0x1A, 0x26, 0x02, 0x02, 0x02, 0x00}},
    {'s', {0x00, 0x00, 0x3C, 0x02, 0x1C, 0x20, 0x1E, 0x00}},
    {'t', {0x04, 0x04, 0x1E, 0x04, 0x04, 0x24, 0x18, 0x00}},
    {'u', {0x00, 0x00, 0x22, 0x22, 0x22, 0x22, 0x3C, 0x00}},
    {'v', {0x00, 0x00, 0x22, 0x22, 0x22, 0x14, 0x08, 0x00}},
    {'w', {0x00, 0x00, 0x22, 0x22, 0x2A, 0x2A, 0x14, 0x00}},
    {'x', {0x00, 0x00, 0x22, 0x14, 0x08, 0x14, 0x22, 0x00}},
    {'y', {0x00, 0x00, 0x22, 0x22, 0x22, 0x3C, 0x20, 0x1C}},
    {'z', {0x00, 0x00, 0x3E, 0x10, 0x08, 0x04, 0x3E, 0x00}},
    {'{', {0x30, 0x08, 0x08, 0x04, 0x08, 0x08, 0x30, 0x00}},
    {'|', {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x00}},
    {'}', {0x06, 0x08, 0x08, 0x10, 0x08, 0x08, 0x06, 0x00}},
    {'~', {0x00, 0x00, 0x2C, 0x12, 0x00, 0x00, 0x00, 0x00}},
    {0x80, {0x7F, 0x41, 0x41, 0x41, 0x41, 0x41, 0x7F, 0x00}},
};

// Does for pinned rows what Picture does for the font's own, so that a mismatch prints as two
// drawings and not as two lists of bytes.
std::vector<std::string> PictureOf(const Uint8* rows) {
    std::vector<std::string> picture;
    for (int r = 0; r < kGlyphHeight; ++r) {
        std::string row;
        for (int c = 0; c < kGlyphWidth; ++c) {
            row += (rows[r] >> c & 1) ? '#' : '.';
        }
        picture.push_back(row);
    }
    return picture;
}

TEST(FontTest, EveryGlyphAndThePlaceholderArePinned) {
    // The loop below visits just the entries present, so a dropped one would go unnoticed. 95
    // printable codes and the placeholder make 96.
    ASSERT_EQ(std::size(kPinnedGlyphs), 96u);
    for (const PinnedGlyph& pinned : kPinnedGlyphs) {
        EXPECT_EQ(Picture(static_cast<unsigned char>(pinned.code)), PictureOf(pinned.rows))
            << "the glyph of byte 0x" << std::hex << pinned.code;
    }
}

// Fonts as the tests know them ------------------------------------------------------------------

// A font by its stated rule: its cell size and which pixels of the glyph each byte shows are
// inked. `font` is the CFont drawn, null for the built-in font.
struct FontModel {
    std::string name;
    int cellWidth, cellHeight;
    // Not owned. For sheet fonts it points into the static vector in Fonts(), which lives until
    // the program ends.
    const CFont* font;
    std::function<bool(unsigned char code, int c, int r)> inked;
};

// The placeholder of a font of w x h cells as its header states it: the outline of the
// rectangle from (0, 0) to (w - 2, h - 2), a single column or row where those are below 0.
bool InPlaceholder(int w, int h, int c, int r) {
    // The max keeps a side of 1 at index 0 instead of -1. An 8 x 8 cell gives right = bottom = 6,
    // a hollow 7 x 7 frame. A 3 x 5 cell gives 1 and 3, where the left and right edges touch and
    // the outline is solid. A 1 x 1 cell is its single pixel.
    const int right = std::max(w - 2, 0);
    const int bottom = std::max(h - 2, 0);
    return c <= right && r <= bottom && (c == 0 || c == right || r == 0 || r == bottom);
}

// A sheet pixel of its own for every position: alpha over its whole range, so that the ink
// threshold shows, in colours that must not matter.
CColor SheetPixel(int x, int y, int seed) {
    // A hash of the position and the seed, in unsigned arithmetic that wraps by definition. It
    // depends on nothing else, so a model can work out any sheet pixel again after the sheet is
    // gone.
    Uint32 v = static_cast<Uint32>(x) * 73856093u ^ static_cast<Uint32>(y) * 19349663u ^
               static_cast<Uint32>(seed) * 83492791u;
    v ^= v >> 13;
    v *= 0x5BD1E995u;
    v ^= v >> 15;
    return CColor(v);
}

// A glyph sheet: its size, the cells, the codes, the columns given to Create (0: as many as fit)
// and the seed of its pixels. Every sheet has pixels outside the cells the font uses, which must
// not show.
struct SheetLayout {
    // The name becomes part of a test's name, so it must be unique and made of letters and digits.
    const char* name;
    int width, height, cellWidth, cellHeight, firstCode, count, columns, seed;
};

// The order matters: Fonts() puts entry i at i + 1, and tests that use Fonts()[1], kSheets[0] or
// kSheets[1] also repeat that entry's cell size and codes. Each sheet must hold its count:
// Font12x10 has 5 columns and 60 / 10 = 6 rows, 30 cells for 26 codes.
constexpr SheetLayout kSheets[] = {
    {"Font5x7", 83, 45, 5, 7, ' ', 95, 0, 1},       // 16 columns fit and are taken
    {"Font12x10", 100, 60, 12, 10, 'A', 26, 5, 2},  // 5 columns given where 8 fit
    {"Font9x4", 40, 40, 9, 4, 0, 30, 0, 3},         // from byte 0, the newline's cell included
    {"Font64x2", 130, 20, 64, 2, 'a', 12, 2, 4},   {"Font70x3", 211, 12, 70, 3, '0', 10, 3, 5},
    {"Font1x1", 16, 16, 1, 1, 0, 256, 16, 6},  // every byte
};

// The sheet of a layout, as an image.
void MakeSheet(const SheetLayout& s, CImage& sheet) {
    ASSERT_TRUE(sheet.Create(s.width, s.height));
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            sheet.SetPixel(x, y, SheetPixel(x, y, s.seed));
        }
    }
}

// Has the signature of FontModel::inked, so it can serve as the rule of both the built-in font and
// its copy made from a sheet.
bool BuiltinInked(unsigned char code, int c, int r) {
    return (GetGlyph(code)[r] >> c & 1) != 0;
}

// The built-in font, every sheet font, and a font made from a sheet of the built-in glyphs, which
// must draw as the built-in font does (its placeholder included). Made once; each sheet is
// destroyed as soon as its font is made.
const std::vector<FontModel>& Fonts() {
    // Sized once for all fonts, because the models keep pointers to the elements and a vector that
    // grew would move them. It is declared before the models, so it is also destroyed after them.
    static std::vector<CFont> fonts(std::size(kSheets) + 1);
    static const std::vector<FontModel> models = [] {
        std::vector<FontModel> all;
        all.push_back({"Builtin", kGlyphWidth, kGlyphHeight, nullptr, BuiltinInked});
        for (size_t i = 0; i < std::size(kSheets); ++i) {
            const SheetLayout s = kSheets[i];
            CImage sheet;
            MakeSheet(s, sheet);
            std::string reason;
            // EXPECT_TRUE rather than ASSERT_TRUE, since an assertion can't return from a lambda
            // that yields a value. A font that fails here shows up again in the tests that draw
            // it.
            EXPECT_TRUE(fonts[i].Create(sheet, s.cellWidth, s.cellHeight, s.firstCode, s.count,
                                        s.columns, &reason))
                << s.name << ": " << reason;
            sheet.Destroy();
            // The same choice Create has to make: the given columns, or as many whole cells as
            // fit. For Font5x7 that is 83 / 5 = 16, with 3 pixel columns left over.
            const int across = s.columns > 0 ? s.columns : s.width / s.cellWidth;
            all.push_back({s.name, s.cellWidth, s.cellHeight, &fonts[i],
                           [s, across](unsigned char code, int c, int r) {
                               // The cell's index from the first code, row by row. In Font12x10,
                               // 'G' is cell 6; with 5 across it lies in column 1, row 1, so its
                               // top-left pixel is (12, 10) on the sheet. Codes below the first
                               // give a negative index and get the placeholder, as do those past
                               // the last.
                               const int cell = code - s.firstCode;
                               if (cell < 0 || cell >= s.count) {
                                   return InPlaceholder(s.cellWidth, s.cellHeight, c, r);
                               }
                               const int x = cell % across * s.cellWidth + c;
                               const int y = cell / across * s.cellHeight + r;
                               // The ink rule: alpha from 128 up, whatever the colour.
                               return SheetPixel(x, y, s.seed).a >= 128;
                           }});
        }
        CImage sheet;
        // 16 x 6 cells are 96, one more than the 95 codes need.
        EXPECT_TRUE(sheet.Create(16 * kGlyphWidth, 6 * kGlyphHeight));
        for (int i = 0; i < 95; ++i) {
            for (int r = 0; r < kGlyphHeight; ++r) {
                for (int c = 0; c < kGlyphWidth; ++c) {
                    if (BuiltinInked(static_cast<unsigned char>(0x20 + i), c, r)) {
                        // Alpha 0x80 is the lowest value that counts as ink, so this sheet also
                        // sits on the threshold. Pixels without ink are not set, so they must be
                        // below it as Create leaves them.
                        sheet.SetPixel(i % 16 * kGlyphWidth + c, i / 16 * kGlyphHeight + r,
                                       CColor(0x80FFFFFFu));
                    }
                }
            }
        }
        CFont& builtin = fonts[std::size(kSheets)];
        EXPECT_TRUE(builtin.Create(sheet, kGlyphWidth, kGlyphHeight, 0x20, 95));
        sheet.Destroy();
        all.push_back({"BuiltinSheet", kGlyphWidth, kGlyphHeight, &builtin, BuiltinInked});
        return all;
    }();
    return models;
}

// The call under test into `target`, and its global form into the screen's buffer. At scale 1
// the built-in font is drawn by the form without a scale.
void DrawIn(const CCanvas& target, const FontModel& m, int x, int y, const char* text, CColor c,
            int k) {
    if (m.font != nullptr) {
        DrawString(target, *m.font, x, y, text, c, k);
    } else if (k == 1) {
        DrawString(target, x, y, text, c);
    } else {
        DrawString(target, x, y, text, c, k);
    }
}

// Makes the same choices as DrawIn without a target, so that a test can run both from one model
// and compare the results.
void DrawGlobal(const FontModel& m, int x, int y, const char* text, CColor c, int k) {
    if (m.font != nullptr) {
        DrawString(*m.font, x, y, text, c, k);
    } else if (k == 1) {
        DrawString(x, y, text, c);
    } else {
        DrawString(x, y, text, c, k);
    }
}

// The w x h pixels `before` after the text, from the font's rule block by block: each inked
// block's pixels inside the picture set to c, or blended with it.
std::vector<CColor> Expected(std::vector<CColor> pixels, int w, int h, const FontModel& m, i64 x,
                             i64 y, const char* text, i64 k, CColor c, bool blend) {
    // The visitor gives the top-left corner of each inked block, k pixels on a side. Working by
    // blocks keeps huge scales cheap: one block at scale INT_MAX is clipped to the picture and not
    // walked pixel by pixel.
    qvtest::VisitTextBlocks(
        x, y, text, m.cellWidth, m.cellHeight, k, m.inked, [&](i64 left, i64 top) {
            // Both ends are clipped in 64 bits, since top + k can pass INT_MAX when the two are
            // large. A block wholly outside gives an empty range.
            for (i64 py = std::max<i64>(top, 0); py < std::min<i64>(top + k, h); ++py) {
                for (i64 px = std::max<i64>(left, 0); px < std::min<i64>(left + k, w); ++px) {
                    CColor& p = pixels[static_cast<size_t>(py * w + px)];
                    // A blend reads the pixel already there. Blocks of one text don't overlap, so
                    // each pixel is blended at most once, which is what the drawing has to match.
                    p = blend ? qvtest::ReferenceBlend(c, p) : c;
                }
            }
        });
    return pixels;
}

std::string Describe(const FontModel& m, int x, int y, const std::string& text, int k) {
    std::ostringstream out;
    out << "DrawString(" << m.name << ", " << x << ", " << y << ", " << Quote(text) << ", scale "
        << k << ")";
    return out.str();
}

// Canvases, scales and fonts: every promise --------------------------------------------------

struct TextCall {
    int x, y;
    std::string text;
};

// Small scales put several cells in the picture, 7 to 9 lie around the width of a glyph, and 64
// makes one block wider than the 61 columns. At 1 << 24 a built-in cell is 2^27 pixels wide, and
// at INT_MAX a cell more than one pixel wide is beyond the int range.
constexpr int kScales[] = {1, 2, 3, 7, 8, 9, 64, 1000, 1 << 24, INT_MAX};

// Calls for a font at scale k: texts of random bytes and newlines at positions that put cell and
// block edges on every side of a 61 x 37 picture, far off, and at the ends of the int range.
std::vector<TextCall> CallsFor(const FontModel& m, int k, unsigned seed) {
    // Seeded by the caller, so the same font and scale give the same calls in each test that asks
    // for them.
    std::mt19937 random(seed);
    const i64 cellW = i64{m.cellWidth} * k;
    const i64 cellH = i64{m.cellHeight} * k;
    const auto text = [&random] {
        std::string t;
        const int n = std::uniform_int_distribution<int>(1, 10)(random);
        for (int i = 0; i < n; ++i) {
            // Adding 1 to a remainder below 255 gives 1 to 255, so a text has no zero byte that
            // would end it early.
            t += random() % 4 == 0 ? '\n' : static_cast<char>(1 + random() % 255);
        }
        return t;
    };
    std::vector<TextCall> calls;
    const auto add = [&calls](i64 x, i64 y, std::string t) {
        // Offsets made from the cell size may not fit an int: at scale INT_MAX, 1 - cellW is far
        // below INT_MIN for a wide cell. Such a call can't be made, so it is dropped, and large
        // scales may yield fewer calls.
        if (qvtest::Fits(x) && qvtest::Fits(y)) {
            calls.push_back({static_cast<int>(x), static_cast<int>(y), std::move(t)});
        }
    };
    for (int i = 0; i < 8; ++i) {
        // With cells 8 wide, 1 - cellW = -7 leaves the first cell's last column inside, and -cellW
        // leaves none. 61 - 2 * cellW + 1 = 46 ends the second cell at 62, one column past the
        // right edge. The list of y positions does the same with the cell height and the 37 rows.
        const i64 xs[] = {-1,
                          0,
                          58,
                          60,
                          1 - cellW,
                          -cellW,
                          30 - cellW,
                          61 - 2 * cellW + 1,
                          -3 * cellW + 7,
                          std::uniform_int_distribution<int>(-80, 70)(random)};
        const i64 ys[] = {-1,
                          0,
                          34,
                          36,
                          1 - cellH,
                          -cellH,
                          18 - cellH,
                          37 - 2 * cellH + 1,
                          -3 * cellH + 5,
                          std::uniform_int_distribution<int>(-50, 45)(random)};
        const i64 x = xs[random() % std::size(xs)];
        const i64 y = ys[random() % std::size(ys)];
        add(x, y, text());
    }
    // The ends of the int range. From INT_MAX the second cell and the second line start past what
    // an int holds, and from INT_MAX - 20 a longer text crosses that limit while it advances.
    add(INT_MIN, INT_MIN, "ab\ncd");
    add(INT_MAX, INT_MAX, "ab\ncd");
    add(INT_MIN, 3, text());
    add(3, INT_MIN, text());
    add(INT_MAX - 20, 3, text());
    add(-1000000000, -1000000000, text());
    return calls;
}

// The names of the fonts of Fonts(), in order, without making them.
std::string FontName(size_t font) {
    if (font == 0) {
        return "Builtin";
    }
    return font <= std::size(kSheets) ? kSheets[font - 1].name : "BuiltinSheet";
}

// A call at a scale.
struct ScaledCall {
    int k;
    TextCall call;
};

// Each font, at every scale of kScales.
class TextOnCanvasTest : public testing::TestWithParam<size_t> {
protected:
    const FontModel& Font() const { return Fonts()[GetParam()]; }
    std::vector<ScaledCall> Calls() const {
        std::vector<ScaledCall> all;
        for (int k : kScales) {
            for (TextCall& call :
                 CallsFor(Font(), k, static_cast<unsigned>(GetParam() * 131 + k))) {
                // The seed differs by font and scale but is the same on each run, so all tests of
                // this fixture check identical calls and a failure in one can be compared with the
                // others.
                all.push_back({k, std::move(call)});
            }
        }
        return all;
    }
    // The call moved by (dx, dy), for the shared checks.
    qvtest::MovedDraw Moved(const ScaledCall& scaled) const {
        // The returned function outlives this call, so it copies the scaled call and keeps a
        // pointer to the model, which stays valid because Fonts() is static.
        const FontModel* m = &Font();
        return [m, scaled](const CCanvas& target, i64 dx, i64 dy, CColor c) {
            const TextCall& call = scaled.call;
            // The sum is 64-bit. When the moved position doesn't fit an int, the function returns
            // false and draws nothing, so the caller can tell a call that can't be made from one
            // that drew no ink.
            if (!qvtest::Fits(call.x + dx) || !qvtest::Fits(call.y + dy)) {
                return false;
            }
            DrawIn(target, *m, static_cast<int>(call.x + dx), static_cast<int>(call.y + dy),
                   call.text.c_str(), c, scaled.k);
            return true;
        };
    }
    std::string Describe(const ScaledCall& s) const {
        // The leading :: picks the free function. Unqualified, the name would find this member and
        // not the five-argument one.
        return ::Describe(Font(), s.call.x, s.call.y, s.call.text, s.k);
    }
};

constexpr CColor kTranslucent(0x9D3080F0u);  // an alpha prime to 255, so rounding shows

// Drawn into a whole picture, plain and blending, the text is exactly its blocks, by the font's
// rule.
TEST_P(TextOnCanvasTest, SetsExactlyTheInkedBlocksInsideTheCanvas) {
    for (const ScaledCall& s : Calls()) {
        const TextCall& call = s.call;
        for (bool blend : {false, true}) {
            // Rows are 67 apart and 61 wide, leaving 6 guard pixels after each row, so a write
            // past the right edge is caught even though it stays within the memory.
            qvtest::Picture picture(61, 37, 67, CColor());
            picture.FillBusy();
            // Worked out before drawing, because a blend depends on the pixels that were there.
            const std::vector<CColor> want =
                Expected(picture.Pixels(), 61, 37, Font(), call.x, call.y, call.text.c_str(), s.k,
                         blend ? kTranslucent : kInk, blend);
            const CCanvas canvas = picture.Canvas();
            DrawIn(blend ? canvas.Blended() : canvas, Font(), call.x, call.y, call.text.c_str(),
                   blend ? kTranslucent : kInk, s.k);
            ASSERT_TRUE(picture.GuardsIntact()) << Describe(s);
            ASSERT_TRUE(qvtest::SamePixels(picture.Pixels(), want, 61))
                << Describe(s) << (blend ? " blended" : "");
        }
    }
}

TEST_P(TextOnCanvasTest, CanvasFormEqualsTheGlobalForm) {
    for (const ScaledCall& s : Calls()) {
        const TextCall& call = s.call;
        EXPECT_TRUE(qvtest::SameAsGlobalForm(
            [&](CColor c) { DrawGlobal(Font(), call.x, call.y, call.text.c_str(), c, s.k); },
            Moved(s), 61, 37, kInk))
            << Describe(s);
    }
}

TEST_P(TextOnCanvasTest, ViewsDrawWhatTheMovedCallDrawsInside) {
    for (const ScaledCall& s : Calls()) {
        // A view is a canvas onto part of another with its own origin. The check relies on Moved
        // to shift the call, so that the text falls on the same pixels through the view as it does
        // without it.
        EXPECT_TRUE(qvtest::SameInEveryView(Moved(s), kInk)) << Describe(s);
    }
}

TEST_P(TextOnCanvasTest, BlendsEachInkedPixelOnce) {
    for (const ScaledCall& s : Calls()) {
        // Drawing a pixel twice doesn't show with plain colours but does when blending. A drawer
        // whose rows or blocks overlap by a pixel fails here.
        EXPECT_TRUE(qvtest::BlendsOncePerPixel(Moved(s), kTranslucent)) << Describe(s);
    }
}

INSTANTIATE_TEST_SUITE_P(Fonts, TextOnCanvasTest,
                         testing::Range<size_t>(0, 1 + std::size(kSheets) + 1),
                         [](const testing::TestParamInfo<size_t>& info) {
                             return FontName(info.param);
                         });

// Opaque colours blend to themselves and clear ones to what is there.
TEST(TextOnCanvasTest, OpaqueAndClearColoursBlendToTheirFormula) {
    for (const Uint32 alpha : {0u, 255u}) {
        // Puts the alpha in the top byte over a fixed colour. At 255 the blend has to give the
        // colour itself, and at 0 it has to leave the picture unchanged.
        const CColor c((alpha << 24) | 0x00C08040u);
        for (int k : {1, 3}) {
            qvtest::Picture picture(61, 37, 67, CColor());
            picture.FillBusy();
            const std::vector<CColor> want =
                Expected(picture.Pixels(), 61, 37, Fonts()[0], 2, 3, "A#\n\xff", k, c, true);
            DrawString(picture.Canvas().Blended(), 2, 3, "A#\n\xff", c, k);
            EXPECT_TRUE(qvtest::SamePixels(picture.Pixels(), want, 61))
                << "alpha " << alpha << ", scale " << k;
        }
    }
}

// Every alpha through each way of drawing: whole cells and cut ones at 1x, block rows, runs.
TEST(TextOnCanvasTest, BlendsWithTheFormulaAtEveryAlpha) {
    const FontModel& font = Fonts()[1];
    for (int a = 0; a < 256; ++a) {
        // The casts keep the low 8 bits, so the channels run through different values as the alpha
        // rises: at a = 40 red is 280 - 256 = 24 and green is 215.
        const CColor c(static_cast<Uint8>(a * 7), static_cast<Uint8>(255 - a),
                       static_cast<Uint8>(a * 13 + 5), static_cast<Uint8>(a));
        // Just the first element names std::pair; the list takes its type from it, and the braces
        // after it follow.
        for (const auto& [m, k] :
             {std::pair{&Fonts()[0], 1}, {&Fonts()[0], 2}, {&Fonts()[0], 9}, {&font, 1}}) {
            qvtest::Picture picture(61, 37, 67, CColor());
            picture.FillBusy();
            // At scale 1 in the built-in font, eight cells from x = -3 span 64 pixels and end
            // exactly at 61. The first is cut by the left edge and the rest are whole, so one line
            // goes through both paths.
            const char* text = "\xff\xff\xff\xff\xff\xff\xff#\n@";
            const std::vector<CColor> want =
                Expected(picture.Pixels(), 61, 37, *m, -3, 2, text, k, c, true);
            DrawIn(picture.Canvas().Blended(), *m, -3, 2, text, c, k);
            ASSERT_TRUE(qvtest::SamePixels(picture.Pixels(), want, 61))
                << Describe(*m, -3, 2, text, k) << " blended, alpha " << a;
        }
    }
}

// The old name: every form of DrawText draws what DrawString draws.
TEST(TextOnCanvasTest, DrawTextFormsForwardToDrawString) {
    const CFont& font = *Fonts()[1].font;
    // Each entry makes one call under both names, chosen by the flag. The first three draw into
    // the canvas they are given and the last three into the screen's buffer.
    const std::function<void(const CCanvas&, bool)> forms[] = {
        [](const CCanvas& t, bool old) {
            old ? DrawText(t, 3, 4, "Ab\x01", kInk) : DrawString(t, 3, 4, "Ab\x01", kInk);
        },
        [](const CCanvas& t, bool old) {
            old ? DrawText(t, 3, 4, "Ab\x01", kInk, 3) : DrawString(t, 3, 4, "Ab\x01", kInk, 3);
        },
        [&font](const CCanvas& t, bool old) {
            old ? DrawText(t, font, 3, 4, "Ab\x01", kInk, 2)
                : DrawString(t, font, 3, 4, "Ab\x01", kInk, 2);
        },
        [](const CCanvas&, bool old) {
            old ? DrawText(3, 4, "Ab\x01", kInk) : DrawString(3, 4, "Ab\x01", kInk);
        },
        [](const CCanvas&, bool old) {
            old ? DrawText(3, 4, "Ab\x01", kInk, 3) : DrawString(3, 4, "Ab\x01", kInk, 3);
        },
        [&font](const CCanvas&, bool old) {
            old ? DrawText(font, 3, 4, "Ab\x01", kInk, 2)
                : DrawString(font, 3, 4, "Ab\x01", kInk, 2);
        },
    };
    for (size_t i = 0; i < std::size(forms); ++i) {
        std::vector<CColor> got[2];
        for (bool old : {false, true}) {
            // A fresh canvas for each call. It is also the screen's buffer, and screen.Canvas() is
            // a view of it, so both kinds of form can be read back in the same way.
            Canvas canvas(40, 30, kPaper);
            forms[i](screen.Canvas(), old);
            // The flag is the index: got[0] holds what DrawString drew and got[1] what DrawText
            // drew.
            got[old] = canvas.Actual();
        }
        EXPECT_TRUE(qvtest::SamePixels(got[1], got[0], 40)) << "form " << i;
        // Two empty pictures are equal too, so this makes sure that the comparison above was about
        // ink.
        EXPECT_NE(got[0], std::vector<CColor>(40 * 30, kPaper)) << "form " << i << " drew nothing";
    }
}

// Where the memory ends ---------------------------------------------------------------------------

#if defined(QUORVEL_TEST_GUARD_PAGE)
// Readable, writable memory that ends where a page neither readable nor writable begins, so that
// any access past its end faults.
class GuardedMemory {
public:
    // A constructor can't return an error, so a failed mapping leaves base_ null and the user must
    // ask Ok() before using End().
    explicit GuardedMemory(size_t bytes) {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        // Rounded up to whole pages, since protection applies to pages: 100 bytes with pages of
        // 4096 become 4096. The slack lies at the front, so users count back from End() and not
        // forward from the base.
        size_ = (bytes + page_ - 1) / page_ * page_;
        void* p = mmap(nullptr, size_ + page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                       -1, 0);
        if (p == MAP_FAILED) {
            return;
        }
        base_ = static_cast<unsigned char*>(p);
        // base_ is page-aligned and size_ is a multiple of the page, as mprotect requires. If
        // protecting fails, the mapping is given back at once, because memory without the barrier
        // would let the tests pass without checking anything.
        if (mprotect(base_ + size_, page_, PROT_NONE) != 0) {
            munmap(base_, size_ + page_);
            base_ = nullptr;
        }
    }
    ~GuardedMemory() {
        // Unmaps both the usable pages and the protected one, as they were mapped together.
        if (base_ != nullptr) {
            munmap(base_, size_ + page_);
        }
    }
    // A copy would unmap the same pages a second time.
    GuardedMemory(const GuardedMemory&) = delete;
    GuardedMemory& operator=(const GuardedMemory&) = delete;

    bool Ok() const { return base_ != nullptr; }
    // The first byte of the unreadable page.
    unsigned char* End() const { return base_ + size_; }

private:
    size_t page_ = 0;
    size_t size_ = 0;
    unsigned char* base_ = nullptr;
};

// A canvas of w x h pixels, rows `pitch` apart, whose last pixel is the last one before the
// unreadable page: a cell cut by the right edge on the last row has nothing readable past it.
// Everything else in the memory before it (the rest of each row) is a guard colour.
struct CanvasAtPageEnd {
    static constexpr CColor kGuard = CColor(0x5A5A5A5Au);
    // Declared first, so it is built before the members that depend on it, and it owns what pixels
    // points into.
    GuardedMemory memory;
    int w, h, pitch;
    CColor* pixels = nullptr;
    size_t cells = 0;

    CanvasAtPageEnd(int width, int height, int rowPitch)
        : memory(static_cast<size_t>(height) * rowPitch * sizeof(CColor)),
          w(width),
          h(height),
          pitch(rowPitch) {
        if (!memory.Ok()) {
            return;
        }
        // The last row counts just its w pixels and not a full pitch, which puts its last pixel
        // right before the page. A 13 x 9 canvas with pitch 16 takes 8 * 16 + 13 = 141 pixels.
        cells = static_cast<size_t>(h - 1) * pitch + w;
        // Stays null when the memory could not be had, which the tests check first. The room asked
        // for is h * pitch pixels, at least as many as cells while pitch is not below w.
        pixels = reinterpret_cast<CColor*>(memory.End()) - cells;
    }
    // Writes the guard colour everywhere first and then the picture over it, leaving guards in the
    // gap after each row but the last. The picture is given with no gaps, w pixels to a row.
    void Fill(const std::vector<CColor>& picture) {
        for (size_t i = 0; i < cells; ++i) {
            pixels[i] = kGuard;
        }
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                pixels[y * pitch + x] = picture[static_cast<size_t>(y * w + x)];
            }
        }
    }
    std::vector<CColor> Picture() const {
        std::vector<CColor> out;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                out.push_back(pixels[y * pitch + x]);
            }
        }
        return out;
    }
    bool GapsIntact() const {
        // The last row is left out because no gap follows it: reading there would touch the
        // unreadable page.
        for (int y = 0; y + 1 < h; ++y) {
            for (int x = w; x < pitch; ++x) {
                if (pixels[y * pitch + x] != kGuard) {
                    return false;
                }
            }
        }
        return true;
    }
};
#endif

// Every font and scale into canvases that end at the page, with the last row's cells cut by the
// right edge at every offset: plain, blended, and (for whole rows) the global form through the
// screen's buffer. A read or a write past the last pixel ends the test with a fault.
TEST(TextAtTheEndOfMemoryTest, CellsCutByTheRightEdgeOnTheLastRowStayInside) {
#if !defined(QUORVEL_TEST_GUARD_PAGE)
    GTEST_SKIP() << "no guard pages on this system";
#else
    struct Size {
        int w, h, pitch;
    };
    // Pitches equal to the width and larger, whole and broken multiples of 8, and canvases lower
    // than a glyph. The 5 x 2 one is smaller than a built-in cell in both directions.
    const Size sizes[] = {{13, 9, 13}, {13, 9, 16}, {8, 1, 8}, {61, 7, 64}, {24, 3, 24}, {5, 2, 7}};
    for (const FontModel& m : Fonts()) {
        for (int k : {1, 2, 3, 9}) {
            const i64 cellW = i64{m.cellWidth} * k;
            const i64 cellH = i64{m.cellHeight} * k;
            for (const Size& s : sizes) {
                CanvasAtPageEnd target(s.w, s.h, s.pitch);
                ASSERT_NE(target.pixels, nullptr);
                const CCanvas canvas(target.pixels, s.w, s.h, s.pitch);
                std::vector<CColor> paper(static_cast<size_t>(s.w) * s.h);
                for (size_t i = 0; i < paper.size(); ++i) {
                    // The factor is odd, so the products differ for different i even after
                    // wrapping at 32 bits, and each pixel of the background has its own colour.
                    paper[i] = CColor(static_cast<Uint32>(0x01000193u * (i + 1)));
                }
                // A set, because for small cells the two groups of offsets overlap and the same
                // position need not be drawn twice.
                std::set<i64> xs;
                for (i64 dx = -26; dx <= 1; ++dx) {
                    xs.insert(s.w + dx);
                }
                for (i64 j = 1; j <= 2; ++j) {
                    // Starts one and two cells before the right edge, give or take a pixel, so
                    // that a cell ends just before, at and just past it. Cells wider than 26
                    // pixels get these positions from here, as the loop above doesn't go that far.
                    for (i64 d = -1; d <= 1; ++d) {
                        xs.insert(s.w - j * cellW + d);
                    }
                }
                // With 8-row cells and h = 9 these are 1, 8, 4 and -6: the first line flush with
                // the bottom, just its top row showing, cut near the middle, and the second line
                // one row past the bottom.
                const i64 ys[] = {s.h - cellH, s.h - 1, s.h - cellH / 2 - 1, s.h - 2 * cellH + 1};
                for (i64 x : xs) {
                    for (i64 y : ys) {
                        for (bool blend : {false, true}) {
                            const char* text = "\xff#@W\n\x01MW";
                            const CColor c = blend ? kTranslucent : kInk;
                            // Restored before each call, since the previous text changed the
                            // picture and a blend depends on it.
                            target.Fill(paper);
                            DrawIn(blend ? canvas.Blended() : canvas, m, static_cast<int>(x),
                                   static_cast<int>(y), text, c, k);
                            const std::vector<CColor> want =
                                Expected(paper, s.w, s.h, m, x, y, text, k, c, blend);
                            // A stray write beside a row stays in readable memory and causes no
                            // fault, so the gaps are checked as well as the picture.
                            ASSERT_TRUE(target.GapsIntact())
                                << Describe(m, static_cast<int>(x), static_cast<int>(y), text, k);
                            ASSERT_TRUE(qvtest::SamePixels(target.Picture(), want, s.w))
                                << Describe(m, static_cast<int>(x), static_cast<int>(y), text, k)
                                << " into " << s.w << " x " << s.h << " pitch " << s.pitch
                                << (blend ? " blended" : "");
                        }
                    }
                }
            }
        }
    }
#endif
}

// The global form, into a screen buffer that ends at the page.
TEST(TextAtTheEndOfMemoryTest, TheScreenBufferEndingAtThePage) {
#if !defined(QUORVEL_TEST_GUARD_PAGE)
    GTEST_SKIP() << "no guard pages on this system";
#else
    for (int w : {1, 7, 8, 9, 20}) {
        for (int h : {1, 8, 11}) {
            // The pitch equals the width, because the screen's buffer is described by just a width
            // and a height.
            CanvasAtPageEnd target(w, h, w);
            ASSERT_NE(target.pixels, nullptr);
            std::vector<CColor> paper(static_cast<size_t>(w) * h, kPaper);
            // The screen is pointed at this memory by hand and put back after the loops. The
            // memory is unmapped at the end of this round, so the screen must not keep pointing at
            // it.
            CColor* const saved = screen.pixels;
            const int savedW = screen.width;
            const int savedH = screen.height;
            screen.pixels = target.pixels;
            screen.width = w;
            screen.height = h;
            // Four cells are 32 pixels wide, so from w - 20 on the text is cut by the right edge.
            // In y it runs from one free row below the text, at h - 9, to just the top row
            // showing, at h - 1.
            for (int x = w - 20; x <= w; ++x) {
                for (int y = h - 9; y < h; ++y) {
                    target.Fill(paper);
                    DrawText(x, y, "\xff\xffWM", kInk);
                    const std::vector<CColor> want =
                        Expected(paper, w, h, Fonts()[0], x, y, "\xff\xffWM", 1, kInk, false);
                    // EXPECT_TRUE, not ASSERT_TRUE: an assertion would leave the test here and
                    // skip the lines that restore the screen.
                    EXPECT_TRUE(qvtest::SamePixels(target.Picture(), want, w))
                        << Call(x, y, "\xff\xffWM") << " into " << w << " x " << h;
                }
            }
            screen.pixels = saved;
            screen.width = savedW;
            screen.height = savedH;
        }
    }
#endif
}

// Nothing after the newline of the last line that reaches the canvas is read: here the text's
// next byte lies on the unreadable page.
TEST(TextAtTheEndOfMemoryTest, NothingAfterTheLastLineThatShowsIsRead) {
#if !defined(QUORVEL_TEST_GUARD_PAGE)
    GTEST_SKIP() << "no guard pages on this system";
#else
    GuardedMemory memory(64);
    ASSERT_TRUE(memory.Ok());
    const char lines[] = "ab\n\xff\x01\ncd\n";  // three lines, the last newline at the page end
    // The array ends in a zero byte, which sizeof counts and the - 1 leaves out. The nine bytes
    // copied end with the last newline, so the text in guarded memory has no terminator and
    // reading one byte more faults.
    char* const text = reinterpret_cast<char*>(memory.End()) - (sizeof lines - 1);
    std::memcpy(text, lines, sizeof lines - 1);
    for (const FontModel& m : Fonts()) {
        for (int k : {1, 2, 1000}) {
            const i64 lineH = i64{m.cellHeight} * k;
            qvtest::Picture picture(61, 37, 67, kPaper);
            for (i64 y : {37 - lineH, 37 - 2 * lineH, 37 - 3 * lineH, i64{36}, i64{-5}}) {
                // The last newline opens a fourth, empty line at y + 3 * lineH. Above row 37 that
                // line would count as reaching the canvas and its first byte could be read, which
                // is allowed. With lines of 8, y = 13 puts it exactly at 37, just outside, and is
                // kept, while y = -5 puts it at 19 and is skipped.
                if (y + 3 * lineH < 37 || !qvtest::Fits(y)) {
                    continue;  // the line after the last would reach the canvas
                }
                picture.Fill(kPaper);
                DrawIn(picture.Canvas(), m, 1, static_cast<int>(y), text, kInk, k);
                // Uses the original array, which has its terminator, because the reference may
                // read the text to its end.
                const std::vector<CColor> want = Expected(std::vector<CColor>(61 * 37, kPaper), 61,
                                                          37, m, 1, y, lines, k, kInk, false);
                EXPECT_TRUE(qvtest::SamePixels(picture.Pixels(), want, 61))
                    << Describe(m, 1, static_cast<int>(y), lines, k);
            }
        }
    }
#endif
}

// Measuring at scale and in fonts -----------------------------------------------------------------

struct ScaledMeasureCase {
    const char* name;
    const char* text;
    int scale;
    int width, height;
};

void PrintTo(const ScaledMeasureCase& c, std::ostream* out) {
    *out << c.name;
}

class ScaledMeasureTest : public testing::TestWithParam<ScaledMeasureCase> {};

// The scale multiplies both sides of the box, and scales of 0 and below give an empty box.
TEST_P(ScaledMeasureTest, GivesTheBoxTimesTheScale) {
    const ScaledMeasureCase& c = GetParam();
    const CTextSize size = MeasureText(c.text, c.scale);
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
}

// INT_MAX / 8 is 268435455, and 8 times that is 2147483640, still exact. One more would give
// 2147483648, past the int range, so the result stays at INT_MAX. Each side is limited by itself:
// the empty text at INT_MAX has width 0 and height INT_MAX.
INSTANTIATE_TEST_SUITE_P(
    Texts, ScaledMeasureTest,
    testing::Values(ScaledMeasureCase{"ScaleOne", "ab\nc", 1, 16, 16},
                    ScaledMeasureCase{"ScaleThree", "ab\nc", 3, 48, 48},
                    ScaledMeasureCase{"EmptyAtTwo", "", 2, 0, 16},
                    ScaledMeasureCase{"NullAtTwo", nullptr, 2, 0, 16},
                    ScaledMeasureCase{"ScaleZero", "abc", 0, 0, 0},
                    ScaledMeasureCase{"ScaleNegative", "abc", -4, 0, 0},
                    ScaledMeasureCase{"ScaleIntMin", "abc", INT_MIN, 0, 0},
                    ScaledMeasureCase{"LargestExact", "a", INT_MAX / 8, INT_MAX / 8 * 8,
                                      INT_MAX / 8 * 8},
                    ScaledMeasureCase{"JustBeyond", "a", INT_MAX / 8 + 1, INT_MAX, INT_MAX},
                    ScaledMeasureCase{"ScaleIntMax", "ab\n", INT_MAX, INT_MAX, INT_MAX},
                    ScaledMeasureCase{"EmptyAtIntMax", "", INT_MAX, 0, INT_MAX}),
    [](const testing::TestParamInfo<ScaledMeasureCase>& info) { return info.param.name; });

// Widths at the edge of the int range, from real lines of hundreds of megabytes, and heights
// there from scaled lines.
TEST(MeasureTest, LongLinesMeasureExactlyUpToIntMax) {
    constexpr size_t kLongest = 268435455;  // INT_MAX / 8: 2,147,483,640 pixels wide
    // One byte more than the longest line that fits, so one allocation of 256 MB serves all
    // lengths: starting at + 1 gives the exact fit and starting at 0 gives one cell too many.
    const std::string text(kLongest + 1, 'a');
    EXPECT_EQ(MeasureText(text.c_str() + 1).width, 2147483640);
    EXPECT_EQ(MeasureText(text.c_str() + 1).height, 8);
    EXPECT_EQ(MeasureText(text.c_str()).width, INT_MAX);
    // From kLongest / 2 + 2 on, 134217727 bytes remain, and 16 pixels each make 2147483632. One
    // byte more makes 2147483648 and is held at INT_MAX.
    EXPECT_EQ(MeasureText(text.c_str() + kLongest / 2 + 2, 2).width, 2147483632);
    EXPECT_EQ(MeasureText(text.c_str() + kLongest / 2 + 1, 2).width, INT_MAX);
    EXPECT_EQ(MeasureText("\n\n", 89478485).height, 2147483640);  // 3 lines of 715,827,880
    // One scale higher the three lines would take 3 * 715827888 = 2147483664 rows, so the height
    // is held at INT_MAX, while the width of the empty lines stays 0.
    EXPECT_EQ(MeasureText("\n\n", 89478486).height, INT_MAX);
    EXPECT_EQ(MeasureText("\n\n", 89478486).width, 0);
}

TEST(MeasureTest, FontsMeasureTheirCellsTimesTheScale) {
    for (const FontModel& m : Fonts()) {
        // The built-in font has no CFont to pass, and its measuring is covered by the tests above.
        if (m.font == nullptr) {
            continue;
        }
        for (int k : {1, 2, 5}) {
            const CTextSize size = MeasureText(*m.font, "abc\n\xff\n", k);
            // The longest of the three lines is "abc", and the last one, after the final newline,
            // is empty but still adds a row of cells.
            EXPECT_EQ(size.width, 3 * m.cellWidth * k) << m.name << " at " << k;
            EXPECT_EQ(size.height, 3 * m.cellHeight * k) << m.name << " at " << k;
        }
        EXPECT_EQ(MeasureText(*m.font, "", 1).height, m.cellHeight) << m.name;
        EXPECT_EQ(MeasureText(*m.font, "abc", 0).width, 0) << m.name;
        // Holds for each font here: even cells 1 pixel wide would need 3 * INT_MAX, so the width
        // is held at INT_MAX.
        EXPECT_EQ(MeasureText(*m.font, "abc", INT_MAX).width, INT_MAX) << m.name;
    }
    // A font without glyphs has cells of 0 x 0, so even its line height is 0, unlike the built-in
    // font's 8 for an empty text.
    const CFont empty;
    EXPECT_EQ(MeasureText(empty, "abc").width, 0);
    EXPECT_EQ(MeasureText(empty, "abc").height, 0);
}

// Whatever is drawn lies in the box measured from the same corner, in every font and at scales.
TEST(MeasureTest, TheBoxHoldsEveryPixelDrawnInEveryFontAndScale) {
    std::mt19937 random(97);
    for (const FontModel& m : Fonts()) {
        for (int k : {1, 2, 3}) {
            for (int i = 0; i < 20; ++i) {
                std::string text;
                for (int n = static_cast<int>(random() % 6); n > 0; --n) {
                    text += random() % 3 == 0 ? '\n' : static_cast<char>(1 + random() % 255);
                }
                const CTextSize size = m.font != nullptr ? MeasureText(*m.font, text.c_str(), k)
                                                         : MeasureText(text.c_str(), k);
                // One pixel of border around the measured box, and rows 3 pixels further apart
                // than they are wide.
                qvtest::Picture picture(size.width + 2, size.height + 2, size.width + 5, kPaper);
                DrawIn(picture.Canvas(), m, 1, 1, text.c_str(), kInk, k);
                for (int y = 0; y < picture.Height(); ++y) {
                    for (int x = 0; x < picture.Width(); ++x) {
                        const bool inBox = x >= 1 && x <= size.width && y >= 1 && y <= size.height;
                        if (!inBox) {
                            ASSERT_EQ(picture.At(x, y), kPaper)
                                << m.name << " " << Quote(text) << " at " << k << ": " << x << ", "
                                << y;
                        }
                    }
                }
            }
        }
    }
}

// CFont ---------------------------------------------------------------------------------------

static_assert(!std::is_copy_constructible_v<CFont> && !std::is_copy_assignable_v<CFont>,
              "a font owns its glyphs: it cannot be copied");
static_assert(std::is_nothrow_move_constructible_v<CFont> &&
                  std::is_nothrow_move_assignable_v<CFont>,
              "a font moves");

// The font's glyphs as drawn: a text of every code but the newline, 16 to a line.
constexpr int kAllGlyphsWidth = 16 * 12 + 4;

// Gives the shared comparison the row width of the pictures from AllGlyphs, so both arguments must
// come from there.
testing::AssertionResult Same(const std::vector<CColor>& got, const std::vector<CColor>& want) {
    return qvtest::SamePixels(got, want, kAllGlyphsWidth);
}

// Turns a font into a picture, so two fonts can be compared by what they draw, the placeholders
// for codes outside them included. The picture leaves a margin of 2 and has room for cells up to
// 12 x 10, so a larger font would be cut.
std::vector<CColor> AllGlyphs(const CFont& font) {
    std::string all;
    for (int code = 1; code < 256; ++code) {
        // A newline would break the line and shift the codes after it, so a space takes its place.
        // Code 0 is left out because it would end the text.
        all += code == '\n' ? ' ' : static_cast<char>(code);
        if (code % 16 == 0) {
            all += '\n';
        }
    }
    qvtest::Picture picture(kAllGlyphsWidth, 17 * 10 + 4, kAllGlyphsWidth, kPaper);
    DrawString(picture.Canvas(), font, 2, 2, all.c_str(), kInk);
    return picture.Pixels();
}

TEST(FontObjectTest, InkIsAlphaFromHalfOnWhateverTheColour) {
    CImage sheet;
    ASSERT_TRUE(sheet.Create(4, 1));
    sheet.SetPixel(0, 0, CColor(0x7FFFFFFFu));  // alpha 127, white: blank
    sheet.SetPixel(1, 0, CColor(0x80000000u));  // alpha 128, black: ink
    sheet.SetPixel(2, 0, CColor(0xFF123456u));  // opaque: ink
    sheet.SetPixel(3, 0, CColor(0x00FFFFFFu));  // clear: blank
    CFont font;
    ASSERT_TRUE(font.Create(sheet, 4, 1, 'x', 1));
    // The threshold lies between alpha 127 and 128. White at 127 is blank and black at 128 is ink,
    // so neither brightness nor colour can explain the result.
    const bool want[] = {false, true, true, false};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(font.IsInked('x', c, 0), want[c]) << "column " << c;
    }
    EXPECT_EQ(font.CellWidth(), 4);
    EXPECT_EQ(font.CellHeight(), 1);
    EXPECT_EQ(font.FirstCode(), 'x');
    EXPECT_EQ(font.Count(), 1);
    sheet.Destroy();
}

// The font keeps its own glyphs: the sheet may change and go away.
TEST(FontObjectTest, OutlivesAndIgnoresItsSheet) {
    CFont font;
    std::vector<CColor> before;
    {
        CImage sheet;
        MakeSheet(kSheets[1], sheet);
        ASSERT_TRUE(font.Create(sheet, 12, 10, 'A', 26, 5));
        before = AllGlyphs(font);
        // Opaque white is ink everywhere, so a font that still read its sheet would now draw solid
        // cells.
        sheet.Clear(CColor(0xFFFFFFFFu));
        EXPECT_TRUE(Same(AllGlyphs(font), before));
        sheet.Destroy();
    }
    EXPECT_TRUE(Same(AllGlyphs(font), before));
}

TEST(FontObjectTest, MovesHandTheGlyphsOverAndLeaveTheSourceEmpty) {
    CImage sheet;
    MakeSheet(kSheets[0], sheet);
    CFont a;
    ASSERT_TRUE(a.Create(sheet, 5, 7, ' ', 95));
    const std::vector<CColor> glyphs = AllGlyphs(a);
    const std::vector<CColor> nothing = AllGlyphs(CFont());

    CFont b(std::move(a));
    EXPECT_FALSE(a.HasGlyphs());
    EXPECT_EQ(a.CellWidth(), 0);
    EXPECT_EQ(a.CellHeight(), 0);
    EXPECT_EQ(a.Count(), 0);
    EXPECT_TRUE(Same(AllGlyphs(a), nothing));
    EXPECT_TRUE(Same(AllGlyphs(b), glyphs));

    CFont c;
    ASSERT_TRUE(c.Create(sheet, 8, 8, 0, 16));  // its glyphs are released by the assignment
    c = std::move(b);
    EXPECT_FALSE(b.HasGlyphs());
    EXPECT_EQ(b.CellWidth(), 0);
    EXPECT_EQ(b.CellHeight(), 0);
    EXPECT_EQ(b.Count(), 0);
    EXPECT_TRUE(Same(AllGlyphs(b), nothing));
    EXPECT_TRUE(Same(AllGlyphs(c), glyphs));
    CFont& self = c;
    c = std::move(self);
    EXPECT_TRUE(Same(AllGlyphs(c), glyphs));

    c.Destroy();
    EXPECT_FALSE(c.HasGlyphs());
    EXPECT_TRUE(Same(AllGlyphs(c), nothing));
    c.Destroy();  // nothing left to release
    EXPECT_EQ(MeasureText(c, "abc").width, 0);
    sheet.Destroy();
}

// Codes outside the font show its placeholder, in every cell size; the newline never shows.
TEST(FontObjectTest, CodesOutsideTheFontShowThePlaceholderAndTheNewlineNothing) {
    // Sides of 1 and 2 are where the outline shrinks to a single column or row, since right and
    // bottom are then both 0.
    for (const auto& [w, h] : {std::pair{1, 1}, {2, 2}, {3, 5}, {8, 8}, {1, 6}, {9, 2}}) {
        CImage sheet;
        ASSERT_TRUE(sheet.Create(w, h));
        sheet.Clear(CColor(0xFFFFFFFFu));  // the one glyph is all ink
        CFont font;
        ASSERT_TRUE(font.Create(sheet, w, h, 'a', 1));
        // The font holds just 'a', so these are the two codes next to it and the two ends of the
        // byte range. The + 0 turns 'b' into an int like the others, which the list needs to have
        // one element type.
        for (int code : {0, 'a' - 1, 'b' + 0, 255}) {
            for (int r = 0; r < h; ++r) {
                for (int c = 0; c < w; ++c) {
                    EXPECT_EQ(font.IsInked(static_cast<unsigned char>(code), c, r),
                              InPlaceholder(w, h, c, r))
                        << w << " x " << h << " code " << code << " at " << c << ", " << r;
                }
            }
        }
        // The glyph is solid ink, so false here can come just from the position being outside the
        // cell.
        EXPECT_FALSE(font.IsInked('a', -1, 0));
        EXPECT_FALSE(font.IsInked('a', w, 0));
        EXPECT_FALSE(font.IsInked('a', 0, h));
        qvtest::Picture picture(30, 30, 30, kPaper);
        DrawString(picture.Canvas(), font, 0, 0, "\n", kInk, 2);
        EXPECT_EQ(picture.Pixels(), std::vector<CColor>(900, kPaper)) << w << " x " << h;
        sheet.Destroy();
    }
    // A font of every byte still breaks lines at the newline.
    CImage sheet;
    ASSERT_TRUE(sheet.Create(16, 16));
    sheet.Clear(CColor(0xFFFFFFFFu));
    CFont every;
    // Code 10 now has a solid glyph of its own, so if the newline were drawn like other codes it
    // would show as ink.
    ASSERT_TRUE(every.Create(sheet, 1, 1, 0, 256));
    qvtest::Picture picture(4, 3, 4, kPaper);
    DrawString(picture.Canvas(), every, 0, 0, "ab\nc", kInk);
    const CColor _ = kPaper;
    const CColor X = kInk;
    // The picture is 4 wide and 3 high: "ab" inks the first two pixels of row 0, and "c" the first
    // pixel of row 1. Nothing follows "b" in its row, so the newline left no mark.
    EXPECT_EQ(picture.Pixels(), (std::vector<CColor>{X, X, _, _, X, _, _, _, _, _, _, _}));
    sheet.Destroy();
}

TEST(FontObjectTest, AnEmptyFontDrawsNothing) {
    const CFont empty;
    EXPECT_FALSE(empty.HasGlyphs());
    EXPECT_FALSE(empty.IsInked('a', 0, 0));
    qvtest::Picture picture(20, 20, 20, kPaper);
    DrawString(picture.Canvas(), empty, 0, 0, "abc", kInk);
    DrawString(picture.Canvas().Blended(), empty, 0, 0, "abc", kTranslucent, 3);
    EXPECT_EQ(picture.Pixels(), std::vector<CColor>(400, kPaper));
    // The global form draws into the screen's buffer, so it needs a canvas of its own and can't be
    // checked in the picture above.
    Canvas global(20, 20, kPaper);
    DrawString(empty, 0, 0, "abc", kInk);
    EXPECT_EQ(global.Actual(), std::vector<CColor>(400, kPaper));
}

// Null texts and empty canvases draw nothing in fonts and at scales too.
TEST(FontObjectTest, NullTextsAndEmptyCanvasesDrawNothing) {
    const CFont& font = *Fonts()[1].font;
    qvtest::Picture picture(20, 20, 20, kPaper);
    DrawString(picture.Canvas(), font, 0, 0, nullptr, kInk);
    DrawString(picture.Canvas(), 0, 0, nullptr, kInk, 2);
    // Three empty targets follow: a view without width, a view with a negative height, and a
    // canvas without pixels. The text and fonts are good ones, so the target alone has to stop the
    // drawing.
    DrawString(picture.Canvas().Sub(5, 5, 0, 9), font, 0, 0, "abc", kInk);
    DrawString(picture.Canvas().Sub(5, 5, 9, -1), 0, 0, "abc", kInk, 3);
    DrawString(CCanvas(), font, 0, 0, "abc", kInk);
    EXPECT_EQ(picture.Pixels(), std::vector<CColor>(400, kPaper));
}

// A scale below 1 draws nothing in the built-in font, in the canvas form (plain and blending)
// and the global form, wherever the text is put.
TEST(DrawTextScaleTest, AScaleBelowOneDrawsNothing) {
    const int positions[][2] = {{0, 0}, {5, 3}, {-4, -2}, {kMin, kMin}};
    for (int scale : {0, -1, -8, kMin}) {
        for (const auto& at : positions) {
            qvtest::Picture picture(20, 20, 26, kPaper);
            DrawString(picture.Canvas(), at[0], at[1], "Ab\n#\x01", kInk, scale);
            DrawString(picture.Canvas().Blended(), at[0], at[1], "Ab\n#", kTranslucent, scale);
            EXPECT_EQ(picture.Pixels(), std::vector<CColor>(400, kPaper)) << "scale " << scale;
            EXPECT_TRUE(picture.GuardsIntact()) << "scale " << scale;
            Canvas global(20, 20, kPaper);
            DrawString(at[0], at[1], "Ab\n#\x01", kInk, scale);
            EXPECT_EQ(global.Actual(), std::vector<CColor>(400, kPaper)) << "scale " << scale;
            EXPECT_TRUE(global.GuardsIntact()) << "scale " << scale;
        }
    }
}

// One bad call to Create. The cases break one rule each where they can, so the expected reason
// also shows which check refused the call.
struct BadSheetCase {
    const char* name;
    int sheetWidth, sheetHeight;  // 0: an empty image
    int cellWidth, cellHeight, firstCode, count, columns;
    const char* reason;
};

void PrintTo(const BadSheetCase& c, std::ostream* out) {
    *out << c.name;
}

class BadSheetTest : public testing::TestWithParam<BadSheetCase> {};

// Each is refused with its reason, and the font keeps the glyphs it had.
TEST_P(BadSheetTest, IsRefusedWithItsReasonAndTheFontKeepsItsGlyphs) {
    const BadSheetCase& c = GetParam();
    CImage good;
    // The numbers given to Create two lines down are those of kSheets[0]. They must stay the same
    // if that entry changes.
    MakeSheet(kSheets[0], good);
    CFont font;
    ASSERT_TRUE(font.Create(good, 5, 7, ' ', 95));
    const std::vector<CColor> before = AllGlyphs(font);
    CImage sheet;
    // Sizes of 0 leave the image as constructed, without pixels, since an empty image is what that
    // case is about.
    if (c.sheetWidth > 0) {
        ASSERT_TRUE(sheet.Create(c.sheetWidth, c.sheetHeight));
    }
    // Starts with a text that no case expects, so a refusal that leaves the reason alone fails the
    // comparison.
    std::string reason = "unchanged";
    EXPECT_FALSE(
        font.Create(sheet, c.cellWidth, c.cellHeight, c.firstCode, c.count, c.columns, &reason));
    EXPECT_EQ(reason, c.reason);
    // The reason is optional, and a refusal without it must work too. After both refusals the font
    // is checked for its old size, codes and glyphs.
    EXPECT_FALSE(font.Create(sheet, c.cellWidth, c.cellHeight, c.firstCode, c.count, c.columns));
    EXPECT_EQ(font.CellWidth(), 5);
    EXPECT_EQ(font.Count(), 95);
    EXPECT_TRUE(Same(AllGlyphs(font), before));
    sheet.Destroy();
    good.Destroy();
}

INSTANTIATE_TEST_SUITE_P(
    Sheets, BadSheetTest,
    testing::Values(
        BadSheetCase{"EmptyImage", 0, 0, 8, 8, 32, 95, 0, "glyph sheet: the image has no pixels"},
        BadSheetCase{"ZeroWidthCells", 64, 64, 0, 8, 32, 1, 0,
                     "glyph sheet: cells of 0 x 8: each side must be at least 1"},
        BadSheetCase{"NegativeHeightCells", 64, 64, 8, -8, 32, 1, 0,
                     "glyph sheet: cells of 8 x -8: each side must be at least 1"},
        BadSheetCase{"NegativeColumns", 64, 64, 8, 8, 32, 1, -1,
                     "glyph sheet: -1 columns: must be 0 (as many as fit) or more"},
        BadSheetCase{
            "NoCodes", 64, 64, 8, 8, 32, 0, 0,
            "glyph sheet: codes from 32, 0 of them: need at least one, all within 0 to 255"},
        BadSheetCase{
            "NegativeFirstCode", 64, 64, 8, 8, -1, 2, 0,
            "glyph sheet: codes from -1, 2 of them: need at least one, all within 0 to 255"},
        BadSheetCase{
            "PastByte255", 64, 64, 8, 8, 250, 7, 0,
            "glyph sheet: codes from 250, 7 of them: need at least one, all within 0 to 255"},
        BadSheetCase{
            "FirstCodeAbove255", 64, 64, 8, 8, 256, 1, 0,
            "glyph sheet: codes from 256, 1 of them: need at least one, all within 0 to 255"},
        BadSheetCase{"TooFewCells", 64, 16, 8, 8, 32, 95, 0,
                     "glyph sheet: 64 x 16 pixels hold 8 x 2 cells of 8 x 8, not the 95 the "
                     "codes need"},
        BadSheetCase{"CellsWiderThanTheSheet", 7, 64, 8, 8, 32, 1, 0,
                     "glyph sheet: 7 x 64 pixels hold 0 x 8 cells of 8 x 8, not the 1 the "
                     "codes need"},
        BadSheetCase{"CellsTallerThanTheSheet", 64, 7, 8, 8, 32, 1, 0,
                     "glyph sheet: 64 x 7 pixels hold 8 x 0 cells of 8 x 8, not the 1 the "
                     "codes need"},
        BadSheetCase{"ColumnsWiderThanTheSheet", 64, 64, 8, 8, 32, 9, 9,
                     "glyph sheet: a row of 9 cells 8 wide is wider than the image's 64 pixels"},
        BadSheetCase{"TooFewRowsForTheColumnsGiven", 64, 16, 8, 8, 32, 5, 2,
                     "glyph sheet: 64 x 16 pixels hold 2 x 2 cells of 8 x 8, not the 5 the "
                     "codes need"},
        BadSheetCase{"HugeCells", 64, 64, INT_MAX, INT_MAX, 0, 256, 0,
                     "glyph sheet: 64 x 64 pixels hold 0 x 0 cells of 2147483647 x 2147483647, "
                     "not the 256 the codes need"},
        BadSheetCase{"HugeColumns", 64, 64, 8, 8, 0, 256, INT_MAX,
                     "glyph sheet: a row of 256 cells 8 wide is wider than the image's 64 pixels"},
        BadSheetCase{"ARowOfTheCodesWiderThanTheSheet", 16, 8, 8, 8, 0, 3, 3,
                     "glyph sheet: a row of 3 cells 8 wide is wider than the image's 16 pixels"}),
    [](const testing::TestParamInfo<BadSheetCase>& info) { return info.param.name; });

// A grid wider than its sheet whose codes' cells fit: each glyph comes from its own cell.
TEST(FontObjectTest, ColumnsBeyondTheSheetReadTheCodesCellsInTheFirstRow) {
    CImage sheet;
    ASSERT_TRUE(sheet.Create(16, 8));
    sheet.SetPixel(1, 2, CColor(255, 255, 255, 255));      // in the cell of 'A'
    sheet.SetPixel(8 + 5, 6, CColor(255, 255, 255, 255));  // in the cell of 'B'
    CFont font;
    std::string reason;
    ASSERT_TRUE(font.Create(sheet, 8, 8, 'A', 2, 3, &reason)) << reason;
    CImage drawn;
    ASSERT_TRUE(drawn.Create(16, 8));
    DrawString(drawn.Canvas(), font, 0, 0, "AB", CColor(255, 0, 0, 255));
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            const bool ink = (x == 1 && y == 2) || (x == 13 && y == 6);
            EXPECT_EQ(drawn.GetPixel(x, y).argb, ink ? 0xFFFF0000u : 0u) << x << ", " << y;
        }
    }
}

// The exact fits: a sheet of exactly the cells needed, every code from 0 to 255, a single cell;
// and grids of more columns than the sheet is wide whose codes' cells fit all the same.
TEST(FontObjectTest, SheetsThatJustHoldTheirCellsAreAccepted) {
    struct Fit {
        int sheetWidth, sheetHeight, cellWidth, cellHeight, firstCode, count, columns;
    };
    for (const Fit& f :
         {Fit{64, 16, 8, 8, 32, 16, 0}, Fit{16, 16, 1, 1, 0, 256, 0}, Fit{3, 5, 3, 5, 255, 1, 1},
          Fit{24, 8, 8, 4, 0, 5, 3}, Fit{16, 8, 8, 8, 0, 1, 3}, Fit{16, 8, 8, 8, 65, 2, 3},
          Fit{64, 64, 8, 8, 0, 1, INT_MAX}}) {
        CImage sheet;
        ASSERT_TRUE(sheet.Create(f.sheetWidth, f.sheetHeight));
        CFont font;
        std::string reason;
        EXPECT_TRUE(
            font.Create(sheet, f.cellWidth, f.cellHeight, f.firstCode, f.count, f.columns, &reason))
            << reason;
        sheet.Destroy();
    }
}

// Formatted text -------------------------------------------------------------------------------

// Every form of DrawFormat draws what its DrawString draws of the text snprintf makes: short,
// longer than any small buffer, with every kind of argument; and MeasureFormat measures it.
TEST(DrawFormatTest, EachFormDrawsWhatDrawStringDrawsOfTheFormattedText) {
    CImage sheet;
    ASSERT_TRUE(sheet.Create(5 * 95, 7));
    for (int x = 0; x < sheet.GetWidth(); ++x) {  // a different column pattern in every cell
        for (int y = 0; y < 7; ++y) {
            if ((x * 7 + y * 3) % 5 < 2) {
                sheet.SetPixel(x, y, CColor::kWhite);
            }
        }
    }
    CFont font;
    ASSERT_TRUE(font.Create(sheet, 5, 7, ' ', 95));
    const std::string tail(600, 'z');  // the formatted text is longer than 256 bytes
    char expected[1024];
    std::snprintf(expected, sizeof expected, "Score %d, %s %5.2f %c%%\n%x %s", -42, "lives",
                  3.14159, 'Q', 0xBEEFu, tail.c_str());
    const CColor ink = CColor(200, 100, 50, 180);
    const struct {
        const char* name;
        std::function<void(const char* tailText)> format;
        std::function<void(const char* text)> plain;
    } forms[] = {
        {"Canvas",
         [&](const char* t) {
             DrawFormat(screen.Canvas().Blended(), 3, 4, ink, "Score %d, %s %5.2f %c%%\n%x %s", -42,
                        "lives", 3.14159, 'Q', 0xBEEFu, t);
         },
         [&](const char* text) { DrawString(screen.Canvas().Blended(), 3, 4, text, ink); }},
        {"Screen",
         [&](const char* t) {
             DrawFormat(-2, 5, ink, "Score %d, %s %5.2f %c%%\n%x %s", -42, "lives", 3.14159, 'Q',
                        0xBEEFu, t);
         },
         [&](const char* text) { DrawString(-2, 5, text, ink); }},
        {"CanvasScaled",
         [&](const char* t) {
             DrawFormat(screen.Canvas(), 1, 0, ink, 3, "Score %d, %s %5.2f %c%%\n%x %s", -42,
                        "lives", 3.14159, 'Q', 0xBEEFu, t);
         },
         [&](const char* text) { DrawString(screen.Canvas(), 1, 0, text, ink, 3); }},
        {"ScreenScaled",
         [&](const char* t) {
             DrawFormat(0, 1, ink, 2, "Score %d, %s %5.2f %c%%\n%x %s", -42, "lives", 3.14159, 'Q',
                        0xBEEFu, t);
         },
         [&](const char* text) { DrawString(0, 1, text, ink, 2); }},
        {"CanvasFont",
         [&](const char* t) {
             DrawFormat(screen.Canvas(), font, 2, 2, ink, "Score %d, %s %5.2f %c%%\n%x %s", -42,
                        "lives", 3.14159, 'Q', 0xBEEFu, t);
         },
         [&](const char* text) { DrawString(screen.Canvas(), font, 2, 2, text, ink); }},
        {"ScreenFont",
         [&](const char* t) {
             DrawFormat(font, 0, 0, ink, "Score %d, %s %5.2f %c%%\n%x %s", -42, "lives", 3.14159,
                        'Q', 0xBEEFu, t);
         },
         [&](const char* text) { DrawString(font, 0, 0, text, ink); }},
        {"CanvasFontScaled",
         [&](const char* t) {
             DrawFormat(screen.Canvas().Blended(), font, 2, 2, ink, 2,
                        "Score %d, %s %5.2f %c%%\n%x %s", -42, "lives", 3.14159, 'Q', 0xBEEFu, t);
         },
         [&](const char* text) {
             DrawString(screen.Canvas().Blended(), font, 2, 2, text, ink, 2);
         }},
        {"ScreenFontScaled",
         [&](const char* t) {
             DrawFormat(font, 1, 1, ink, 3, "Score %d, %s %5.2f %c%%\n%x %s", -42, "lives", 3.14159,
                        'Q', 0xBEEFu, t);
         },
         [&](const char* text) { DrawString(font, 1, 1, text, ink, 3); }},
    };
    for (const auto& form : forms) {
        for (const char* t : {"", tail.c_str()}) {
            char text[1024];
            std::snprintf(text, sizeof text, "Score %d, %s %5.2f %c%%\n%x %s", -42, "lives",
                          3.14159, 'Q', 0xBEEFu, t);
            std::vector<CColor> want;
            {
                Canvas canvas(300, 40, kPaper);
                form.plain(text);
                want = canvas.Actual();
            }
            Canvas canvas(300, 40, kPaper);
            form.format(t);
            EXPECT_TRUE(canvas.Actual() == want)
                << form.name << ", text of " << std::strlen(text) << " bytes";
            EXPECT_TRUE(canvas.GuardsIntact()) << form.name;
        }
    }
    const CTextSize builtin = MeasureFormat("Score %d, %s %5.2f %c%%\n%x %s", -42, "lives", 3.14159,
                                            'Q', 0xBEEFu, tail.c_str());
    EXPECT_EQ(builtin.width, MeasureText(expected).width);
    EXPECT_EQ(builtin.height, MeasureText(expected).height);
    const CTextSize inFont = MeasureFormat(font, 3, "Score %d, %s %5.2f %c%%\n%x %s", -42, "lives",
                                           3.14159, 'Q', 0xBEEFu, tail.c_str());
    EXPECT_EQ(inFont.width, MeasureText(font, expected, 3).width);
    EXPECT_EQ(inFont.height, MeasureText(font, expected, 3).height);
}

// A format snprintf refuses (a wide character the C locale cannot encode) draws nothing and
// measures as the empty text.
TEST(DrawFormatTest, AFormatThatFailsDrawsNothing) {
    const wchar_t unencodable[] = {static_cast<wchar_t>(0x4E2D), 0};
    char probe[16];
    if (std::snprintf(probe, sizeof probe, "%ls", unencodable) >= 0) {
        // Not every C library fails on it: Windows' writes it in some other form.
        GTEST_SKIP() << "this C library encodes it: no failure to test";
    }
    Canvas canvas(64, 16, kPaper);
    DrawFormat(0, 0, kInk, "abc %ls", unencodable);
    DrawFormat(screen.Canvas(), 0, 0, kInk, 2, "abc %ls", unencodable);
    EXPECT_TRUE(Matches(canvas, {}));
    EXPECT_EQ(MeasureFormat("abc %ls", unencodable).width, 0);
}

}  // namespace
