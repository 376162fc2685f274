// Text in Quorvel's built-in font, drawn into the global screen's pixel buffer.
//
// The font is fixed-width. Every byte of a text takes one cell of kGlyphWidth x kGlyphHeight
// pixels, the cells of a line side by side, so the byte at position i of a line starting at
// (x, y) has its cell's top-left corner at (x + i * kGlyphWidth, y). Printable ASCII, 0x20 (space)
// to 0x7E (tilde), has a glyph of its own; every other byte except the newline shows the
// placeholder glyph, a hollow box, so that nothing vanishes silently (a tab or a carriage return
// included). A newline starts the next line: back to the starting x, kGlyphHeight pixels down.
// Texts are null-terminated strings; a null pointer is the empty text.
//
// Glyphs are drawn in the colour as it is (alpha is stored, not applied): a glyph's set pixels
// take the colour and every other pixel of its cell keeps what it had, so text has no background.
// Clipping is that of draw.h: for any x and y, including INT_MIN and INT_MAX, exactly the glyph
// pixels that fall inside the buffer are written, and nothing else. The cost is that of the
// visible glyphs plus one pass over the bytes up to the last line that reaches the buffer: the
// lines above it are only searched for their newline, and nothing after the first line below it
// is read. Without a buffer nothing is drawn.
#pragma once

#include "color.h"

// Types and constants ----------------------------------------------------------------------------

// The size of one character cell, in pixels. Glyphs leave the cell's last column blank, and its
// last row for the descenders of g, j, p, q, y, the comma, the semicolon and the underscore.
constexpr int kGlyphWidth = 8;
constexpr int kGlyphHeight = 8;

// The box a text covers, in pixels.
struct CTextSize {
    int width;
    int height;
};

// Queries ----------------------------------------------------------------------------------------

// The glyph DrawText shows for `code`: kGlyphHeight bytes, the top row first, in which bit c
// (bit 0 the lowest) is set where column c of the cell is inked. The newline and the bytes
// outside 0x20..0x7E get the placeholder. The bytes stay valid for the whole program.
const Uint8* GetGlyph(unsigned char code);

// The box DrawText covers from its (x, y): kGlyphWidth times the byte count of the longest line
// wide, kGlyphHeight times the number of lines high. Lines are what the newlines separate, so
// every text has at least one: "" and "abc" have one, "a\n" has two (the second empty). The empty
// text is 0 x kGlyphHeight. A width or height beyond INT_MAX is reported as INT_MAX.
CTextSize MeasureText(const char* text);

// Operations -------------------------------------------------------------------------------------

// Draws `text` with the top-left corner of its first cell at (x, y), as described above.
void DrawText(int x, int y, const char* text, CColor c);
