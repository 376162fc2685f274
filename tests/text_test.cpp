#include "text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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
            row += (glyph[r] >> c & 1) ? '#' : '.';
        }
        rows.push_back(row);
    }
    return rows;
}

std::string Quote(const std::string& text) {
    std::ostringstream out;
    out << '"';
    for (unsigned char ch : text) {
        if (ch == '\n') {
            out << "\\n";
        } else if (ch < 0x20 || ch > 0x7E) {
            out << "\\x" << std::hex << static_cast<int>(ch) << std::dec;
        } else {
            out << ch;
        }
    }
    return out.str() + '"';
}

std::string Call(int x, int y, const char* text) {
    std::ostringstream out;
    out << "DrawText(" << x << ", " << y << ", " << (text ? Quote(text) : "nullptr") << ")";
    return out.str();
}

// The in-buffer pixels of the text, from the glyph table.
std::set<Point> Reference(int x, int y, const char* text, int w, int h) {
    std::set<Point> ink;
    qvtest::VisitTextPixels(x, y, text, [&](i64 px, i64 py) {
        if (px >= 0 && px < w && py >= 0 && py < h) {
            ink.insert({static_cast<int>(px), static_cast<int>(py)});
        }
    });
    return ink;
}

// Whole-canvas comparison, with the first differing pixel named.
testing::AssertionResult Matches(const Canvas& canvas, const std::set<Point>& ink) {
    if (!canvas.GuardsIntact()) {
        return testing::AssertionFailure() << "wrote outside the buffer";
    }
    const auto got = canvas.Actual();
    for (int y = 0; y < canvas.Height(); ++y) {
        for (int x = 0; x < canvas.Width(); ++x) {
            const CColor want = ink.count({x, y}) ? kInk : canvas.Paper();
            const CColor have = got[static_cast<size_t>(x + y * canvas.Width())];
            if (want != have) {
                return testing::AssertionFailure()
                       << "at (" << x << ", " << y << ") got " << qvtest::Hex(have) << " expected "
                       << qvtest::Hex(want);
            }
        }
    }
    return testing::AssertionSuccess();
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
    const std::vector<std::string> placeholder = Picture(0xFF);
    for (int code = 0; code < 256; ++code) {
        const bool printable = code >= 0x20 && code <= 0x7E;
        EXPECT_EQ(Picture(static_cast<unsigned char>(code)) == placeholder, !printable)
            << "byte 0x" << std::hex << code;
    }
}

TEST(FontTest, PrintableGlyphsAreDistinctInkedAndKeepTheirCellsMargins) {
    const std::string descenders = "gjpqy,;_";
    std::set<std::vector<std::string>> seen;
    for (int code = 0x20; code <= 0x7E; ++code) {
        const std::vector<std::string> picture = Picture(static_cast<unsigned char>(code));
        EXPECT_TRUE(seen.insert(picture).second) << "'" << static_cast<char>(code) << "'";
        int ink = 0;
        for (int r = 0; r < kGlyphHeight; ++r) {
            for (int c = 0; c < kGlyphWidth; ++c) {
                ink += picture[r][c] == '#';
            }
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

TEST_P(MeasureTest, GivesTheBoxOfTheLongestLineAndEveryLine) {
    const MeasureCase& c = GetParam();
    const CTextSize size = MeasureText(c.text);
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
}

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
            text += static_cast<char>(random() % 4 == 0 ? '\n' : byte(random));
        }
        const CTextSize size = MeasureText(text.c_str());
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

class DrawTextTest : public testing::TestWithParam<TextCase> {
protected:
    static constexpr int kW = 37;
    static constexpr int kH = 29;
};

TEST_P(DrawTextTest, SetsExactlyTheGlyphPixelsInsideTheBuffer) {
    const TextCase& c = GetParam();
    Canvas canvas(kW, kH, kPaper);
    DrawText(c.x, c.y, c.text, kInk);
    EXPECT_TRUE(Matches(canvas, Reference(c.x, c.y, c.text, kW, kH))) << Call(c.x, c.y, c.text);
}

constexpr int kMin = INT_MIN;
constexpr int kMax = INT_MAX;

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
    constexpr int kMargin = 40;
    const char* text = "A#g\n\xff/j\nW";
    for (int y = -26; y <= kH + 2; ++y) {
        for (int x = -26; x <= kW + 2; ++x) {
            Canvas small(kW, kH, kPaper);
            std::set<Point> expected;
            {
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
        const int px = x(random);
        const int py = y(random);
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
            screen.pixels[x + y * 8] = CColor(static_cast<Uint32>(0x01020304u * (x + 8 * y + 1)));
        }
    }
    const std::vector<CColor> before = canvas.Actual();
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

}  // namespace
