// Outline fonts through FreeType, against FreeType itself: each glyph rendered here with the same
// load flags and placed by the rules text.h states, then blended by the stated formula.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "text.h"
#include "utf8.h"

namespace {

using i64 = std::int64_t;

const std::string kFontDir = QUORVEL_DEJAVU_DIR;
const std::string kSans = kFontDir + "/DejaVuSans.ttf";
const std::string kMono = kFontDir + "/DejaVuSansMono.ttf";

std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using qvtest::Utf8;

i64 FloorDiv64(i64 a) {
    return a >= 0 ? a / 64 : -((-a + 63) / 64);
}

// FreeType called directly: the face at one size, and the text laid out and blended as stated.
class Oracle {
public:
    Oracle(const std::string& path, int size) {
        EXPECT_EQ(FT_Init_FreeType(&library), 0);
        EXPECT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0);
        EXPECT_EQ(FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)), 0);
    }
    ~Oracle() { FT_Done_FreeType(library); }

    int Ascender() const { return static_cast<int>(FloorDiv64(face->size->metrics.ascender + 63)); }
    int Descender() const { return static_cast<int>(FloorDiv64(face->size->metrics.descender)); }
    int LineHeight() const { return static_cast<int>(FloorDiv64(face->size->metrics.height + 32)); }

    i64 Kerning(char32_t a, char32_t b) const {
        FT_Vector delta{0, 0};
        FT_Get_Kerning(face, FT_Get_Char_Index(face, a), FT_Get_Char_Index(face, b),
                       FT_KERNING_UNFITTED, &delta);
        return delta.x;
    }

    // Calls glyph(bitmap, left, top) for each glyph of the lines, (x, y) the first line's box.
    template <typename Glyph>
    void Layout(const std::u32string& text, i64 x, i64 y, const Glyph& glyph) const {
        i64 pen = 0;
        i64 lineTop = y;
        FT_UInt previous = 0;
        bool first = true;
        for (char32_t c : text) {
            if (c == U'\n') {
                pen = 0;
                first = true;
                lineTop += LineHeight();
                continue;
            }
            const FT_UInt index = FT_Get_Char_Index(face, c);
            if (!first) {
                FT_Vector delta{0, 0};
                FT_Get_Kerning(face, previous, index, FT_KERNING_UNFITTED, &delta);
                pen += delta.x;
            }
            first = false;
            EXPECT_EQ(FT_Load_Glyph(face, index, FT_LOAD_DEFAULT), 0);
            EXPECT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
            const i64 origin = x + FloorDiv64(pen + 32);
            glyph(face->glyph->bitmap, origin + face->glyph->bitmap_left,
                  lineTop + Ascender() - face->glyph->bitmap_top);
            pen += face->glyph->advance.x;
            previous = index;
        }
    }

    // The widest line's pen end in pixels.
    int Width(const std::u32string& text) const {
        i64 widest = 0;
        i64 pen = 0;
        FT_UInt previous = 0;
        bool first = true;
        const auto end = [&] { widest = std::max(widest, FloorDiv64(pen + 32)); };
        for (char32_t c : text) {
            if (c == U'\n') {
                end();
                pen = 0;
                first = true;
                continue;
            }
            const FT_UInt index = FT_Get_Char_Index(face, c);
            if (!first) {
                FT_Vector delta{0, 0};
                FT_Get_Kerning(face, previous, index, FT_KERNING_UNFITTED, &delta);
                pen += delta.x;
            }
            first = false;
            FT_Load_Glyph(face, index, FT_LOAD_DEFAULT);
            pen += face->glyph->advance.x;
            previous = index;
        }
        end();
        return static_cast<int>(widest);
    }

    // The text drawn into `target` by the stated rule.
    void Draw(const CCanvas& target, const std::u32string& text, int x, int y, CColor c) const {
        Layout(text, x, y, [&](const FT_Bitmap& b, i64 left, i64 top) {
            for (unsigned r = 0; r < b.rows; ++r) {
                for (unsigned col = 0; col < b.width; ++col) {
                    const unsigned v = b.buffer[r * b.pitch + col];
                    const i64 px = left + col;
                    const i64 py = top + r;
                    if (v == 0 || px < INT_MIN || px > INT_MAX || py < INT_MIN || py > INT_MAX ||
                        !target.Contains(static_cast<int>(px), static_cast<int>(py))) {
                        continue;
                    }
                    CColor* p = target.pixels + (py - target.originY) * target.pitch +
                                (px - target.originX);
                    const CColor src(c.r, c.g, c.b, static_cast<Uint8>((c.a * v + 127) / 255));
                    *p = target.over ? OverColor(src, *p) : BlendColor(src, *p);
                }
            }
        });
    }

private:
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

