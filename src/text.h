// Text in a fixed-width font, drawn into a canvas (canvas.h): Quorvel's built-in 8 x 8 font, or
// a CFont made from a glyph sheet, at any integer scale. The forms without a canvas draw into the
// global screen's pixel buffer, as DrawString(screen.Canvas(), ...) would.
//
//     DrawString(8, 8, "Score: 100", white);                     // the built-in font, 1x
//     DrawString(hud, 4, 4, "GAME OVER", red, 4);                 // each font pixel 4 x 4
//     CFont font;
//     std::string reason;
//     if (font.Create(sheet, 6, 10, ' ', 95, 0, &reason)) {     // 6 x 10 cells from ' ' on
//         DrawString(screen.Canvas().Blended(), font, 8, 40, "Hi", CColor(255, 255, 255, 160));
//     }
//
// Every byte of a text takes one cell, the cells of a line side by side. With a font of cells w
// x h pixels drawn at scale k, the byte at position i of line n of a text drawn at (x, y) has its
// cell's top-left corner (cellX, cellY) at (x + i * w * k, y + n * h * k), and pixel (c, r) of its
// glyph covers the k x k block whose top-left is (cellX + c * k, cellY + r * k). A newline starts
// the next line: back to x, h * k pixels down; it is never drawn, whatever the font. Texts are
// null-terminated strings; a null pointer is the empty text. A scale below 1 draws nothing.
//
// The built-in font has cells of kGlyphWidth x kGlyphHeight. Printable ASCII, 0x20 (space) to
// 0x7E (tilde), has a glyph of its own; every other byte except the newline shows the placeholder
// glyph, a hollow box, so that nothing vanishes silently (a tab or a carriage return included).
// It is the font of every form below that takes none.
//
// On a plain canvas a glyph's inked pixels take the colour as it is (alpha is stored, not
// applied); on a blending canvas each of them becomes BlendColor(c, old), once. Every other pixel
// keeps what it had, so text has no background. Clipping is that of the canvas: for any x and y,
// including INT_MIN and INT_MAX, and any scale up to INT_MAX, exactly the glyph pixels that fall
// inside the canvas are written, and nothing else, although the text's box may reach far beyond
// the int range. The cost is that of the visible glyph pixels plus one pass over the bytes up to
// the last line that reaches the canvas: the lines above it are only searched for their newline,
// and nothing from the first line below it on is read. An empty canvas draws nothing.
//
// Windows: <windows.h> makes DrawText a macro (DrawTextA or DrawTextW), so the function is
// DrawString, and DrawText is kept as inline forwarders to it (at the end of this header). In a
// program that includes <windows.h> before this header, the forwarders are declared under the
// macro's name, so that a call written DrawText(x, y, "hi", c) still reaches them; where
// <windows.h> comes after this header, write DrawString.
#pragma once

#include <memory>  // Required for: std::unique_ptr, the font's own glyph memory
#include <string>  // Required for: std::string, the reason a font was refused

#include "canvas.h"

class CImage;  // image.h: a font's glyph sheet

// Types and constants ----------------------------------------------------------------------------

// The size of one character cell of the built-in font, in pixels. Glyphs leave the cell's last
// column blank, and its last row for the descenders of g, j, p, q, y, the comma, the semicolon
// and the underscore.
constexpr int kGlyphWidth = 8;
constexpr int kGlyphHeight = 8;

// The box a text covers, in pixels.
struct CTextSize {
    int width;
    int height;
};

// CFont: a fixed-width font of the user's own, made from a glyph sheet: an image holding a grid
// of equal cells, one glyph each, for a run of consecutive byte codes. The font keeps its own copy
// of the glyphs, so the sheet may change or go away once the font is made. A font owns that
// memory: it cannot be copied; moving hands it over and leaves the source empty; the destructor
// and Destroy release it.
class CFont {
public:
    // Types and constants --------------------------------------------------------------------

    // Which pixels of a sheet are ink: those whose alpha is at least kInkAlpha. Colours are not
    // looked at; every other pixel (transparent, or under half opaque) is blank.
    static constexpr int kInkAlpha = 128;

    // Construction and set-up ----------------------------------------------------------------

