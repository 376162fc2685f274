// Text drawn into a canvas (canvas.h): Quorvel's built-in 8 x 8 font, a CFont made from a glyph
// sheet at any integer scale, or a CFont loaded from a TrueType or OpenType file through FreeType
// at any pixel size. The forms without a canvas draw into the global screen's pixel buffer, as
// DrawString(screen.Canvas(), ...) would.
//
//     DrawString(8, 8, "Score: 100", white);                     // the built-in font, 1x
//     DrawString(hud, 4, 4, "GAME OVER", red, 4);                 // each font pixel 4 x 4
//     CFont font;
//     std::string reason;
//     if (font.Create(sheet, 6, 10, ' ', 95, 0, &reason)) {     // 6 x 10 cells from ' ' on
//         DrawString(screen.Canvas().Blended(), font, 8, 40, "Hi", CColor(255, 255, 255, 160));
//     }
//     CFont sans;
//     if (sans.Load("DejaVuSans.ttf", 16, &reason)) {           // 16 pixels to the em
//         DrawString(sans, 8, 60, "Crème brûlée: 4,50 €", white);  // UTF-8
//         DrawTextBox(sans, 8, 80, 200, 60, story, white, CTextAlign::kCenter);  // wrapped
//     }
//
// Fixed-width fonts (the built-in one and glyph sheets) --------------------------------------
//
// Every byte of a text takes one cell, the cells of a line side by side. With a font of cells w
// x h pixels drawn at scale k, the byte at position i of line n of a text drawn at (x, y) has its
// cell's top-left corner (cellX, cellY) at (x + i * w * k, y + n * h * k), and pixel (c, r) of its
// glyph covers the k x k block whose top-left is (cellX + c * k, cellY + r * k). A newline starts
// the next line: back to x, h * k pixels down; it is never drawn, whatever the font. Texts are
// null-terminated strings; a null pointer is the empty text. A scale below 1 draws nothing.
// Their codes are bytes: a UTF-8 text's multi-byte sequence takes one cell per byte, each byte
// showing its own glyph (or the placeholder), exactly as the byte values say.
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
// Outline fonts (CFont::Load, through FreeType) ----------------------------------------------
//
// The text is UTF-8. Each valid sequence of 1 to 4 bytes is one code point; every sequence that
// is not valid UTF-8 (a stray continuation byte, an overlong form, a surrogate, a code point
// above U+10FFFF, a sequence cut short by the next byte or by the text's end) is one U+FFFD per
// maximal bad sequence, drawn as the font's glyph for U+FFFD, or its missing glyph where it has
// none; nothing past the text's null byte is read. A code point the font lacks draws its missing
// glyph (glyph 0). The newline starts the next line and is never drawn; every other code point,
// the tab and the carriage return included, goes through the font's character map.
//
// (x, y) is the top-left corner of the first line's box. Line n's baseline is the row
// y + n * lineHeight + ascender. Along a line the pen starts at x and moves in 26.6 fixed point
// (1/64 pixel): before each glyph by the kerning between it and the glyph before it (FreeType's
// FT_Get_Kerning, FT_KERNING_UNFITTED, from the font's kern table; none for the first glyph of
// a line), after it by its advance (the hinted advance FreeType gives, a whole number of
// pixels). A glyph's origin is the pen's position rounded to the nearest pixel, halves to the
// right: floor((pen + 32) / 64). Its bitmap's top-left pixel lies bitmap_left pixels right of the
// origin and bitmap_top rows above the baseline, as FreeType places it. The pen is a 64-bit
// count; a kerning or advance beyond 2^29 (2^23 pixels, which no real font has) counts as 2^29,
// so that no text of fewer than 2^33 code points can take the pen past its range. Glyphs beyond
// the int range lie outside every canvas and are not drawn; MeasureText reports INT_MAX there.
//
// Each glyph is loaded with FT_LOAD_DEFAULT (the font's own hinting: TrueType instructions run by
// FreeType's default interpreter, or its auto-hinter for fonts without them; the FreeType
// properties of the environment, FREETYPE_PROPERTIES, are not read) and rendered with
// FT_RENDER_MODE_NORMAL into 256 levels of coverage; a font's own bitmaps (a bitmap font, or
// embedded bitmaps at that size) are taken as they are, 1-bit pixels as coverage 0 or 255. A
// pixel of coverage v > 0 becomes BlendColor(c with alpha (c.a * v + 127) / 255, old) (integer
// division: c.a * v / 255 rounded to the nearest) on every canvas, plain or blending: an edge
// only looks smooth blended, so a plain canvas blends these pixels too. On a canvas in over mode
// (CCanvas::Over) it becomes OverColor of the same colour instead. A pixel of coverage 0 is
// left alone. Each pixel of a glyph is blended once; where the glyphs of a text overlap (a
// kerned pair, a wide accent), the later glyph blends over the earlier. Clipping is exact, as for
// the fixed-width fonts.
//
// A glyph is rendered by FreeType once and then drawn from the font's cache. The cache keeps at
// most CFont::kGlyphCacheBytes bytes of coverage (a byte a pixel, rows padded to whole eights),
// a table of 4 bytes for each glyph of the font, and a few dozen bytes of bookkeeping for each
// glyph it holds; a glyph that would take it beyond that empties the cache, which then fills
// again as glyphs are drawn: the pixels are the same, only slower. A glyph whose bitmap would
// be larger than CFont::kMaxGlyphBytes pixels, or that FreeType cannot load or render (a corrupt
// outline), draws nothing; one it cannot load also has no advance.
//
// The cost is that of the visible glyph pixels plus one pass over the code points of each line
// whose glyphs can reach the canvas's rows, for their advances and kerning (each glyph is
// rendered into the cache the first time it is met, shown or not); the lines above are only
// searched for their newline, and nothing after the first line below the canvas is read.
// MeasureText makes one pass over all the code points. A font holds a cache that drawing and
// measuring fill: it must not be used by two threads at once.
//
// Windows: <windows.h> makes DrawText a macro (DrawTextA or DrawTextW), so the function is
// DrawString, and DrawText is kept as inline forwarders to it (at the end of this header). In a
// program that includes <windows.h> before this header, the forwarders are declared under the
// macro's name, so that a call written DrawText(x, y, "hi", c) still reaches them; where
// <windows.h> comes after this header, write DrawString.
#pragma once