// A picture of w x h pixels, every pixel a different colour so that an untouched one shows.
struct Picture {
    int w, h;
    std::vector<CColor> pixels;
    Picture(int width, int height) : w(width), h(height), pixels(static_cast<size_t>(w * h)) {
        for (size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = CColor(static_cast<Uint8>(i * 7), static_cast<Uint8>(i * 13 + 40),
                               static_cast<Uint8>(i * 29 + 90), static_cast<Uint8>(200 + i % 56));
        }
    }
    CCanvas Canvas() { return CCanvas(pixels.data(), w, h, w); }
};

// The first pixel where two pictures differ, or success.
testing::AssertionResult Same(const Picture& got, const Picture& want) {
    for (int y = 0; y < got.h; ++y) {
        for (int x = 0; x < got.w; ++x) {
            const CColor a = got.pixels[static_cast<size_t>(y * got.w + x)];
            const CColor b = want.pixels[static_cast<size_t>(y * got.w + x)];
            if (a != b) {
                char line[128];
                std::snprintf(line, sizeof line, "pixel (%d, %d) is 0x%08x, expected 0x%08x", x, y,
                              a.argb, b.argb);
                return testing::AssertionFailure() << line;
            }
        }
    }
    return testing::AssertionSuccess();
}

CFont LoadFont(const std::string& path, int size) {
    CFont font;
    std::string reason;
    EXPECT_TRUE(font.Load(path.c_str(), size, &reason)) << reason;
    return font;
}

// Glyph pixels -----------------------------------------------------------------------------------

// Latin with accents, digits, punctuation and kerned pairs (AV, To, Ty, LT, Yo in Sans).
const std::u32string kLatin =
    U"Ça été «Noël» à Zürich! AVATAR To Ty LT Yo 0123456789 (ÅØ), ñ; ß?\n"
    U"crème brûlée: 4,50 € – ÿ ĳ ŉ";

enum class Target { kPlain, kBlended, kView, kBlendedView, kOverView };

struct PixelCase {
    const char* name;
    const std::string* path;
    int size;
    Target target;
    int x, y;
    CColor c;
};

class OutlinePixelTest : public testing::TestWithParam<PixelCase> {};

TEST_P(OutlinePixelTest, GlyphsAreFreeTypesOwnAtTheStatedPenPositions) {
    const PixelCase& p = GetParam();
    CFont font = LoadFont(*p.path, p.size);
    const Oracle oracle(*p.path, p.size);
    Picture got(300, 90), want(300, 90);
    const auto canvas = [&](Picture& picture) {
        CCanvas c = picture.Canvas();
        switch (p.target) {
            case Target::kPlain:
                return c;
            case Target::kBlended:
                return c.Blended();
            case Target::kView:
                return c.Sub(-20, 10, 250, 60);
            case Target::kBlendedView:
                return c.Sub(30, -5, 200, 70).Blended();
            case Target::kOverView:
                return c.Sub(-3, 4, 280, 60).Over();
        }
        return c;
    };
    DrawString(canvas(got), font, p.x, p.y, Utf8(kLatin).c_str(), p.c);
    oracle.Draw(canvas(want), kLatin, p.x, p.y, p.c);
    EXPECT_TRUE(Same(got, want));
    // The pixels changed at all, so that the comparison is not between two untouched pictures.
    EXPECT_FALSE(Same(got, Picture(300, 90)));
}

const std::string* const kSansPath = &kSans;
const std::string* const kMonoPath = &kMono;

INSTANTIATE_TEST_SUITE_P(
    Sizes, OutlinePixelTest,
    testing::Values(
        PixelCase{"Sans9Plain", kSansPath, 9, Target::kPlain, 3, 2, CColor(255, 255, 255, 255)},
        PixelCase{"Sans16Blended", kSansPath, 16, Target::kBlended, -7, 5,
                  CColor(20, 200, 90, 160)},
        PixelCase{"Sans33View", kSansPath, 33, Target::kView, -40, -12, CColor(250, 10, 10, 255)},
        PixelCase{"Sans16BlendedView", kSansPath, 16, Target::kBlendedView, 5, 40,
                  CColor(0, 0, 0, 77)},
        PixelCase{"Mono16Plain", kMonoPath, 16, Target::kPlain, 0, 0, CColor(90, 80, 255, 200)},
        PixelCase{"Sans16OverView", kSansPath, 16, Target::kOverView, 2, 3,
                  CColor(255, 128, 0, 180)},
        PixelCase{"Mono33BlendedView", kMonoPath, 33, Target::kBlendedView, -3, 3,
                  CColor(255, 255, 0, 255)}),
    [](const testing::TestParamInfo<PixelCase>& info) { return std::string(info.param.name); });

