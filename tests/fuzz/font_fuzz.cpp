// Fuzzes CFont::LoadFromMemory with arbitrary bytes, then draws every code point of what loaded,
// and checks the promises on each input: a refused font says why in one line and stays as it
// was; a loaded one draws and measures every character its map names (read through FreeType
// itself), in a text with bad UTF-8 too, into plain and blending views cut at every side, and
// writes nothing outside them.
//
// Input: one byte that picks the pixel size (1 + byte % 40), then the bytes of a font file. The
// seeds (corpus/font) are made by make_font_seeds.py.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "text.h"
#include "utf8.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "font_fuzz: %s: %s\n", what, detail.c_str());
    std::abort();
}

// The code points drawn at most, so that one input stays quick.
constexpr int kMaxCodes = 2048;

using qvtest::AppendUtf8;

// Every character the font's map names, in lines of 16, then bad UTF-8 and a control or two.
std::string EveryCodePoint(const std::uint8_t* data, std::size_t size) {
    std::string text;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        return text;
    }
    if (FT_New_Memory_Face(library, data, static_cast<FT_Long>(size), 0, &face) == 0) {
        FT_UInt index = 0;
        int n = 0;
        for (FT_ULong c = FT_Get_First_Char(face, &index); index != 0 && n < kMaxCodes;
             c = FT_Get_Next_Char(face, c, &index), ++n) {
            if (c != '\n' && c != 0) {
                AppendUtf8(text, c);
            }
            if (n % 16 == 15) {
                text += '\n';
            }
        }
    }
    FT_Done_FreeType(library);
    text += "\xC3\n\xE2\x82 \xF0\x9F\x98\x80\xED\xA0\x80\t\r\xFF";
    return text;
}

// A canvas inside a larger picture whose margin must stay as it was.
struct Framed {
    static constexpr int kW = 48, kH = 40, kMargin = 4;
    std::vector<CColor> pixels;
    Framed() : pixels((kW + 2 * kMargin) * (kH + 2 * kMargin), CColor(0x5A5A5A5Au)) {}
    CCanvas Inner() {
        return CCanvas(pixels.data() + kMargin * (kW + 2 * kMargin) + kMargin, kW, kH,
                       kW + 2 * kMargin);
    }
    void CheckMargin() const {
        const int pitch = kW + 2 * kMargin;
        for (int y = 0; y < kH + 2 * kMargin; ++y) {
            for (int x = 0; x < pitch; ++x) {
                const bool inside =
                    x >= kMargin && x < kMargin + kW && y >= kMargin && y < kMargin + kH;
                if (!inside &&
                    pixels[static_cast<std::size_t>(y * pitch + x)].argb != 0x5A5A5A5Au) {
                    Fail("wrote outside the canvas", std::to_string(x) + ", " + std::to_string(y));
                }
            }
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const int pixelSize = 1 + data[0] % 40;
    const std::uint8_t* font = data + 1;
    const std::size_t bytes = size - 1;

    CFont loaded;
    std::string reason;
    if (!loaded.LoadFromMemory(font, bytes, pixelSize, &reason)) {
        if (reason.empty() || reason.find('\n') != std::string::npos) {
            Fail("a refusal's reason is not one line", reason);
        }
        if (loaded.HasGlyphs()) {
            Fail("a refused font has glyphs", reason);
        }
        return 0;
    }
    if (!loaded.IsOutline() || loaded.PixelSize() != pixelSize || loaded.lineHeight < 1) {
        Fail("a loaded font's state", std::to_string(loaded.lineHeight));
    }
    const std::string text = EveryCodePoint(font, bytes);
    Framed picture;
    const CCanvas canvas = picture.Inner();
    const CTextSize box = MeasureText(loaded, text.c_str());
    if (box.width < 0 || box.height < loaded.lineHeight) {
        Fail("a measure", std::to_string(box.width) + " x " + std::to_string(box.height));
    }
    DrawString(canvas, loaded, -5, -3, text.c_str(), CColor(255, 255, 255, 255));
    DrawString(canvas.Sub(10, 8, 30, 20).Blended(), loaded, -2, -loaded.lineHeight, text.c_str(),
               CColor(40, 200, 90, 130));
    DrawString(canvas.Sub(-6, 30, 20, 40), loaded, 0, 0, text.c_str(), CColor(0, 0, 255, 200));
    DrawTextBox(canvas, loaded, 3, 2, 40, 36, text.c_str(), CColor(255, 0, 0, 255),
                CTextAlign::kCenter);
    picture.CheckMargin();
    return 0;
}