    // An empty font: draws nothing, and every text measures 0 x 0.
    CFont() = default;
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;
    CFont(CFont&& other) noexcept;
    CFont& operator=(CFont&& other) noexcept;
    ~CFont();

    // Makes this font from `sheet`, releasing the glyphs it had. The sheet is a grid of cells of
    // cellWidth x cellHeight pixels, `columns` cells to a row from its top-left pixel on (0: as
    // many as fit in the sheet's width), read row by row: cell i, at column i % columns and row
    // i / columns of the grid, is the glyph of byte firstCode + i, for 0 <= i < count. Codes below
    // firstCode and from firstCode + count on show a placeholder: the outline of the rectangle
    // from the cell's top-left pixel to the pixel before its last column and last row (a hollow
    // box, as the built-in font's; a single column or row in cells 1 or 2 pixels wide or high).
    //
    // Returns false, leaving the font exactly as it was, when the sheet has no pixels, a cell
    // side is below 1, columns is below 0, the codes do not lie within 0..255 with count >= 1,
    // the grid of count cells does not fit in the sheet, or the memory cannot be had; then, when
    // `reason` is not null, it stores there one line saying which, such as "glyph sheet: 64 x 16
    // pixels hold 8 x 2 cells of 8 x 8, not the 95 the codes need".
    bool Create(const CImage& sheet, int cellWidth, int cellHeight, int firstCode, int count,
                int columns = 0, std::string* reason = nullptr);

    // Queries --------------------------------------------------------------------------------

    // True from a successful Create until Destroy (or a move from this font).
    bool HasGlyphs() const { return rows != nullptr; }

    // The cell's size in pixels and the codes that have glyphs of their own: firstCode to
    // firstCode + count - 1. All 0 for an empty font.
    int CellWidth() const { return cellWidth; }
    int CellHeight() const { return cellHeight; }
    int FirstCode() const { return firstCode; }
    int Count() const { return count; }

    // Whether pixel (x, y) of the glyph DrawString shows for `code` is inked: the code's cell of
    // the sheet, or the placeholder. False outside the cell, and for an empty font.
    bool IsInked(unsigned char code, int x, int y) const;

    // Release --------------------------------------------------------------------------------

    // Frees the glyphs and leaves the font empty. Does nothing to an empty font.
    void Destroy();

private:
    friend struct CFontReader;  // the drawing and measuring code in text.cpp

    int cellWidth = 0;
    int cellHeight = 0;
    int firstCode = 0;
    int count = 0;
    // Row r of glyph g (the count glyphs of the sheet, then the placeholder): (cellWidth + 7) / 8
    // bytes from (g * cellHeight + r) times that, column c at bit c % 8 of byte c / 8; eight zero
    // bytes after the last row.
    std::unique_ptr<Uint8[]> rows;
};

// Queries ----------------------------------------------------------------------------------------

// The glyph the built-in font shows for `code`: kGlyphHeight bytes, the top row first, in which
// bit c (bit 0 the lowest) is set where column c of the cell is inked. The newline and the bytes
// outside 0x20..0x7E get the placeholder. The bytes stay valid for the whole program.
const Uint8* GetGlyph(unsigned char code);

// The box DrawString covers from its (x, y) in the built-in font: kGlyphWidth times the byte
// count of the longest line wide, kGlyphHeight times the number of lines high. Lines are what the
// newlines separate, so every text has at least one: "" and "abc" have one, "a\n" has two (the
// second empty). The empty text is 0 x kGlyphHeight. A width or height beyond INT_MAX is
// reported as INT_MAX.
CTextSize MeasureText(const char* text);

// The same box at `scale`: each side `scale` times the one above, INT_MAX where that exceeds
// INT_MAX. A scale below 1 draws nothing, and so measures 0 x 0.
CTextSize MeasureText(const char* text, int scale);

// The box of the text in `font` at `scale`: the cell width times the longest line's byte count
// times the scale wide, the cell height times the number of lines times the scale high, INT_MAX
// where that exceeds INT_MAX. An empty font or a scale below 1 gives 0 x 0.
CTextSize MeasureText(const CFont& font, const char* text, int scale = 1);

// Operations -------------------------------------------------------------------------------------