TEST(OutlineTextTest, ClippingIsExactAtEveryEdgeAndFarAway) {
    CFont font = LoadFont(kSans, 16);
    const Oracle oracle(kSans, 16);
    const std::u32string text = U"Wåy\nfjord";
    struct Place {
        int x, y;
    };
    for (const Place at :
         {Place{-30, -10}, Place{50, 20}, Place{-5, 50}, Place{INT_MIN, 0}, Place{INT_MAX - 20, 0},
          Place{0, INT_MAX - 5}, Place{0, INT_MIN}, Place{10, -21}}) {
        Picture got(64, 48), want(64, 48);
        const CCanvas view = got.Canvas().Sub(4, 6, 50, 30);
        DrawString(view, font, at.x, at.y, Utf8(text).c_str(), CColor(255, 255, 255, 255));
        oracle.Draw(want.Canvas().Sub(4, 6, 50, 30), text, at.x, at.y, CColor(255, 255, 255, 255));
        EXPECT_TRUE(Same(got, want)) << "at (" << at.x << ", " << at.y << ")";
    }
}

// Metrics, kerning, measuring ----------------------------------------------------------------

TEST(OutlineTextTest, MetricsAreFreeTypesRoundedAsStated) {
    for (const int size : {1, 7, 16, 33, 1000}) {
        CFont font = LoadFont(kSans, size);
        const Oracle oracle(kSans, size);
        EXPECT_TRUE(font.HasGlyphs());
        EXPECT_TRUE(font.IsOutline());
        EXPECT_EQ(font.PixelSize(), size);
        EXPECT_EQ(font.ascender, oracle.Ascender()) << size;
        EXPECT_EQ(font.descender, oracle.Descender()) << size;
        EXPECT_EQ(font.lineHeight, std::max(1, oracle.LineHeight())) << size;
    }
}

TEST(OutlineTextTest, AKernedPairsAdvanceDiffersByFreeTypesKerningRounded) {
    CFont font = LoadFont(kSans, 16);
    const Oracle oracle(kSans, 16);
    for (const char32_t* pair : {U"AV", U"To", U"Ty", U"LT", U"Yo", U"WA"}) {
        const i64 kern = oracle.Kerning(pair[0], pair[1]);
        ASSERT_NE(kern, 0) << "the font kerns the pair";
        const int a = MeasureText(font, Utf8(std::u32string(1, pair[0])).c_str()).width;
        const int b = MeasureText(font, Utf8(std::u32string(1, pair[1])).c_str()).width;
        // Hinted advances are whole pixels, so the pair's pen ends at a + b pixels plus the
        // kerning rounded to the nearest, halves up.
        EXPECT_EQ(MeasureText(font, Utf8(pair).c_str()).width, a + b + FloorDiv64(kern + 32))
            << "kerning " << kern;
    }
    // A font without kerning: the pair is the sum.
    CFont mono = LoadFont(kMono, 16);
    EXPECT_EQ(MeasureText(mono, "AV").width, 2 * MeasureText(mono, "A").width);
}

TEST(OutlineTextTest, MeasureTextIsTheBoxOfTheLaidOutLines) {
    const std::u32string texts[] = {
        U"", U"A", U"AVATAR", U"Ça va\nTrès bien, et toi ?", U"\n", U"x\n\nlonger line\n", kLatin};
    for (const int size : {9, 16, 33}) {
        CFont font = LoadFont(kSans, size);
        const Oracle oracle(kSans, size);
        for (const std::u32string& text : texts) {
            const CTextSize box = MeasureText(font, Utf8(text).c_str());
            int lines = 1;
            for (char32_t c : text) {
                lines += c == U'\n';
            }
            EXPECT_EQ(box.width, oracle.Width(text)) << Utf8(text) << " at " << size;
            EXPECT_EQ(box.height, lines * font.lineHeight) << Utf8(text) << " at " << size;
            EXPECT_EQ(MeasureText(font, Utf8(text).c_str(), 3).width, box.width);
        }
    }
    CFont font = LoadFont(kSans, 16);
    EXPECT_EQ(MeasureText(font, nullptr).width, 0);
    EXPECT_EQ(MeasureText(font, nullptr).height, font.lineHeight);
    EXPECT_EQ(MeasureText(font, "abc", 0).width, 0);
}

TEST(OutlineTextTest, TheInkOfPlainLettersLiesInTheMeasuredBox) {
    CFont font = LoadFont(kSans, 20);
    const char* text = "Hamburg\nkeeps 42 oars";
    const CTextSize box = MeasureText(font, text);
    Picture got(200, 80);
    const Picture before = got;
    DrawString(got.Canvas(), font, 10, 10, text, CColor(255, 255, 255, 255));
    int inked = 0;
    for (int y = 0; y < got.h; ++y) {
        for (int x = 0; x < got.w; ++x) {
            const size_t i = static_cast<size_t>(y * got.w + x);
            if (got.pixels[i] != before.pixels[i]) {
                ++inked;
                EXPECT_TRUE(x >= 10 && x < 10 + box.width && y >= 10 && y < 10 + box.height)
                    << "(" << x << ", " << y << ") outside " << box.width << " x " << box.height;
            }
        }
    }
    EXPECT_GT(inked, 100);
}