#include <cstddef>  // Required for: std::size_t
#include <memory>   // Required for: std::unique_ptr, the font's own glyph memory
#include <string>   // Required for: std::string, the reason a font was refused

#include "canvas.h"

class CImage;     // image.h: a font's glyph sheet
class CFontFace;  // fontface.h: an outline font's FreeType face and glyph cache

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

// Where DrawTextBox puts each line within the box's width.
enum class CTextAlign {
    kLeft,    // the line's left edge at the box's
    kCenter,  // as much room left as right, the odd pixel on the right
    kRight,   // the line's right edge at the box's
};

// CFont: a font of the user's own. Either a fixed-width font made from a glyph sheet (Create): an
// image holding a grid of equal cells, one glyph each, for a run of consecutive byte codes; or an
// outline font read by FreeType (Load, LoadFromMemory) at one pixel size. The font keeps its own
// copy of what it was made from, so the sheet, the file or the bytes may change or go away once
// it is made. A font owns that memory: it cannot be copied; moving hands it over and leaves the
// source empty; the destructor and Destroy release it.
class CFont {
public:
    // Types and constants --------------------------------------------------------------------

    // Which pixels of a sheet are ink: those whose alpha is at least kInkAlpha. Colours are not
    // looked at; every other pixel (transparent, or under half opaque) is blank.
    static constexpr int kInkAlpha = 128;

    // The pixel sizes an outline font may be loaded at.
    static constexpr int kMinPixelSize = 1;
    static constexpr int kMaxPixelSize = 1000;
    // The largest font file or memory font read, in bytes.
    static constexpr std::size_t kMaxFontBytes = std::size_t{256} << 20;
    // An outline font's glyph cache: at most this many bytes of coverage (see the top of this
    // header), and no glyph larger than kMaxGlyphBytes pixels.
    static constexpr std::size_t kGlyphCacheBytes = std::size_t{16} << 20;
    static constexpr std::size_t kMaxGlyphBytes = std::size_t{8} << 20;

    // Construction and set-up ----------------------------------------------------------------

    // An empty font: draws nothing, and every text measures 0 x 0.
    CFont();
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

    // Makes this font from the TrueType or OpenType file at `path` (or any other format FreeType
    // reads: Type 1, CFF, WOFF, bitmap fonts, ...; its first face where it holds several) at
    // `pixelSize` pixels to the em (FT_Set_Pixel_Sizes), releasing what the font had. The file is
    // read whole into the font's own memory.
    //
    // Returns false, leaving the font exactly as it was, when the path is null or cannot be
    // read, the file is larger than kMaxFontBytes, FreeType does not read it (not a font, or
    // truncated or corrupt where FreeType's checks see it), the size lies outside kMinPixelSize
    // to kMaxPixelSize, a bitmap font has no glyphs of that size, or memory runs out; then, when
    // `reason` is not null, it stores there one line naming the file and saying which, such as
    // "menu.ttf: not a font FreeType reads". A corruption FreeType finds only in a glyph shows
    // when that glyph is drawn: as nothing (see the top of this header).
    bool Load(const char* path, int pixelSize, std::string* reason = nullptr);