// Draws `text` in the built-in font with the top-left corner of its first cell at (x, y), into
// `target` (the first form) or into the global screen's buffer, as described at the top of this
// header.
void DrawString(const CCanvas& target, int x, int y, const char* text, CColor c);
void DrawString(int x, int y, const char* text, CColor c);

// The same at `scale`: each font pixel a scale x scale block, cells scale * kGlyphWidth apart and
// lines scale * kGlyphHeight apart. A scale below 1 draws nothing.
void DrawString(const CCanvas& target, int x, int y, const char* text, CColor c, int scale);
void DrawString(int x, int y, const char* text, CColor c, int scale);

// The same in `font`. An empty font draws nothing.
void DrawString(const CCanvas& target, const CFont& font, int x, int y, const char* text, CColor c,
                int scale = 1);
void DrawString(const CFont& font, int x, int y, const char* text, CColor c, int scale = 1);

// Formatted text ---------------------------------------------------------------------------------

// The compiler checks the arguments against the format, as it does printf's, where it can.
#if defined(__MINGW32__)
#define QUORVEL_PRINTF_FORMAT(f, a) __attribute__((format(gnu_printf, f, a)))
#elif defined(__GNUC__)
#define QUORVEL_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#define QUORVEL_PRINTF_FORMAT(f, a)
#endif

// DrawString of the text std::snprintf makes of `format` and the arguments after it, in every
// font and form DrawString has: DrawFormat(hud, 4, 4, CColor::kWhite, "Score %d", score). The
// colour (and the font and scale) come before the format. A text of any length is drawn whole.
// A format std::snprintf refuses (an encoding error), or a text too long for the memory there
// is, draws nothing.
void DrawFormat(const CCanvas& target, int x, int y, CColor c, const char* format, ...)
    QUORVEL_PRINTF_FORMAT(5, 6);
void DrawFormat(int x, int y, CColor c, const char* format, ...) QUORVEL_PRINTF_FORMAT(4, 5);
void DrawFormat(const CCanvas& target, int x, int y, CColor c, int scale, const char* format, ...)
    QUORVEL_PRINTF_FORMAT(6, 7);
void DrawFormat(int x, int y, CColor c, int scale, const char* format, ...)
    QUORVEL_PRINTF_FORMAT(5, 6);
void DrawFormat(const CCanvas& target, const CFont& font, int x, int y, CColor c,
                const char* format, ...) QUORVEL_PRINTF_FORMAT(6, 7);
void DrawFormat(const CFont& font, int x, int y, CColor c, const char* format, ...)
    QUORVEL_PRINTF_FORMAT(5, 6);
void DrawFormat(const CCanvas& target, const CFont& font, int x, int y, CColor c, int scale,
                const char* format, ...) QUORVEL_PRINTF_FORMAT(7, 8);
void DrawFormat(const CFont& font, int x, int y, CColor c, int scale, const char* format, ...)
    QUORVEL_PRINTF_FORMAT(6, 7);

// MeasureText of the same text: in the built-in font at scale 1, or in `font` at `scale`. A
// format that draws nothing measures as the empty text.
CTextSize MeasureFormat(const char* format, ...) QUORVEL_PRINTF_FORMAT(1, 2);
CTextSize MeasureFormat(const CFont& font, int scale, const char* format, ...)
    QUORVEL_PRINTF_FORMAT(3, 4);

// The name DrawString had: each form forwards to it (see the top of this header for Windows).
inline void DrawText(const CCanvas& target, int x, int y, const char* text, CColor c) {
    DrawString(target, x, y, text, c);
}
inline void DrawText(int x, int y, const char* text, CColor c) {
    DrawString(x, y, text, c);
}
inline void DrawText(const CCanvas& target, int x, int y, const char* text, CColor c, int scale) {
    DrawString(target, x, y, text, c, scale);
}
inline void DrawText(int x, int y, const char* text, CColor c, int scale) {
    DrawString(x, y, text, c, scale);
}
inline void DrawText(const CCanvas& target, const CFont& font, int x, int y, const char* text,
                     CColor c, int scale = 1) {
    DrawString(target, font, x, y, text, c, scale);
}
inline void DrawText(const CFont& font, int x, int y, const char* text, CColor c, int scale = 1) {
    DrawString(font, x, y, text, c, scale);
}