// UTF-8 --------------------------------------------------------------------------------------

struct Utf8Case {
    const char* name;
    std::string bytes;
    std::u32string meaning;  // what it must draw
};

class OutlineUtf8Test : public testing::TestWithParam<Utf8Case> {};

TEST_P(OutlineUtf8Test, DrawsTheCodePointsAndOneReplacementPerBadSequence) {
    const Utf8Case& p = GetParam();
    CFont font = LoadFont(kSans, 16);
    // The text in memory of its exact size, so that AddressSanitizer sees any read past its end.
    std::unique_ptr<char[]> exact(new char[p.bytes.size() + 1]);
    std::copy(p.bytes.begin(), p.bytes.end(), exact.get());
    exact[p.bytes.size()] = '\0';
    Picture got(240, 60), want(240, 60);
    DrawString(got.Canvas(), font, 2, 2, exact.get(), CColor(255, 255, 255, 255));
    Oracle(kSans, 16).Draw(want.Canvas(), p.meaning, 2, 2, CColor(255, 255, 255, 255));
    EXPECT_TRUE(Same(got, want));
    EXPECT_EQ(MeasureText(font, exact.get()).width, Oracle(kSans, 16).Width(p.meaning));
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, OutlineUtf8Test,
    testing::Values(Utf8Case{"OneByte", "Az~", U"Az~"},
                    Utf8Case{"TwoBytes", "\xC3\xA9t\xC3\xA9 \xC2\xA9 \xDF\xBF", U"été © \u07FF"},
                    Utf8Case{"ThreeBytes", "\xE2\x82\xAC \xE0\xA0\x80 \xEF\xBF\xBD \xED\x9F\xBF",
                             U"€ \u0800 \uFFFD \uD7FF"},
                    Utf8Case{"FourBytes", "\xF0\x9F\x98\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
                             U"\U0001F600\U00010000\U0010FFFF"},
                    Utf8Case{
                        "OverlongForms", "\xC0\xAF|\xC1\xBF|\xE0\x80\xAF|\xF0\x80\x80\xAF",
                        U"\uFFFD\uFFFD|\uFFFD\uFFFD|\uFFFD\uFFFD\uFFFD|\uFFFD\uFFFD\uFFFD\uFFFD"},
                    Utf8Case{"Surrogates",
                             "a\xED\xA0\x80"
                             "b\xED\xBF\xBF",
                             U"a\uFFFD\uFFFD\uFFFDb\uFFFD\uFFFD\uFFFD"},
                    Utf8Case{"AboveTheLastCodePoint", "\xF4\x90\x80\x80|\xF5\x80|\xFF",
                             U"\uFFFD\uFFFD\uFFFD\uFFFD|\uFFFD\uFFFD|\uFFFD"},
                    Utf8Case{"StrayContinuations",
                             "\x80\xBF"
                             "a\x80",
                             U"\uFFFD\uFFFDa\uFFFD"},
                    Utf8Case{"CutShortByTheNextByte",
                             "\xE2\x82"
                             "A\xF0\x9F\x98 \xC3\n\xC3\xA9",
                             U"\uFFFDA\uFFFD \uFFFD\né"},
                    Utf8Case{"CutShortAtTheEnd2", "ok\xC3", U"ok\uFFFD"},
                    Utf8Case{"CutShortAtTheEnd3", "ok\xE2\x82", U"ok\uFFFD"},
                    Utf8Case{"CutShortAtTheEnd4", "ok\xF0\x9F\x98", U"ok\uFFFD"},
                    Utf8Case{"LeadAtTheEnd", "ok\xF0", U"ok\uFFFD"}),
    [](const testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.name); });

TEST(OutlineTextTest, ACodePointTheFontLacksDrawsItsMissingGlyph) {
    CFont font = LoadFont(kMono, 16);
    Picture a(60, 30), b(60, 30);
    DrawString(a.Canvas(), font, 2, 2, Utf8(U"\U0001F600").c_str(), CColor(255, 255, 255, 255));
    DrawString(b.Canvas(), font, 2, 2, Utf8(U"\U000E0100").c_str(), CColor(255, 255, 255, 255));
    EXPECT_TRUE(Same(a, b));  // both glyph 0
    EXPECT_FALSE(Same(a, Picture(60, 30)));
}

// Loading ------------------------------------------------------------------------------------