    // The same for the `size` bytes of a font file at `data`, which the font copies: they may
    // change or go away as soon as this returns. The reason starts "font data: ".
    bool LoadFromMemory(const void* data, std::size_t size, int pixelSize,
                        std::string* reason = nullptr);

    // Queries --------------------------------------------------------------------------------

    // True from a successful Create, Load or LoadFromMemory until Destroy (or a move from this
    // font).
    bool HasGlyphs() const { return rows != nullptr || face != nullptr; }

    // True for a font from Load or LoadFromMemory.
    bool IsOutline() const { return face != nullptr; }

    // The pixel size an outline font was loaded at; 0 for any other font.
    int PixelSize() const { return pixelSize; }

    // The cell's size in pixels and the codes that have glyphs of their own: firstCode to
    // firstCode + count - 1. All 0 for an empty font and for an outline font.
    int CellWidth() const { return cellWidth; }
    int CellHeight() const { return cellHeight; }
    int FirstCode() const { return firstCode; }
    int Count() const { return count; }

    // Whether pixel (x, y) of the glyph DrawString shows for `code` is inked: the code's cell of
    // the sheet, or the placeholder. False outside the cell, for an empty font and for an outline
    // font.
    bool IsInked(unsigned char code, int x, int y) const;

    // Data ----------------------------------------------------------------------------------

    // The font's vertical metrics in pixels, set by Create, Load and LoadFromMemory, 0 for an
    // empty font; for reading (the drawing keeps its own copy). An outline font's are FreeType's
    // size metrics: `ascender` the rows above the baseline (the 26.6 ascender rounded up),
    // `descender` those below it as a negative count (rounded down), `lineHeight` the distance
    // from one line's top to the next (rounded to the nearest, halves up; at least 1). A glyph
    // sheet's: the cell height, 0 and the cell height.
    int ascender = 0;
    int descender = 0;
    int lineHeight = 0;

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
    int pixelSize = 0;
    std::unique_ptr<CFontFace> face;  // an outline font's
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
//
// For an outline font (which has no scale: any scale of 1 or more draws and measures it at its
// pixel size) the box DrawString lays the text out in: as wide as the widest line's advance (its
// pen's end, floor((pen + 32) / 64) pixels from x, 0 where that is negative), lineHeight times
// the number of lines high, INT_MAX where either exceeds it. Ink may reach a little past the box
// where a glyph's bitmap starts left of its origin, ends right of its advance, or rises above the
// ascender or falls below the descender, as the font draws it.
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

// The same in `font`. An empty font draws nothing; an outline font draws at its pixel size for
// any scale of 1 or more.
void DrawString(const CCanvas& target, const CFont& font, int x, int y, const char* text, CColor c,
                int scale = 1);
void DrawString(const CFont& font, int x, int y, const char* text, CColor c, int scale = 1);

// Text in the box of w x h pixels whose top-left corner is (x, y), in `font` (the first two
// forms; an outline font at its pixel size, a glyph sheet at 1x) or the built-in font, into
// `target` or the global screen's buffer. Returns how many bytes of `text` it laid out, so that
// text + that count is where a next page starts: the whole text's length when all of it fits.
//
// Lines are laid out from the top, lineHeight apart (the cell height for the built-in font and
// glyph sheets), as many as fit whole in h; the text stops before the first line that does not.
// A newline ends a line. A line that would be wider than w breaks after the last word that fits:
// at the last run of spaces that follows other text on the line, which is not drawn (the next
// line starts after it). A word wider than w alone is broken between two glyphs, after the last
// one that fits; a line holds at least one glyph, however narrow the box. Widths are measured
// as MeasureText measures, without the spaces at a break. Each line's box is placed by `align`:
// its left edge at x (kLeft), at x + (w - width) / 2 rounded down (kCenter), or at x + w - width
// (kRight). Drawing is DrawString's, clipped to the box as well as to the canvas: nothing
// outside the box is written. An empty or null text, an empty font, w or h below 1, or a line
// height above h lays out nothing and returns 0. Lines below the box are never read.
std::size_t DrawTextBox(const CCanvas& target, const CFont& font, int x, int y, int w, int h,
                        const char* text, CColor c, CTextAlign align = CTextAlign::kLeft);
std::size_t DrawTextBox(const CFont& font, int x, int y, int w, int h, const char* text, CColor c,
                        CTextAlign align = CTextAlign::kLeft);
std::size_t DrawTextBox(const CCanvas& target, int x, int y, int w, int h, const char* text,
                        CColor c, CTextAlign align = CTextAlign::kLeft);
std::size_t DrawTextBox(int x, int y, int w, int h, const char* text, CColor c,
                        CTextAlign align = CTextAlign::kLeft);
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