TEST(OutlineLoadTest, MemoryFontsNeedNotOutliveTheirBytes) {
    std::vector<unsigned char> bytes = ReadBytes(kSans);
    CFont font;
    std::string reason;
    ASSERT_TRUE(font.LoadFromMemory(bytes.data(), bytes.size(), 16, &reason)) << reason;
    std::fill(bytes.begin(), bytes.end(), 0);
    bytes.clear();
    bytes.shrink_to_fit();
    CFont file = LoadFont(kSans, 16);
    Picture got(120, 30), want(120, 30);
    DrawString(got.Canvas(), font, 1, 1, "Memory", CColor(255, 255, 255, 255));
    DrawString(want.Canvas(), file, 1, 1, "Memory", CColor(255, 255, 255, 255));
    EXPECT_TRUE(Same(got, want));
}

TEST(OutlineLoadTest, MovesHandTheFaceOverAndLeaveTheSourceEmpty) {
    CFont font = LoadFont(kSans, 16);
    Picture want(120, 30), got(120, 30);
    DrawString(want.Canvas(), font, 1, 1, "Moved", CColor(255, 255, 255, 255));
    CFont moved(std::move(font));
    EXPECT_FALSE(font.HasGlyphs());
    EXPECT_EQ(font.lineHeight, 0);
    EXPECT_EQ(MeasureText(font, "Moved").width, 0);
    CFont assigned;
    assigned = std::move(moved);
    EXPECT_FALSE(moved.HasGlyphs());
    DrawString(got.Canvas(), assigned, 1, 1, "Moved", CColor(255, 255, 255, 255));
    EXPECT_TRUE(Same(got, want));
    assigned.Destroy();
    EXPECT_FALSE(assigned.HasGlyphs());
    EXPECT_FALSE(assigned.IsOutline());
}

struct BadFontCase {
    const char* name;
    std::vector<unsigned char> bytes;
    int size;
    const char* reason;  // what the reason says after "font data: "
};

class OutlineBadFontTest : public testing::TestWithParam<BadFontCase> {};

TEST_P(OutlineBadFontTest, IsRefusedWithItsReasonAndTheFontKeepsWhatItHad) {
    const BadFontCase& p = GetParam();
    CFont font = LoadFont(kMono, 12);
    std::string reason;
    EXPECT_FALSE(font.LoadFromMemory(p.bytes.data(), p.bytes.size(), p.size, &reason));
    EXPECT_EQ(reason.rfind(std::string("font data: ") + p.reason, 0), 0u) << reason;
    EXPECT_EQ(reason.find('\n'), std::string::npos);
    EXPECT_TRUE(font.IsOutline());
    EXPECT_EQ(font.PixelSize(), 12);
    EXPECT_EQ(MeasureText(font, "ab").width, MeasureText(LoadFont(kMono, 12), "ab").width);
}

std::vector<unsigned char> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

std::vector<unsigned char> Prefix(size_t n) {
    std::vector<unsigned char> bytes = ReadBytes(kSans);
    bytes.resize(n);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, OutlineBadFontTest,
    testing::Values(
        BadFontCase{"Empty", {}, 16, "0 bytes: too short to be a font"},
        BadFontCase{"Text",
                    {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'},
                    16,
                    "11 bytes: too short to be a font"},
        BadFontCase{"Prose", Bytes("Once upon a time there was no font here at all."), 16,
                    "not a font FreeType reads"},
        BadFontCase{"TheHeaderAlone", Prefix(12), 16, "truncated or corrupt"},
        BadFontCase{"TheTableDirectoryCut", Prefix(100), 16, ""},
        BadFontCase{"SizeZero", ReadBytes(kSans), 0, "a size of 0 pixels: must be 1 to 1000"},
        BadFontCase{"SizeNegative", ReadBytes(kSans), -16, "a size of -16 pixels"},
        BadFontCase{"SizeAboveTheRange", ReadBytes(kSans), 1001, "a size of 1001 pixels"}),
    [](const testing::TestParamInfo<BadFontCase>& info) { return std::string(info.param.name); });

TEST(OutlineLoadTest, FilesThatCannotBeReadAreRefusedWithTheirPath) {
    CFont font;
    std::string reason;
    EXPECT_FALSE(font.Load("/nonexistent/font.ttf", 16, &reason));
    EXPECT_EQ(reason, "/nonexistent/font.ttf: cannot open it: No such file or directory");
    EXPECT_FALSE(font.Load(nullptr, 16, &reason));
    EXPECT_EQ(reason, "(null): no path given");
    // A directory: refused when read (Linux: "Is a directory") or opened (Windows).
    EXPECT_FALSE(font.Load(QUORVEL_SOURCE_DIR, 16, &reason));
    EXPECT_EQ(reason.rfind(std::string(QUORVEL_SOURCE_DIR) + ": cannot ", 0), 0u) << reason;
    const std::string notAFont = std::string(QUORVEL_SOURCE_DIR) + "/README.md";
    EXPECT_FALSE(font.Load(notAFont.c_str(), 16, &reason));
    EXPECT_EQ(reason, notAFont + ": not a font FreeType reads");
    EXPECT_FALSE(font.HasGlyphs());
    EXPECT_FALSE(font.LoadFromMemory(nullptr, 10, 16, &reason));
    EXPECT_EQ(reason, "font data: no data given");
}

// Every truncation on a grid through the file, and bit flips: refused, or drawn without a fault.
TEST(OutlineLoadTest, TruncatedAndFlippedFontsAreRefusedOrDrawnSafely) {
    const std::vector<unsigned char> whole = ReadBytes(kMono);
    std::mt19937 random(23);
    std::string all;
    for (char32_t c = 32; c < 0x250; ++c) {
        all += Utf8(std::u32string(1, c));
    }
    Picture picture(80, 40);
    int loaded = 0;
    const auto attempt = [&](const std::vector<unsigned char>& bytes) {
        CFont font;
        std::string reason;
        if (font.LoadFromMemory(bytes.data(), bytes.size(), 14, &reason)) {
            ++loaded;
            DrawString(picture.Canvas(), font, -3, 0, all.c_str(), CColor(255, 255, 255, 255));
            MeasureText(font, all.c_str());
        } else {
            EXPECT_FALSE(reason.empty());
        }
    };
    for (size_t n = 0; n < whole.size(); n += 1 + whole.size() / 97) {
        attempt(std::vector<unsigned char>(whole.begin(), whole.begin() + n));
    }
    for (int i = 0; i < 60; ++i) {
        std::vector<unsigned char> bytes = whole;
        for (int flips = 0; flips < 8; ++flips) {
            bytes[random() % bytes.size()] ^= static_cast<unsigned char>(1u << (random() % 8));
        }
        attempt(bytes);
    }
    EXPECT_GT(loaded, 0);  // the flips leave some fonts loadable, which are drawn
}

// Size and memory ----------------------------------------------------------------------------

TEST(OutlineLimitsTest, GlyphsBeyondTheCachesBoundAreDrawnAsFreeTypeRendersThem) {
    // At 1000 pixels about forty large glyphs take more than the cache holds: it empties and
    // fills again, and the first glyphs still come out as FreeType renders them.
    CFont font = LoadFont(kSans, 1000);
    const Oracle oracle(kSans, 1000);
    const std::u32string text = U"ABCDEFGHIJKLMNOPQRSTUVWXYZ@#%&MWQOGDBRSmw";
    Picture sink(64, 64);
    DrawString(sink.Canvas(), font, 0, -200, Utf8(text).c_str(), CColor(255, 255, 255, 255));
    Picture got(64, 64), want(64, 64);
    DrawString(got.Canvas(), font, -300, -500, "A", CColor(255, 255, 255, 255));
    oracle.Draw(want.Canvas(), U"A", -300, -500, CColor(255, 255, 255, 255));
    EXPECT_TRUE(Same(got, want));
    EXPECT_EQ(MeasureText(font, Utf8(text).c_str()).width, oracle.Width(text));
}

TEST(OutlineLimitsTest, AGlyphOfMillionsOfPixelsDrawsNothingAndKeepsItsAdvance) {
    // The fuzzer's seed font whose 'A' is 32,000 units across at 16 units to the em: at 40
    // pixels an 80,000 x 80,000 bitmap, which is never made. Its other glyphs draw as usual.
    std::vector<unsigned char> bytes =
        ReadBytes(std::string(QUORVEL_SOURCE_DIR) + "/tests/fuzz/corpus/font/seed-truetype-huge");
    ASSERT_GT(bytes.size(), 1u);
    bytes.erase(bytes.begin());  // the fuzzer's size byte
    CFont font;
    std::string reason;
    ASSERT_TRUE(font.LoadFromMemory(bytes.data(), bytes.size(), 40, &reason)) << reason;
    Picture got(200, 120);
    const Picture untouched = got;
    DrawString(got.Canvas(), font, -10, -10, "A", CColor(255, 255, 255, 255));
    EXPECT_TRUE(Same(got, untouched));
    EXPECT_EQ(MeasureText(font, "A").width, 620 * 40 / 16);  // its advance: 620 units
    DrawString(got.Canvas(), font, 0, 60 - font.ascender,
               "V\xC3\xA9"
               "A",
               CColor(255, 255, 255, 255));
    EXPECT_FALSE(Same(got, untouched));
}

TEST(OutlineLimitsTest, ABitmapGlyphWithoutPixelsDrawsNothingAndTheOthersDrawAsUsual) {
    // A BDF font (found by the fuzzer) whose 'A' declares its box but has no BITMAP lines:
    // FreeType gives its size with no pixels behind it. 'A' draws nothing; the e-acute draws.
    std::vector<unsigned char> bytes = ReadBytes(
        std::string(QUORVEL_SOURCE_DIR) + "/tests/fuzz/corpus/font/seed-bdf-glyph-without-bitmap");
    ASSERT_GT(bytes.size(), 1u);
    bytes.erase(bytes.begin());  // the fuzzer's size byte
    CFont font;
    std::string reason;
    ASSERT_TRUE(font.LoadFromMemory(bytes.data(), bytes.size(), 8, &reason)) << reason;
    Picture got(40, 20);
    const Picture untouched = got;
    EXPECT_GE(MeasureText(font, "A").width, 0);
    DrawString(got.Canvas(), font, 2, 2, "A", CColor(255, 255, 255, 255));
    EXPECT_TRUE(Same(got, untouched));
    DrawString(got.Canvas(), font, 2, 2, "\xC3\xA9", CColor(255, 255, 255, 255));
    EXPECT_FALSE(Same(got, untouched));
}

TEST(OutlineLimitsTest, HugeTextsMeasureToIntMaxAndDrawOnlyWhatShows) {
    CFont font = LoadFont(kSans, 1000);
    // Ten million bytes on one line: about six billion pixels wide.
    const std::string wide(10'000'000, 'W');
    EXPECT_EQ(MeasureText(font, wide.c_str()).width, INT_MAX);
    Picture got(40, 40), want(40, 40);
    DrawString(got.Canvas(), font, INT_MAX - 10, 0, wide.c_str(), CColor(255, 255, 255, 255));
    DrawString(got.Canvas(), font, INT_MIN, 0, wide.c_str(), CColor(255, 255, 255, 255));
    EXPECT_TRUE(Same(got, want));
    // A million lines: only those near the canvas are laid out.
    std::string tall;
    for (int i = 0; i < 1'000'000; ++i) {
        tall += "x\n";
    }
    CFont small = LoadFont(kSans, 8);
    DrawString(got.Canvas(), small, 0, -1000, tall.c_str(), CColor(255, 255, 255, 255));
    EXPECT_FALSE(Same(got, want));
    EXPECT_EQ(MeasureText(small, tall.c_str()).height, 1'000'001 * small.lineHeight);
}

// Text in a box ------------------------------------------------------------------------------

// The fonts a box's cases are tried with, whose widths count in cells: the built-in one and a
// monospaced outline font.
enum class BoxFontKind { kBuiltin, kMono };

struct BoxCase {
    const char* name;
    const char* text;
    int cellsWide;  // the box's width in advances of 'n' (the built-in font's cell)
    int linesHigh;  // its height in line heights
    int extra;      // pixels more on each side
    CTextAlign align;
    std::vector<std::string> lines;  // what each line shows
    size_t laidOut;
};

class TextBoxTest : public testing::TestWithParam<std::tuple<BoxCase, BoxFontKind>> {};

TEST_P(TextBoxTest, WrapsAlignsAndCountsAsTheLinesDrawnOneByOne) {
    const BoxCase& p = std::get<0>(GetParam());
    const BoxFontKind kind = std::get<1>(GetParam());
    CFont font;
    if (kind != BoxFontKind::kBuiltin) {
        font = LoadFont(kMono, 15);
    }
    const CFont* f = kind == BoxFontKind::kBuiltin ? nullptr : &font;
    const int advance = f ? MeasureText(font, "n").width : kGlyphWidth;
    const int lineHeight = f ? font.lineHeight : kGlyphHeight;
    const int w = p.cellsWide * advance + p.extra;
    const int h = p.linesHigh * lineHeight + p.extra;
    const int x = 7, y = 5;
    const CColor ink(255, 240, 200, 255);
    Picture got(260, 140), want(260, 140);
    const size_t count = f ? DrawTextBox(got.Canvas(), font, x, y, w, h, p.text, ink, p.align)
                           : DrawTextBox(got.Canvas(), x, y, w, h, p.text, ink, p.align);
    EXPECT_EQ(count, p.laidOut);
    const CCanvas box = want.Canvas().Sub(x, y, w, h);
    for (size_t i = 0; i < p.lines.size(); ++i) {
        const char* line = p.lines[i].c_str();
        const int width = f ? MeasureText(font, line).width : MeasureText(line).width;
        const int left = p.align == CTextAlign::kLeft     ? 0
                         : p.align == CTextAlign::kCenter ? (w - width) / 2 - ((w - width) % 2 < 0)
                                                          : w - width;
        const int top = static_cast<int>(i) * lineHeight;
        if (f) {
            DrawString(box, font, left, top, line, ink);
        } else {
            DrawString(box, left, top, line, ink);
        }
    }
    EXPECT_TRUE(Same(got, want));
}

std::string BoxCaseName(const testing::TestParamInfo<std::tuple<BoxCase, BoxFontKind>>& info) {
    static const char* const kinds[] = {"Builtin", "Mono"};
    return std::string(std::get<0>(info.param).name) + "_" +
           kinds[static_cast<int>(std::get<1>(info.param))];
}

const CTextAlign kL = CTextAlign::kLeft, kC = CTextAlign::kCenter, kR = CTextAlign::kRight;

INSTANTIATE_TEST_SUITE_P(
    Cases, TextBoxTest,
    testing::Combine(
        testing::Values(
            BoxCase{"AllOnOneLine", "hello world", 20, 2, 0, kL, {"hello world"}, 11},
            BoxCase{"WrapsAtTheSpace", "hello world", 6, 3, 0, kL, {"hello", "world"}, 11},
            BoxCase{"EveryRunOfSpacesAtABreakGoes",
                    "hello   world",
                    7,
                    3,
                    0,
                    kL,
                    {"hello", "world"},
                    13},
            BoxCase{"WrapsAfterTheLastWordThatFits",
                    "one two three four",
                    8,
                    3,
                    0,
                    kL,
                    {"one two", "three", "four"},
                    18},
            BoxCase{
                "StopsAtTheBottom", "one two three four", 8, 2, 3, kL, {"one two", "three"}, 14},
            BoxCase{
                "ALongWordIsBrokenAtAGlyph", "abcdefghij", 4, 3, 0, kL, {"abcd", "efgh", "ij"}, 10},
            BoxCase{
                "ALongWordAfterAShortOne", "ab cdefghij", 4, 4, 0, kL, {"ab", "cdef", "ghij"}, 11},
            BoxCase{"ABrokenWordStopsAtTheBottom", "abcdefghij", 4, 2, 0, kL, {"abcd", "efgh"}, 8},
            BoxCase{"NewlinesEndLines", "a\n\nb c", 10, 4, 0, kL, {"a", "", "b c"}, 6},
            BoxCase{"ATrailingNewline", "a\n", 10, 4, 0, kL, {"a"}, 2},
            BoxCase{"Centred", "ab\nabcde", 10, 2, 1, kC, {"ab", "abcde"}, 8},
            BoxCase{"RightAligned", "ab cd ef", 5, 2, 0, kR, {"ab cd", "ef"}, 8},
            BoxCase{"TooLowForALine", "text", 10, 0, 3, kL, {}, 0},
            BoxCase{"EveryLineHoldsAGlyph", "abc", 0, 3, 2, kL, {"a", "b", "c"}, 3},
            BoxCase{"TheEmptyText", "", 10, 3, 0, kL, {}, 0}),
        testing::Values(BoxFontKind::kBuiltin, BoxFontKind::kMono)),
    BoxCaseName);

TEST(TextBoxTest, PagesThroughALongTextWithTheReturnedCount) {
    CFont font = LoadFont(kSans, 12);
    std::string story;
    for (int i = 0; i < 200; ++i) {
        story += "word" + std::to_string(i) + (i % 17 == 16 ? "\n" : " ");
    }
    Picture picture(200, 100);
    std::string rebuilt;
    size_t at = 0;
    int pages = 0;
    while (at < story.size()) {
        const size_t n = DrawTextBox(picture.Canvas(), font, 0, 0, 120, 60, story.c_str() + at,
                                     CColor(255, 255, 255, 255));
        ASSERT_GT(n, 0u);
        rebuilt += story.substr(at, n);
        at += n;
        ++pages;
    }
    EXPECT_EQ(rebuilt, story);
    EXPECT_GT(pages, 3);
}

TEST(TextBoxTest, NothingOutsideTheBoxIsWritten) {
    CFont big = LoadFont(kSans, 60);
    Picture got(120, 100);
    const Picture before = got;
    DrawTextBox(got.Canvas(), big, 20, 15, 50, 70, "Wij gj", CColor(255, 255, 255, 255), kC);
    bool inside = false;
    for (int y = 0; y < got.h; ++y) {
        for (int x = 0; x < got.w; ++x) {
            const size_t i = static_cast<size_t>(y * got.w + x);
            if (got.pixels[i] != before.pixels[i]) {
                EXPECT_TRUE(x >= 20 && x < 70 && y >= 15 && y < 85) << x << ", " << y;
                inside = true;
            }
        }
    }
    EXPECT_TRUE(inside);
    EXPECT_EQ(DrawTextBox(got.Canvas(), big, 0, 0, 0, 100, "x", CColor()), 0u);
    EXPECT_EQ(DrawTextBox(got.Canvas(), CFont(), 0, 0, 100, 100, "x", CColor()), 0u);
    EXPECT_EQ(DrawTextBox(got.Canvas(), big, 0, 0, 100, 100, nullptr, CColor()), 0u);
}

}  // namespace
