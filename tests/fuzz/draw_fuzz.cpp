// Fuzzes every drawing operation of the kit with arbitrary coordinates, sizes, colours, texts,
// fonts and images, into the screen's buffer and into random canvases and views (blits into
// their own image too), and checks the clipping promise on each call against references built
// pixel by pixel from the headers' rules: only pixels inside the target's visible part are
// written, they are exactly the visible pixels of the unclipped shape, text or blit, and each
// gets exactly its colour (on a blending canvas, BlendColor of it over what the pixel held,
// once). Canvas forms and global forms must agree wherever both apply.
//
// Input: two bytes for the width and height of a screen buffer (1..64 each), then records of
// three kinds, told apart by their first byte:
//
//   below 0xD8: a shape by its global form into the screen's buffer (see Check). The byte's value
//     modulo 7 picks DrawRect, FillRect, DrawLine, DrawCircle, FillCircle, DrawTriangle or
//     FillTriangle; then come its int arguments (32-bit little-endian: four for rectangles and
//     lines, three for circles (cx, cy, r), six for triangles) and the colour (32-bit).
//   0xD8 to 0xDF: 89 bytes of a path, stroke, polygon, ellipse or rotated blit into a view of a
//     picture of its own, plain, blending or in over mode (see CheckSmooth).
//   0xE0 to 0xEF: any operation into a view of a picture of its own (see CheckCanvas).
//   0xF0 and above: 21 bytes of text or blit by their global forms (see CheckMedia).
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "canvas.h"
#include "circle.h"
#include "draw.h"
#include "image.h"
#include "media_reference.h"
#include "path.h"
#include "polygon.h"
#include "screen.h"
#include "shape_reference.h"
#include "text.h"
#include "triangle.h"
#include "view_model.h"

namespace {

using qvtest::Canvas;
using qvtest::i64;
using qvtest::ViewModel;

constexpr CColor kGuard(0xA5A5A5A5u);

// The operations: the seven shapes first (the global records' own numbering), then the rest of
// what a canvas record can draw.
enum Op {
    kDrawRect,
    kFillRect,
    kDrawLine,
    kDrawCircle,
    kFillCircle,
    kDrawTriangle,
    kFillTriangle,
    kDrawString,
    kDrawStringInFont,
    kBlit,
    kBlitBlended,
    kBlitTransformed,
    kBlitScaled,
    kBlitTinted,
    kPlot,
    kClear,
};
constexpr int kShapes = 7;
constexpr int kOps = 16;

const char* const kNames[kOps] = {"DrawRect",   "FillRect",     "DrawLine",     "DrawCircle",
                                  "FillCircle", "DrawTriangle", "FillTriangle", "DrawString",
                                  "DrawString", "Blit",         "BlitBlended",  "BlitTransformed",
                                  "BlitScaled", "BlitTinted",   "Plot",         "Clear"};

// The number of int arguments each operation's record holds.
constexpr int kArguments[kOps] = {4, 4, 4, 3, 3, 6, 6, 3, 3, 6, 6, 10, 8, 3, 2, 0};

// Input fields --------------------------------------------------------------------------------

std::int32_t Int(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return static_cast<std::int32_t>(v);
}

// A 16-bit field widened to an int: small values as they are, the outer quarter of each sign
// reaching the ends of the int range (0x7FFF is INT_MAX, -0x8000 is INT_MIN).
int Wide(const std::uint8_t* p) {
    const int v = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
    if (v >= 0x4000) {
        return INT_MAX - (0x7FFF - v);
    }
    if (v < -0x4000) {
        return INT_MIN + (v + 0x8000);
    }
    return v;
}

// A well-stirred 32-bit value of two, for pictures and images of varied pixels.
Uint32 Mix(Uint32 a, Uint32 b) {
    Uint32 v = a * 0x9E3779B9u ^ (b + 0x7F4A7C15u) * 0x85EBCA6Bu;
    v ^= v >> 15;
    v *= 0x2C1B3C6Du;
    v ^= v >> 12;
    v *= 0x297A2D39u;
    v ^= v >> 15;
    return v;
}

// Pixels of every kind of alpha (none, full, and between), so that blending shows.
CColor Varied(Uint32 seed, Uint32 i) {
    static const Uint8 kAlphas[] = {0, 255, 1, 128, 254, 64, 200};
    const Uint32 v = Mix(seed, i);
    const Uint32 pick = v >> 24 & 7;
    const Uint32 alpha = pick < 7 ? kAlphas[pick] : v >> 16 & 0xFF;
    return CColor((v & 0xFFFFFFu) | alpha << 24);
}

// Guarded pictures ----------------------------------------------------------------------------

// A w x h picture with rows `pitch` pixels apart, between guard rows above and below: every cell
// that is not a pixel (the rest of each row, and the guard rows) must keep kGuard.
class Picture {
public:
    static constexpr int kGuardRows = 2;

    Picture(int w, int h, int pitch)
        : w_(w),
          h_(h),
          pitch_(pitch),
          cells_(static_cast<size_t>(pitch) * static_cast<size_t>(h + 2 * kGuardRows), kGuard) {}

    int Width() const { return w_; }
    int Height() const { return h_; }
    int Pitch() const { return pitch_; }
    CCanvas Canvas() { return CCanvas(&At(0, 0), w_, h_, pitch_); }
    size_t Index(int x, int y) const {
        return static_cast<size_t>(y + kGuardRows) * static_cast<size_t>(pitch_) +
               static_cast<size_t>(x);
    }
    CColor& At(int x, int y) { return cells_[Index(x, y)]; }
    std::vector<CColor>& Cells() { return cells_; }

    // Which pixel cell i holds, in (x, y); false for a guard cell.
    bool PixelOf(size_t i, int& x, int& y) const {
        x = static_cast<int>(i % static_cast<size_t>(pitch_));
        y = static_cast<int>(i / static_cast<size_t>(pitch_)) - kGuardRows;
        return x < w_ && y >= 0 && y < h_;
    }

private:
    int w_, h_, pitch_;
    std::vector<CColor> cells_;
};

// Shape membership ------------------------------------------------------------------------------

// Whether pixel (x, y) belongs to the unclipped shape or single pixel `op` draws with arguments
// v, by the per-pixel references: for any int arguments, exactly, without walking the shape.
bool InShape(int op, const int* v, i64 x, i64 y) {
    switch (op) {
        case kDrawRect:
            return qvtest::InOutline(x, y, v[0], v[1], v[2], v[3]);
        case kFillRect:
            return qvtest::InFill(x, y, v[0], v[1], v[2], v[3]);
        case kDrawLine:
            return qvtest::OnLine(x, y, v[0], v[1], v[2], v[3]);
        case kDrawCircle:
            return qvtest::OnCircle(x, y, v[0], v[1], v[2]);
        case kFillCircle:
            return qvtest::InDisc(x, y, v[0], v[1], v[2]);
        case kDrawTriangle:
            return qvtest::OnLine(x, y, v[0], v[1], v[2], v[3]) ||
                   qvtest::OnLine(x, y, v[2], v[3], v[4], v[5]) ||
                   qvtest::OnLine(x, y, v[4], v[5], v[0], v[1]);
        case kFillTriangle:
            return qvtest::InTriangle(x, y, v[0], v[1], v[2], v[3], v[4], v[5]);
        case kPlot:
            return x == v[0] && y == v[1];
        default:  // kClear
            return true;
    }
}

// Shapes by their global forms ------------------------------------------------------------------

struct Call {
    int op;
    int v[6];
};

[[noreturn]] void Fail(const char* what, const Call& call, int px, int py) {
    std::fprintf(stderr, "draw_fuzz: %s: %s(", what, kNames[call.op]);
    for (int i = 0; i < kArguments[call.op]; ++i) {
        std::fprintf(stderr, i == 0 ? "%d" : ", %d", call.v[i]);
    }
    std::fprintf(stderr, ") at pixel (%d, %d)\n", px, py);
    std::abort();
}

void Draw(const Call& call, int dx, int dy, CColor c) {
    const int* v = call.v;
    switch (call.op) {
        case kDrawRect:
            DrawRect(v[0] + dx, v[1] + dy, v[2] + dx, v[3] + dy, c);
            break;
        case kFillRect:
            FillRect(v[0] + dx, v[1] + dy, v[2] + dx, v[3] + dy, c);
            break;
        case kDrawLine:
            DrawLine(v[0] + dx, v[1] + dy, v[2] + dx, v[3] + dy, c);
            break;
        case kDrawCircle:
            DrawCircle(v[0] + dx, v[1] + dy, v[2], c);
            break;
        case kFillCircle:
            FillCircle(v[0] + dx, v[1] + dy, v[2], c);
            break;
        case kDrawTriangle:
            DrawTriangle(v[0] + dx, v[1] + dy, v[2] + dx, v[3] + dy, v[4] + dx, v[5] + dy, c);
            break;
        default:
            FillTriangle(v[0] + dx, v[1] + dy, v[2] + dx, v[3] + dy, v[4] + dx, v[5] + dy, c);
            break;
    }
}

// The same call's canvas form into `target`.
void DrawInto(const CCanvas& target, const Call& call, CColor c) {
    const int* v = call.v;
    switch (call.op) {
        case kDrawRect:
            DrawRect(target, v[0], v[1], v[2], v[3], c);
            break;
        case kFillRect:
            FillRect(target, v[0], v[1], v[2], v[3], c);
            break;
        case kDrawLine:
            DrawLine(target, v[0], v[1], v[2], v[3], c);
            break;
        case kDrawCircle:
            DrawCircle(target, v[0], v[1], v[2], c);
            break;
        case kFillCircle:
            FillCircle(target, v[0], v[1], v[2], c);
            break;
        case kDrawTriangle:
            DrawTriangle(target, v[0], v[1], v[2], v[3], v[4], v[5], c);
            break;
        default:
            FillTriangle(target, v[0], v[1], v[2], v[3], v[4], v[5], c);
            break;
    }
}

// Whether the call can be moved by (dx, dy) without leaving int: its x coordinates are the even
// arguments and its y coordinates the odd ones, except a circle's radius.
bool Movable(const Call& call, int dx, int dy) {
    const int coordinates =
        call.op == kDrawCircle || call.op == kFillCircle ? 2 : kArguments[call.op];
    for (int i = 0; i < coordinates; ++i) {
        if (i64{call.v[i]} + (i % 2 == 0 ? dx : dy) > INT_MAX) {
            return false;
        }
    }
    return true;
}

// Walks longer than this are not taken: the per-pixel references and the move check those.
constexpr i64 kWalkLimit = i64{1} << 16;

i64 Major(i64 x1, i64 y1, i64 x2, i64 y2) {
    return std::max(std::llabs(x2 - x1), std::llabs(y2 - y1));
}

// The shape's in-buffer pixels from the per-pixel references.
void Expected(const Call& call, int w, int h, std::vector<char>& expected) {
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            expected[static_cast<size_t>(x + y * w)] = InShape(call.op, call.v, x, y);
        }
    }
}

// The shape's in-buffer pixels walked step by step, where the walk is short enough: the line and
// the triangle's edges as drawn, the circle's outline, and the disc's rows between the outline's
// leftmost and rightmost pixel. False when no walk applies.
bool Walked(const Call& call, int w, int h, std::vector<char>& walked) {
    const int* v = call.v;
    auto set = [&](i64 x, i64 y) {
        if (x >= 0 && x < w && y >= 0 && y < h) {
            walked[static_cast<size_t>(x + y * w)] = 1;
        }
    };
    switch (call.op) {
        case kDrawLine:
            if (Major(v[0], v[1], v[2], v[3]) > kWalkLimit) {
                return false;
            }
            qvtest::WalkLine(v[0], v[1], v[2], v[3], set);
            return true;
        case kDrawTriangle:
            if (std::max({Major(v[0], v[1], v[2], v[3]), Major(v[2], v[3], v[4], v[5]),
                          Major(v[4], v[5], v[0], v[1])}) > kWalkLimit) {
                return false;
            }
            qvtest::WalkTriangle(v[0], v[1], v[2], v[3], v[4], v[5], set);
            return true;
        case kDrawCircle:
        case kFillCircle:
            if (v[2] > kWalkLimit) {
                return false;
            }
            if (call.op == kDrawCircle) {
                qvtest::WalkCircle(v[0], v[1], v[2], set);
            } else {
                qvtest::WalkDisc(v[0], v[1], v[2], w, h, set);
            }
            return true;
        default:
            return false;
    }
}

void Compare(const Canvas& canvas, const Call& call, CColor c, const std::vector<char>& want,
             const char* against) {
    for (int y = 0; y < canvas.Height(); ++y) {
        for (int x = 0; x < canvas.Width(); ++x) {
            const bool got = canvas.At(x, y) == c;
            if (got != (want[static_cast<size_t>(x + y * canvas.Width())] != 0)) {
                std::fprintf(stderr, "draw_fuzz: against %s\n", against);
                Fail(got ? "pixel set that the shape does not have" : "pixel of the shape not set",
                     call, x, y);
            }
        }
    }
}

void Check(int w, int h, const Call& call, CColor c, int shiftX, int shiftY) {
    const CColor paper = CColor(~c.argb);  // differs from c in every bit
    Canvas canvas(w, h, paper, kGuard, 1024);
    Draw(call, 0, 0, c);
    if (!canvas.GuardsIntact()) {
        Fail("wrote outside the buffer", call, -1, -1);
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const CColor got = canvas.At(x, y);
            if (got != c && got != paper) {
                Fail("a pixel got another colour", call, x, y);
            }
        }
    }

    const size_t pixels = static_cast<size_t>(w * h);
    std::vector<char> expected(pixels, 0);
    Expected(call, w, h, expected);
    Compare(canvas, call, c, expected, "the reference");
    std::vector<char> walked(pixels, 0);
    if (Walked(call, w, h, walked)) {
        Compare(canvas, call, c, walked, "the walk");
    }
    // The same shape moved by (shiftX, shiftY) into a buffer that holds this one at that offset:
    // clipping to another window must not change a single pixel.
    if (Movable(call, shiftX, shiftY)) {
        std::vector<char> moved(pixels, 0);
        {
            Canvas big(w + shiftX + 3, h + shiftY + 2, paper, kGuard, 1024);
            Draw(call, shiftX, shiftY, c);
            if (!big.GuardsIntact()) {
                Fail("wrote outside the larger buffer", call, -1, -1);
            }
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    moved[static_cast<size_t>(x + y * w)] = big.At(x + shiftX, y + shiftY) == c;
                }
            }
        }
        Compare(canvas, call, c, moved, "the shape moved into a larger buffer");
    }
    // The canvas form into a picture of the same size with rows further apart: the same pixels.
    Picture picture(w, h, w + shiftX);
    for (int y = 0; y < h; ++y) {
        std::fill_n(&picture.At(0, y), w, paper);
    }
    DrawInto(picture.Canvas(), call, c);
    for (size_t i = 0; i < picture.Cells().size(); ++i) {
        int x, y;
        const bool pixel = picture.PixelOf(i, x, y);
        if (picture.Cells()[i] != (pixel ? canvas.At(x, y) : kGuard)) {
            Fail(pixel ? "the canvas form differs from the global form"
                       : "the canvas form wrote outside the picture",
                 call, x, y);
        }
    }
}

// Text and blits by their global forms ----------------------------------------------------------

[[noreturn]] void FailMedia(const char* what, const std::uint8_t* r, int px, int py) {
    std::fprintf(stderr, "draw_fuzz: %s: record", what);
    for (int i = 0; i < 21; ++i) {
        std::fprintf(stderr, " %02x", r[i]);
    }
    std::fprintf(stderr, " at pixel (%d, %d)\n", px, py);
    std::abort();
}

// Text or a blit from the record r, at (x1, y1):
//   0xF0 + 3k: DrawText of the up to 8 bytes in place of x2 and y2, in the record's colour;
//   0xF1 + 3k, 0xF2 + 3k: Blit and BlitBlended of a 7 x 5 image whose pixels (alpha 0, 255 and
//     between) follow from the colour, its rectangle's x, y, width and height the four 16-bit
//     fields in place of x2 and y2, widened by Wide.
// The buffer starts with a pattern from the colour, and must end as the reference has it; the
// canvas form into a picture of the same size with rows further apart must end the same.
void CheckMedia(int w, int h, const std::uint8_t* r) {
    const int op = (r[0] - 0xF0) % 3;
    const int x = Int(r + 1);
    const int y = Int(r + 5);
    const CColor c(static_cast<Uint32>(Int(r + 17)));
    Canvas canvas(w, h, CColor(~c.argb), kGuard, 1024);
    Picture picture(w, h, w + 5);
    for (int i = 0; i < w * h; ++i) {
        screen.pixels[i] = CColor(c.argb * 2654435761u + static_cast<Uint32>(i) * 40503u);
        picture.At(i % w, i / w) = screen.pixels[i];
    }
    const std::vector<CColor> before = canvas.Actual();
    std::vector<CColor> expected = before;

    char text[9] = {};
    CImage image;
    if (op == 0) {
        std::memcpy(text, r + 9, 8);
        DrawText(x, y, text, c);
        DrawString(picture.Canvas(), x, y, text, c);
        qvtest::VisitTextPixels(x, y, text, [&](i64 px, i64 py) {
            if (px >= 0 && px < w && py >= 0 && py < h) {
                expected[static_cast<size_t>(px + py * w)] = c;
            }
        });
    } else {
        image.Create(7, 5);
        const Uint8 alphas[] = {0, 255, 1, 128, 254, 64, 200};
        for (int i = 0; i < 35; ++i) {
            image.GetPixels()[i] =
                CColor(((c.argb ^ static_cast<Uint32>(i) * 0x9E3779B9u) & 0xFFFFFFu) |
                       Uint32{alphas[(i + r[0]) % 7]} << 24);
        }
        const int sx = Wide(r + 9), sy = Wide(r + 11), sw = Wide(r + 13), sh = Wide(r + 15);
        const bool blend = op == 2;
        if (blend) {
            BlitBlended(image, sx, sy, sw, sh, x, y);
            BlitBlended(picture.Canvas(), image, sx, sy, sw, sh, x, y);
        } else {
            Blit(image, sx, sy, sw, sh, x, y);
            Blit(picture.Canvas(), image, sx, sy, sw, sh, x, y);
        }
        expected = qvtest::ReferenceBlit(before, w, h, image, sx, sy, sw, sh, x, y, blend);
    }
    if (!canvas.GuardsIntact()) {
        FailMedia("wrote outside the buffer", r, -1, -1);
    }
    const std::vector<CColor> got = canvas.Actual();
    for (int i = 0; i < w * h; ++i) {
        if (got[static_cast<size_t>(i)] != expected[static_cast<size_t>(i)]) {
            FailMedia("pixel differs from the reference", r, i % w, i / w);
        }
    }
    for (size_t i = 0; i < picture.Cells().size(); ++i) {
        int px, py;
        const bool pixel = picture.PixelOf(i, px, py);
        if (picture.Cells()[i] != (pixel ? got[static_cast<size_t>(px + py * w)] : kGuard)) {
            FailMedia(pixel ? "the canvas form differs from the global form"
                            : "the canvas form wrote outside the picture",
                      r, px, py);
        }
    }
}

// Any operation into a view ---------------------------------------------------------------------

// The cells a canvas record draws into, every one of which must end as the reference has it:
// a guarded picture's, or a blit's own image's. Pixel (x, y) is cell first + y * pitch + x.
struct Memory {
    CColor* cells;
    size_t count;
    size_t first;
    int w, h, pitch;

    static Memory Of(Picture& p) {
        return {p.Cells().data(), p.Cells().size(), p.Index(0, 0),
                p.Width(),        p.Height(),       p.Pitch()};
    }
    // The image's memory, as rows of w pixels `pitch` apart from its first pixel on.
    static Memory Of(CImage& image, int w, int h, int pitch) {
        return {image.GetPixels(),
                static_cast<size_t>(image.GetWidth()) * static_cast<size_t>(image.GetHeight()),
                0,
                w,
                h,
                pitch};
    }
    CCanvas Canvas() const { return CCanvas(cells + first, w, h, pitch); }
    size_t Index(int x, int y) const {
        return first + static_cast<size_t>(y) * static_cast<size_t>(pitch) + static_cast<size_t>(x);
    }
    // Which pixel cell i holds, in (x, y) (y below 0 above the pixels); false for a guard cell.
    bool PixelOf(size_t i, int& x, int& y) const {
        const i64 offset = static_cast<i64>(i) - static_cast<i64>(first);
        const i64 row = offset >= 0 ? offset / pitch : -((-offset + pitch - 1) / pitch);
        x = static_cast<int>(offset - row * pitch);
        y = static_cast<int>(row);
        return x < w && y >= 0 && y < h;
    }
};

struct CanvasCall {
    const std::uint8_t* record;
    size_t size;
    int cuts;
    bool blended, blendedFirst;
    bool ownImage;  // a blit into a view of its own image rather than into a picture
    int w, h, pitch;
    int op, mode, aux;
    int cut[3][4];  // x, y, w, h of each Sub
    int v[10];
    CColor c;
    char text[9];
    std::uint8_t font[4];
};

// The bytes that follow the ints and the colour: the text, and the font's layout.
int TrailingBytes(int op) {
    return op == kDrawString ? 8 : op == kDrawStringInFont ? 12 : 0;
}

// The image of a blit record: 1..8 pixels a side from the mode byte, pixels from the colour.
void MakeImage(const CanvasCall& k, CImage& image) {
    const int w = 1 + (k.mode & 7);
    const int h = 1 + (k.mode >> 3 & 7);
    image.Create(w, h);
    for (int i = 0; i < w * h; ++i) {
        image.GetPixels()[i] = Varied(k.c.argb, static_cast<Uint32>(i));
    }
}

// A font from a glyph sheet laid out by the record's font bytes: its cells, codes and columns,
// and the ink of every sheet pixel, which the font must have copied (the sheet is destroyed
// once the font is made).
struct SheetFont {
    int cellW = 0, cellH = 0, first = 0, count = 0, columns = 0;
    int sheetW = 0, sheetH = 0, across = 0;
    bool valid = false;
    std::vector<char> ink;  // a pixel's alpha reaches CFont::kInkAlpha
    CFont font;

    // The glyph pixel (c, r) of `code` as the header states it: the code's cell of the sheet,
    // or the placeholder, the outline from (0, 0) to (w - 2, h - 2) (a single column or row
    // where those are below 0).
    bool Inked(unsigned char code, int c, int r) const {
        const int cell = code - first;
        if (cell < 0 || cell >= count) {
            const int right = std::max(cellW - 2, 0);
            const int bottom = std::max(cellH - 2, 0);
            return c <= right && r <= bottom && (c == 0 || c == right || r == 0 || r == bottom);
        }
        const int x = cell % across * cellW + c;
        const int y = cell / across * cellH + r;
        return ink[static_cast<size_t>(y * sheetW + x)] != 0;
    }
};

[[noreturn]] void FailCanvas(const CanvasCall& k, const char* what);

//   font[0]: cells of 1 + (bits 0-2) x 1 + (bits 4-6) pixels, 64 wider with bit 3 (then at
//   most 8 codes) and 8 higher with bit 7; font[1]: the first code;
//   font[2]: the number of codes less one, modulo 64 (the codes may run past 255); font[3]: bits
//   0-2 the columns given to Create (0: as many as fit, then 1 + aux % 16 of them), bits 3-4 spare
//   pixels right of the grid, bits 5-6 the sheet's height: just the rows, a cell less one
//   pixel more, one pixel short, or (with columns given) one pixel too narrow; bit 7 passes the
//   columns, or where none are given the cell height, negated.
void MakeFont(const CanvasCall& k, SheetFont& s) {
    const std::uint8_t* f = k.font;
    s.cellW = 1 + (f[0] & 7) + ((f[0] & 8) != 0 ? 64 : 0);
    s.cellH = 1 + (f[0] >> 4 & 7) + ((f[0] & 128) != 0 ? 8 : 0);
    s.first = f[1];
    s.count = 1 + f[2] % ((f[0] & 8) != 0 ? 8 : 64);
    s.columns = f[3] & 7;
    const int grid = s.columns > 0 ? s.columns : 1 + k.aux % 16;
    s.sheetW = grid * s.cellW + (f[3] >> 3 & 3) % s.cellW;
    s.sheetH = (s.count + grid - 1) / grid * s.cellH;
    switch (f[3] >> 5 & 3) {
        case 1:
            s.sheetH += s.cellH - 1;
            break;
        case 2:
            s.sheetH -= 1;
            break;
        case 3:
            s.sheetW -= s.columns > 0 ? 1 : 0;
            break;
        default:
            break;
    }
    s.across = s.columns > 0 ? s.columns : s.sheetW / s.cellW;
    // Only the cells of the codes must fit: a grid wider than the sheet is fine while the codes
    // fill less than a row of it.
    s.valid = s.sheetW >= 1 && s.sheetH >= 1 && s.first + s.count <= 256 && s.across >= 1 &&
              std::min(s.across, s.count) * s.cellW <= s.sheetW &&
              (s.count + s.across - 1) / s.across * s.cellH <= s.sheetH;
    // Arguments Create must refuse whatever the sheet: a negative cell height, or columns.
    const bool refused = (f[3] & 128) != 0;
    const int cellH = refused && s.columns == 0 ? -s.cellH : s.cellH;
    const int columns = refused && s.columns > 0 ? -s.columns : s.columns;
    s.valid = s.valid && !refused;
    CImage sheet;
    if (s.sheetW >= 1 && s.sheetH >= 1) {
        sheet.Create(s.sheetW, s.sheetH);
        s.ink.resize(static_cast<size_t>(s.sheetW * s.sheetH));
        for (int i = 0; i < s.sheetW * s.sheetH; ++i) {
            sheet.GetPixels()[i] = Varied(k.c.argb ^ 0x5EE7u, static_cast<Uint32>(i));
            s.ink[static_cast<size_t>(i)] = sheet.GetPixels()[i].a >= CFont::kInkAlpha;
        }
    }
    std::string reason;
    const bool made = s.font.Create(sheet, s.cellW, cellH, s.first, s.count, columns, &reason);
    if (made != s.valid || made != s.font.HasGlyphs()) {
        std::fprintf(stderr,
                     "draw_fuzz: CFont::Create(a %d x %d sheet, %d, %d, %d, %d, %d) gave %s "
                     "(reason \"%s\"), expected %s\n",
                     s.sheetW, s.sheetH, s.cellW, cellH, s.first, s.count, columns,
                     made ? "true" : "false", reason.c_str(), s.valid ? "true" : "false");
        FailCanvas(k, "the font was not made as the header says");
    }
    if (!made && reason.empty()) {
        FailCanvas(k, "CFont::Create refused the sheet without a reason");
    }
}

// The options of a BlitTransformed record: aux bits 0 and 1 flip horizontally and vertically,
// bit 2 blends, bit 3 tints with v[9] (else the default white), bit 4 builds them by the
// chained methods (else field by field); v[8] is the number of quarter turns, any int.
CBlitOptions Options(const CanvasCall& k) {
    const bool flipX = (k.aux & 1) != 0;
    const bool flipY = (k.aux & 2) != 0;
    const bool blend = (k.aux & 4) != 0;
    const bool tinted = (k.aux & 8) != 0;
    const CColor tint = tinted ? CColor(static_cast<Uint32>(k.v[9])) : CColor(0xFFFFFFFFu);
    if ((k.aux & 16) != 0) {
        CBlitOptions o = CBlitOptions().Flipped(flipX, flipY).Turned(k.v[8]);
        if (tinted) {
            o = o.Tinted(tint);
        }
        return blend ? o.Blended() : o;
    }
    CBlitOptions o;
    o.flipX = flipX;
    o.flipY = flipY;
    o.quarterTurns = k.v[8];
    o.tint = tint;
    o.blend = blend;
    return o;
}

bool OddTurns(const CBlitOptions& o) {
    return (o.quarterTurns % 4 + 4) % 4 % 2 == 1;
}

// The call into `target`, or by its global form into the screen's buffer where that is null.
// Arguments by operation:
//   shapes: as in the global records; Plot: x, y; Clear: none;
//   DrawString (both): x, y, scale; mode bit 0 takes the form without a scale (scale 1), bit 1
//     passes a null text;
//   Blit, BlitBlended: x, y, srcX, srcY, srcW, srcH; mode bit 6 takes the rectangle's form;
//   BlitTransformed: srcX, srcY, srcW, srcH, x, y, w, h, quarter turns, tint; mode bits 6-7 take
//     the rectangle's form (0, 3), the whole image into w x h at (x, y) (1), or the whole image
//     at its own size at (x, y) (2);
//   BlitScaled: srcX, srcY, srcW, srcH, x, y, w, h; mode bit 6 takes the rectangle's form;
//   BlitTinted: x, y, tint.
// Every blit draws into a view of its own image instead of the picture where aux bit 7 is set:
// of image.Canvas(), or with aux bit 6 of a canvas over the same memory with rows of another
// length (see CheckCanvas).
void DrawCall(const CCanvas* target, const CanvasCall& k, const CImage& image, const CFont& font) {
    const int* v = k.v;
    const CColor c = k.c;
    const char* text = (k.mode & 2) != 0 ? nullptr : k.text;
    const bool rectangle = (k.mode & 64) != 0;
    const bool unscaled = (k.mode & 1) != 0;
    const CCanvas& t = target != nullptr ? *target : CCanvas();
    const bool global = target == nullptr;
    switch (k.op) {
        case kDrawRect:
            global ? DrawRect(v[0], v[1], v[2], v[3], c) : DrawRect(t, v[0], v[1], v[2], v[3], c);
            break;
        case kFillRect:
            global ? FillRect(v[0], v[1], v[2], v[3], c) : FillRect(t, v[0], v[1], v[2], v[3], c);
            break;
        case kDrawLine:
            global ? DrawLine(v[0], v[1], v[2], v[3], c) : DrawLine(t, v[0], v[1], v[2], v[3], c);
            break;
        case kDrawCircle:
            global ? DrawCircle(v[0], v[1], v[2], c) : DrawCircle(t, v[0], v[1], v[2], c);
            break;
        case kFillCircle:
            global ? FillCircle(v[0], v[1], v[2], c) : FillCircle(t, v[0], v[1], v[2], c);
            break;
        case kDrawTriangle:
            global ? DrawTriangle(v[0], v[1], v[2], v[3], v[4], v[5], c)
                   : DrawTriangle(t, v[0], v[1], v[2], v[3], v[4], v[5], c);
            break;
        case kFillTriangle:
            global ? FillTriangle(v[0], v[1], v[2], v[3], v[4], v[5], c)
                   : FillTriangle(t, v[0], v[1], v[2], v[3], v[4], v[5], c);
            break;
        case kDrawString:
            if (unscaled) {
                global ? DrawString(v[0], v[1], text, c) : DrawString(t, v[0], v[1], text, c);
            } else {
                global ? DrawString(v[0], v[1], text, c, v[2])
                       : DrawString(t, v[0], v[1], text, c, v[2]);
            }
            break;
        case kDrawStringInFont:
            if (unscaled) {
                global ? DrawString(font, v[0], v[1], text, c)
                       : DrawString(t, font, v[0], v[1], text, c);
            } else {
                global ? DrawString(font, v[0], v[1], text, c, v[2])
                       : DrawString(t, font, v[0], v[1], text, c, v[2]);
            }
            break;
        case kBlit:
            if (rectangle) {
                global ? Blit(image, v[2], v[3], v[4], v[5], v[0], v[1])
                       : Blit(t, image, v[2], v[3], v[4], v[5], v[0], v[1]);
            } else {
                global ? Blit(image, v[0], v[1]) : Blit(t, image, v[0], v[1]);
            }
            break;
        case kBlitBlended:
            if (rectangle) {
                global ? BlitBlended(image, v[2], v[3], v[4], v[5], v[0], v[1])
                       : BlitBlended(t, image, v[2], v[3], v[4], v[5], v[0], v[1]);
            } else {
                global ? BlitBlended(image, v[0], v[1]) : BlitBlended(t, image, v[0], v[1]);
            }
            break;
        case kBlitTransformed: {
            const CBlitOptions o = Options(k);
            switch (k.mode >> 6) {
                case 1:
                    global ? BlitTransformed(image, v[4], v[5], v[6], v[7], o)
                           : BlitTransformed(t, image, v[4], v[5], v[6], v[7], o);
                    break;
                case 2:
                    global ? BlitTransformed(image, v[4], v[5], o)
                           : BlitTransformed(t, image, v[4], v[5], o);
                    break;
                default:
                    global
                        ? BlitTransformed(image, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], o)
                        : BlitTransformed(t, image, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
                                          o);
                    break;
            }
            break;
        }
        case kBlitScaled:
            if (rectangle) {
                global ? BlitScaled(image, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7])
                       : BlitScaled(t, image, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
            } else {
                global ? BlitScaled(image, v[4], v[5], v[6], v[7])
                       : BlitScaled(t, image, v[4], v[5], v[6], v[7]);
            }
            break;
        case kBlitTinted:
            global ? BlitTinted(image, v[0], v[1], CColor(static_cast<Uint32>(v[2])))
                   : BlitTinted(t, image, v[0], v[1], CColor(static_cast<Uint32>(v[2])));
            break;
        case kPlot:  // canvas methods alone: no global form
            t.Plot(v[0], v[1], c);
            break;
        default:
            t.Clear(c);
            break;
    }
}

// What the call leaves in the visible part: `before` is that part, vw x vh pixels whose top-left
// is view pixel (vx, vy). Every reference works in 64-bit view coordinates, however far the view
// lies from the picture, and over the visible part only.
std::vector<CColor> Reference(const CanvasCall& k, const std::vector<CColor>& before, i64 vx,
                              i64 vy, int vw, int vh, const CImage& image, const SheetFont& sheet) {
    const int* v = k.v;
    const CImage& im = image;
    switch (k.op) {
        case kBlit:
        case kBlitBlended: {
            const bool blend = k.blended || k.op == kBlitBlended;
            if ((k.mode & 64) != 0) {
                return qvtest::ReferenceBlit(before, vw, vh, im, v[2], v[3], v[4], v[5], v[0] - vx,
                                             v[1] - vy, blend);
            }
            return qvtest::ReferenceBlit(before, vw, vh, im, 0, 0, im.GetWidth(), im.GetHeight(),
                                         v[0] - vx, v[1] - vy, blend);
        }
        case kBlitTransformed: {
            const CBlitOptions o = Options(k);
            switch (k.mode >> 6) {
                case 1:
                    return qvtest::ReferenceTransformedBlit(before, vw, vh, im, 0, 0, im.GetWidth(),
                                                            im.GetHeight(), v[4] - vx, v[5] - vy,
                                                            v[6], v[7], o, k.blended);
                case 2:
                    return qvtest::ReferenceTransformedBlit(
                        before, vw, vh, im, 0, 0, im.GetWidth(), im.GetHeight(), v[4] - vx,
                        v[5] - vy, OddTurns(o) ? im.GetHeight() : im.GetWidth(),
                        OddTurns(o) ? im.GetWidth() : im.GetHeight(), o, k.blended);
                default:
                    return qvtest::ReferenceTransformedBlit(before, vw, vh, im, v[0], v[1], v[2],
                                                            v[3], v[4] - vx, v[5] - vy, v[6], v[7],
                                                            o, k.blended);
            }
        }
        case kBlitScaled:
            if ((k.mode & 64) != 0) {
                return qvtest::ReferenceTransformedBlit(before, vw, vh, im, v[0], v[1], v[2], v[3],
                                                        v[4] - vx, v[5] - vy, v[6], v[7],
                                                        CBlitOptions(), k.blended);
            }
            return qvtest::ReferenceTransformedBlit(before, vw, vh, im, 0, 0, im.GetWidth(),
                                                    im.GetHeight(), v[4] - vx, v[5] - vy, v[6],
                                                    v[7], CBlitOptions(), k.blended);
        case kBlitTinted: {
            CBlitOptions o;
            o.tint = CColor(static_cast<Uint32>(v[2]));
            o.blend = true;
            return qvtest::ReferenceTransformedBlit(before, vw, vh, im, 0, 0, im.GetWidth(),
                                                    im.GetHeight(), v[0] - vx, v[1] - vy,
                                                    im.GetWidth(), im.GetHeight(), o, k.blended);
        }
        default:
            break;
    }

    // Shapes, text, Plot and Clear: the set of pixels, then each set pixel stored or blended.
    const size_t pixels = static_cast<size_t>(vw) * static_cast<size_t>(vh);
    std::vector<char> set(pixels, 0);
    if (k.op == kDrawString || k.op == kDrawStringInFont) {
        const bool builtin = k.op == kDrawString;
        const i64 scale = (k.mode & 1) != 0 ? 1 : v[2];
        const char* text = (k.mode & 2) != 0 ? nullptr : k.text;
        // Each inked block, scale x scale pixels from its top-left, where it meets the part.
        auto block = [&](i64 left, i64 top) {
            const i64 x0 = std::max(left, vx), x1 = std::min(left + scale, vx + vw);
            const i64 y0 = std::max(top, vy), y1 = std::min(top + scale, vy + vh);
            for (i64 y = y0; y < y1; ++y) {
                for (i64 x = x0; x < x1; ++x) {
                    set[static_cast<size_t>((y - vy) * vw + (x - vx))] = 1;
                }
            }
        };
        if (scale >= 1 && builtin) {
            qvtest::VisitTextBlocks(
                v[0], v[1], text, kGlyphWidth, kGlyphHeight, scale,
                [](unsigned char code, int c, int r) { return (GetGlyph(code)[r] >> c & 1) != 0; },
                block);
        } else if (scale >= 1 && sheet.valid) {
            qvtest::VisitTextBlocks(
                v[0], v[1], text, sheet.cellW, sheet.cellH, scale,
                [&](unsigned char code, int c, int r) { return sheet.Inked(code, c, r); }, block);
        }
    } else {
        for (int y = 0; y < vh; ++y) {
            for (int x = 0; x < vw; ++x) {
                set[static_cast<size_t>(y * vw + x)] = InShape(k.op, v, vx + x, vy + y);
            }
        }
    }
    std::vector<CColor> after = before;
    for (size_t i = 0; i < pixels; ++i) {
        if (set[i] != 0) {
            after[i] = k.blended ? qvtest::ReferenceBlend(k.c, before[i]) : k.c;
            if (k.blended && BlendColor(k.c, before[i]) != after[i]) {
                FailCanvas(k, "BlendColor differs from its formula");
            }
        }
    }
    return after;
}

// MeasureText and CFont::IsInked for the record's text and font, by their header rules: the box
// is the cell's size times the longest line's bytes and the number of lines, times the scale,
// INT_MAX where that exceeds it; each glyph pixel of the text's bytes as the sheet has it.
void CheckTextQueries(const CanvasCall& k, const SheetFont& sheet) {
    const bool builtin = k.op == kDrawString;
    const bool unscaled = (k.mode & 1) != 0;
    const char* text = (k.mode & 2) != 0 ? nullptr : k.text;
    const i64 scale = unscaled ? 1 : k.v[2];
    i64 lines = 1, longest = 0, column = 0;
    for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
        column = *p == '\n' ? 0 : column + 1;
        lines += *p == '\n' ? 1 : 0;
        longest = std::max(longest, column);
    }
    const bool empty = scale < 1 || (!builtin && !sheet.font.HasGlyphs());
    const i64 cellW = builtin ? kGlyphWidth : sheet.cellW;
    const i64 cellH = builtin ? kGlyphHeight : sheet.cellH;
    const i64 wantW = empty ? 0 : std::min<i64>(cellW * longest * scale, INT_MAX);
    const i64 wantH = empty ? 0 : std::min<i64>(cellH * lines * scale, INT_MAX);
    const CTextSize got = builtin ? (unscaled ? MeasureText(text) : MeasureText(text, k.v[2]))
                                  : (unscaled ? MeasureText(sheet.font, text)
                                              : MeasureText(sheet.font, text, k.v[2]));
    if (got.width != wantW || got.height != wantH) {
        std::fprintf(stderr, "draw_fuzz: MeasureText gave %d x %d, expected %lld x %lld\n",
                     got.width, got.height, static_cast<long long>(wantW),
                     static_cast<long long>(wantH));
        FailCanvas(k, "MeasureText differs from its rule");
    }
    if (builtin) {
        return;
    }
    for (const char* p = k.text; *p != '\0'; ++p) {
        const unsigned char code = static_cast<unsigned char>(*p);
        if (code == '\n') {
            continue;  // never drawn
        }
        for (int r = -1; r <= sheet.cellH; ++r) {
            for (int c = -1; c <= sheet.cellW; ++c) {
                const bool inCell = c >= 0 && c < sheet.cellW && r >= 0 && r < sheet.cellH;
                const bool want = sheet.valid && inCell && sheet.Inked(code, c, r);
                if (sheet.font.IsInked(code, c, r) != want) {
                    std::fprintf(stderr, "draw_fuzz: IsInked(0x%02x, %d, %d) is %s\n", code, c, r,
                                 want ? "false" : "true");
                    FailCanvas(k, "CFont::IsInked differs from the sheet");
                }
            }
        }
    }
}

void Describe(const CanvasCall& k) {
    std::fprintf(stderr, "draw_fuzz: %s(", kNames[k.op]);
    for (int i = 0; i < kArguments[k.op]; ++i) {
        std::fprintf(stderr, i == 0 ? "%d" : ", %d", k.v[i]);
    }
    std::fprintf(stderr, ") colour 0x%08x, mode 0x%02x, aux 0x%02x", k.c.argb, k.mode, k.aux);
    if (k.op == kDrawString || k.op == kDrawStringInFont) {
        std::fprintf(stderr, ", text \"");
        for (const char* p = k.text; *p != '\0'; ++p) {
            const unsigned char b = static_cast<unsigned char>(*p);
            if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
                std::fputc(b, stderr);
            } else {
                std::fprintf(stderr, "\\x%02x", b);
            }
        }
        std::fprintf(stderr, "\"");
    }
    std::fprintf(stderr, "\ndraw_fuzz: into a %d x %d %s of pitch %d, view", k.w, k.h,
                 k.ownImage ? "image, its own" : "picture", k.pitch);
    if (k.cuts == 0) {
        std::fprintf(stderr, k.ownImage ? " the whole image" : " the whole picture");
    }
    for (int i = 0; i < k.cuts; ++i) {
        std::fprintf(stderr, ".Sub(%d, %d, %d, %d)", k.cut[i][0], k.cut[i][1], k.cut[i][2],
                     k.cut[i][3]);
    }
    std::fprintf(stderr, "%s\ndraw_fuzz: record",
                 !k.blended       ? ", plain"
                 : k.blendedFirst ? ", blended before the cuts"
                                  : ", blended after the cuts");
    for (size_t i = 0; i < k.size; ++i) {
        std::fprintf(stderr, " %02x", k.record[i]);
    }
    std::fprintf(stderr, "\n");
}

[[noreturn]] void FailCanvas(const CanvasCall& k, const char* what) {
    std::fprintf(stderr, "draw_fuzz: %s\n", what);
    Describe(k);
    std::abort();
}

// Whether the canvas a chain of cuts gave writes exactly where the model says: the visible
// rectangle, each view pixel (u, v) at picture pixel (u + ox, v + oy).
bool AsModelled(const CCanvas& t, const ViewModel& m, const Memory& memory, bool blended) {
    if (t.blended != blended) {
        return false;
    }
    if (m.Empty()) {
        return t.IsEmpty();
    }
    return !t.IsEmpty() && t.width == m.right - m.left && t.height == m.bottom - m.top &&
           (t.height == 1 || t.pitch == memory.pitch) && t.originX == m.left - m.ox &&
           t.originY == m.top - m.oy &&
           t.pixels ==
               memory.cells + memory.Index(static_cast<int>(m.left), static_cast<int>(m.top));
}

// A canvas record, at least 7 bytes:
//   0: 0xE0 + flags: bits 0-1 the number of cuts (0..3), bit 2 blending, bit 3 Blended() taken
//      after the cuts rather than before;
//   1, 2: the picture's width and height less one (modulo 64); 3: its pitch less its width
//      (modulo 16: wider but now and then rows back to back); the picture's pixels follow from the
//      whole record. A blit into its own image draws into its w x h pixels instead, rows w apart,
//      or where aux bit 6 is set into a canvas over that memory of 1 + byte 3 % (w * h) pixels from
//      one row to the next, 1 + byte 1 % pitch pixels wide and as many rows as byte 2 picks of
//      those that fit;
//   4: the operation (modulo 16: the seven shapes in the order of the global records, DrawString
//      in the built-in font, DrawString in a CFont, Blit, BlitBlended, BlitTransformed,
//      BlitScaled, BlitTinted, Plot, Clear);
//   5: the mode and 6: the aux byte (see DrawCall, MakeImage, MakeFont and Options);
// then for each cut its x, y, w and h (32-bit little-endian ints), then the operation's ints
// (see DrawCall), the colour (for blits: the seed of the image's pixels), and for DrawString its
// text (8 bytes, up to the first zero), then for the CFont the 4 bytes of its sheet (MakeFont).
// Returns the record's length, or 0 where the input ends before it does.
size_t CheckCanvas(const std::uint8_t* r, size_t size) {
    constexpr size_t kHead = 7;
    if (size < kHead) {
        return 0;
    }
    CanvasCall k{};
    k.record = r;
    k.cuts = r[0] & 3;
    k.blended = (r[0] & 4) != 0;
    k.blendedFirst = (r[0] & 8) == 0;
    k.w = 1 + r[1] % 64;
    k.h = 1 + r[2] % 64;
    k.pitch = k.w + r[3] % 16;
    k.op = r[4] % kOps;
    k.mode = r[5];
    k.aux = r[6];
    const size_t length = kHead + 16 * static_cast<size_t>(k.cuts) +
                          4 * static_cast<size_t>(kArguments[k.op]) + 4 +
                          static_cast<size_t>(TrailingBytes(k.op));
    if (size < length) {
        return 0;
    }
    k.size = length;
    const std::uint8_t* p = r + kHead;
    for (int i = 0; i < k.cuts; ++i, p += 16) {
        for (int j = 0; j < 4; ++j) {
            k.cut[i][j] = Int(p + 4 * j);
        }
    }
    for (int i = 0; i < kArguments[k.op]; ++i, p += 4) {
        k.v[i] = Int(p);
    }
    k.c = CColor(static_cast<Uint32>(Int(p)));
    p += 4;
    if (TrailingBytes(k.op) > 0) {
        std::memcpy(k.text, p, 8);
        std::memcpy(k.font, p + 8, TrailingBytes(k.op) - 8);
    }

    CImage image;
    CImage source;  // what a blit into its own image reads: the image as it was
    if (k.op >= kBlit && k.op <= kBlitTinted) {
        MakeImage(k, image);
        k.ownImage = (k.aux & 128) != 0;
    }
    if (k.ownImage) {
        if (!source.CopyFrom(image)) {
            FailCanvas(k, "could not copy the image");
        }
        k.w = image.GetWidth();
        k.h = image.GetHeight();
        k.pitch = image.GetWidth();
        if ((k.aux & 64) != 0) {
            const int cells = image.GetWidth() * image.GetHeight();
            k.pitch = 1 + r[3] % cells;
            k.w = 1 + r[1] % k.pitch;
            k.h = 1 + r[2] % ((cells - k.w) / k.pitch + 1);
        }
    }
    SheetFont sheet;
    if (k.op == kDrawStringInFont) {
        MakeFont(k, sheet);
    }

    Uint32 seed = 0x811C9DC5u;
    for (size_t i = 0; i < length; ++i) {
        seed = (seed ^ r[i]) * 0x01000193u;
    }
    Picture picture(k.ownImage ? 1 : k.w, k.ownImage ? 1 : k.h, k.ownImage ? 2 : k.pitch);
    const Memory memory = k.ownImage ? Memory::Of(image, k.w, k.h, k.pitch) : Memory::Of(picture);
    if (!k.ownImage) {
        for (int y = 0; y < k.h; ++y) {
            for (int x = 0; x < k.w; ++x) {
                picture.At(x, y) = Varied(seed, static_cast<Uint32>(y * k.w + x));
            }
        }
    }
    std::vector<CColor> want(memory.cells, memory.cells + memory.count);

    CCanvas target = memory.Canvas();
    ViewModel m{0, 0, 0, 0, k.w, k.h};
    if (k.blended && k.blendedFirst) {
        target = target.Blended();
    }
    for (int i = 0; i < k.cuts; ++i) {
        target = target.Sub(k.cut[i][0], k.cut[i][1], k.cut[i][2], k.cut[i][3]);
        m = m.Sub(k.cut[i][0], k.cut[i][1], k.cut[i][2], k.cut[i][3]);
    }
    if (k.blended && !k.blendedFirst) {
        target = target.Blended();
    }
    if (!AsModelled(target, m, memory, k.blended)) {
        std::fprintf(stderr,
                     "draw_fuzz: the view is %d x %d of pitch %d at origin (%d, %d), %s, %s; "
                     "modelled [%lld, %lld) x [%lld, %lld) of the picture with (0, 0) at "
                     "(%lld, %lld)\n",
                     target.width, target.height, target.pitch, target.originX, target.originY,
                     target.blended ? "blending" : "plain", target.pixels ? "memory" : "none",
                     static_cast<long long>(m.left), static_cast<long long>(m.right),
                     static_cast<long long>(m.top), static_cast<long long>(m.bottom),
                     static_cast<long long>(m.ox), static_cast<long long>(m.oy));
        FailCanvas(k, "Sub or Blended gave another view than the model");
    }

    const std::vector<CColor> before = want;
    DrawCall(&target, k, image, sheet.font);
    if (k.op == kDrawString || k.op == kDrawStringInFont) {
        CheckTextQueries(k, sheet);
    }

    // The visible part from the references; every other cell as it was.
    if (!m.Empty()) {
        const int vw = static_cast<int>(m.right - m.left);
        const int vh = static_cast<int>(m.bottom - m.top);
        const int left = static_cast<int>(m.left);
        const int top = static_cast<int>(m.top);
        std::vector<CColor> part(static_cast<size_t>(vw) * static_cast<size_t>(vh));
        for (int y = 0; y < vh; ++y) {
            for (int x = 0; x < vw; ++x) {
                part[static_cast<size_t>(y * vw + x)] = want[memory.Index(left + x, top + y)];
            }
        }
        part = Reference(k, part, m.left - m.ox, m.top - m.oy, vw, vh, k.ownImage ? source : image,
                         sheet);
        for (int y = 0; y < vh; ++y) {
            for (int x = 0; x < vw; ++x) {
                want[memory.Index(left + x, top + y)] = part[static_cast<size_t>(y * vw + x)];
            }
        }
    }
    const CColor* got = memory.cells;
    for (size_t i = 0; i < memory.count; ++i) {
        if (got[i] == want[i]) {
            continue;
        }
        int x, y;
        const bool pixel = memory.PixelOf(i, x, y);
        const bool visible = pixel && x >= m.left && x < m.right && y >= m.top && y < m.bottom;
        std::fprintf(stderr,
                     "draw_fuzz: %s (%d, %d), view pixel (%lld, %lld): got 0x%08x, expected "
                     "0x%08x\n",
                     pixel ? "pixel" : "guard cell", x, y, static_cast<long long>(x - m.ox),
                     static_cast<long long>(y - m.oy), got[i].argb, want[i].argb);
        FailCanvas(k, !pixel     ? "wrote outside the canvas's pixels"
                      : !visible ? "wrote outside the view's visible part"
                                 : "visible pixel differs from the reference");
    }

    // Into the whole picture, plain, the global form into a screen buffer of the picture's size
    // must end as the canvas form did (Plot and Clear have none).
    if (k.cuts == 0 && !k.blended && !k.ownImage && k.op != kPlot && k.op != kClear) {
        Canvas buffer(k.w, k.h, CColor(), kGuard, 256);
        for (int y = 0; y < k.h; ++y) {
            for (int x = 0; x < k.w; ++x) {
                screen.pixels[x + y * k.w] = before[memory.Index(x, y)];
            }
        }
        DrawCall(nullptr, k, image, sheet.font);
        if (!buffer.GuardsIntact()) {
            FailCanvas(k, "the global form wrote outside the screen's buffer");
        }
        for (int y = 0; y < k.h; ++y) {
            for (int x = 0; x < k.w; ++x) {
                if (buffer.At(x, y) != want[memory.Index(x, y)]) {
                    std::fprintf(stderr, "draw_fuzz: pixel (%d, %d): got 0x%08x, expected 0x%08x\n",
                                 x, y, buffer.At(x, y).argb, want[memory.Index(x, y)].argb);
                    FailCanvas(k, "the global form differs from the canvas form");
                }
            }
        }
    }
    return length;
}

}  // namespace

// The shapes of path.h and polygon.h and the rotated and smooth blits ---------------------------
//
// A record: the op (0xD8 + 0..7: FillPath, StrokePath, FillPolygon, DrawPolygon, FillEllipse,
// DrawEllipse, a rotated blit, StrokeLine), the picture's width and height, a mode byte (bits 0-1
// plain, blending or over; bit 2 the even-odd rule; bits 3-4 the join; bits 5-6 the cap; bit 7
// smooth sampling), one Sub as four 16-bit fields (Wide), the colour, the point count (1..8), eight
// points as two raw floats each (NaN, infinities and 1e30 included) read as two Wide ints too for
// the aliased shapes, and two raw floats: the width or angle, and the miter limit.
//
// Each is checked against the promises that hold for any input: nothing outside the view's
// visible part changes (and no guard cell); drawn twice from the same start it gives the same
// pixels; and drawn through Over() onto a clear image that is then blended onto an opaque picture
// it gives exactly what it gives drawn onto that picture through Blended().
constexpr size_t kSmoothRecord = 89;

struct SmoothCall {
    int op, mode;
    CColor c;
    int count;
    CPointF points[8];
    CPoint ints[8];
    float width, limit;
};

float Float(const std::uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

void DrawSmooth(const CCanvas& t, const SmoothCall& k, const CImage& sprite) {
    CPath path;
    if (k.op <= 1) {
        path.MoveTo(k.points[0].x, k.points[0].y);
        for (int i = 1; i < k.count; ++i) {
            if (i + 2 < k.count && (k.mode & 0x80) != 0) {
                path.CubicTo(k.points[i].x, k.points[i].y, k.points[i + 1].x, k.points[i + 1].y,
                             k.points[i + 2].x, k.points[i + 2].y);
                i += 2;
            } else {
                path.LineTo(k.points[i].x, k.points[i].y);
            }
        }
        if ((k.mode & 0x40) != 0) {
            path.Close();
        }
        path.AddCircle(k.points[0].x, k.points[1].y, k.limit);
    }
    switch (k.op) {
        case 0:
            FillPath(t, path, k.c, (k.mode & 4) != 0 ? CFillRule::kEvenOdd : CFillRule::kNonZero);
            break;
        case 1:
            StrokePath(t, path,
                       CStroke{k.width, static_cast<CJoin>((k.mode >> 3 & 3) % 3),
                               static_cast<CCap>((k.mode >> 5 & 3) % 3), k.limit},
                       k.c);
            break;
        case 2:
            FillPolygon(t, k.ints, k.count, k.c);
            break;
        case 3:
            DrawPolygon(t, k.ints, k.count, k.c);
            break;
        case 4:
            FillEllipse(t, k.ints[0].x, k.ints[0].y, k.ints[1].x, k.ints[1].y, k.c);
            break;
        case 5:
            DrawEllipse(t, k.ints[0].x, k.ints[0].y, k.ints[1].x, k.ints[1].y, k.c);
            break;
        case 6: {
            CBlitOptions o = CBlitOptions().Rotated(k.width).Tinted(k.c).Turned(k.mode >> 3 & 3);
            if ((k.mode & 0x80) != 0) {
                o = o.Smooth();
            }
            BlitTransformed(t, sprite, k.ints[0].x, k.ints[0].y, k.ints[1].x % 200,
                            k.ints[1].y % 200, o);
            break;
        }
        default:
            StrokeLine(t, k.points[0].x, k.points[0].y, k.points[1].x, k.points[1].y, k.width, k.c);
            break;
    }
}

[[noreturn]] void FailSmooth(const std::uint8_t* r, const char* what) {
    std::fprintf(stderr, "draw_fuzz: %s\ndraw_fuzz: record", what);
    for (size_t i = 0; i < kSmoothRecord; ++i) {
        std::fprintf(stderr, " %02x", r[i]);
    }
    std::fprintf(stderr, "\n");
    std::abort();
}

void CheckSmooth(const std::uint8_t* r) {
    SmoothCall k{};
    k.op = r[0] - 0xD8;
    const int w = 1 + r[1] % 64, h = 1 + r[2] % 64;
    k.mode = r[3];
    const int cut[4] = {Wide(r + 4), Wide(r + 6), Wide(r + 8), Wide(r + 10)};
    k.c = CColor(static_cast<Uint32>(Int(r + 12)));
    k.count = 1 + r[16] % 8;
    for (int i = 0; i < 8; ++i) {
        const std::uint8_t* p = r + 17 + 8 * i;
        k.points[i] = {Float(p), Float(p + 4)};
        k.ints[i] = {Wide(p), Wide(p + 4)};
    }
    k.width = Float(r + 81);
    k.limit = Float(r + 85);
    CImage sprite;
    if (!sprite.Create(7, 5)) {
        FailSmooth(r, "could not make the sprite");
    }
    for (int i = 0; i < 35; ++i) {
        sprite.GetPixels()[i] = Varied(0x5EED, static_cast<Uint32>(i));
    }

    // Into the view, in the mode asked for: nothing outside it changes, and twice is the same.
    Uint32 seed = 0x811C9DC5u;
    for (size_t i = 0; i < kSmoothRecord; ++i) {
        seed = (seed ^ r[i]) * 0x01000193u;
    }
    std::vector<CColor> results[2];
    const ViewModel m = ViewModel{0, 0, 0, 0, w, h}.Sub(cut[0], cut[1], cut[2], cut[3]);
    for (std::vector<CColor>& result : results) {
        Picture picture(w, h, w + 3);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                picture.At(x, y) = Varied(seed, static_cast<Uint32>(y * w + x));
            }
        }
        const std::vector<CColor> before = picture.Cells();
        CCanvas view = picture.Canvas().Sub(cut[0], cut[1], cut[2], cut[3]);
        const int mode = k.mode & 3;
        view = mode == 1 ? view.Blended() : mode == 2 ? view.Over() : view;
        DrawSmooth(view, k, sprite);
        for (size_t i = 0; i < before.size(); ++i) {
            int x, y;
            const bool pixel = picture.PixelOf(i, x, y);
            if (picture.Cells()[i] != before[i] && (!pixel || !m.Writes(x, y))) {
                FailSmooth(r, pixel ? "wrote outside the view" : "wrote a guard cell");
            }
        }
        result = picture.Cells();
    }
    if (results[0] != results[1]) {
        FailSmooth(r, "the same call drew different pixels");
    }

    // The layer promise for one operation: exact.
    CImage layer;
    if (!layer.Create(w, h)) {
        FailSmooth(r, "could not make the layer");
    }
    Picture direct(w, h, w), layered(w, h, w);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            CColor v = Varied(seed, static_cast<Uint32>(y * w + x));
            v.a = 255;
            direct.At(x, y) = layered.At(x, y) = v;
        }
    }
    DrawSmooth(direct.Canvas().Blended(), k, sprite);
    DrawSmooth(layer.Canvas().Over(), k, sprite);
    BlitBlended(layered.Canvas(), layer, 0, 0);
    if (direct.Cells() != layered.Cells()) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                if (direct.At(x, y) != layered.At(x, y)) {
                    std::fprintf(stderr,
                                 "draw_fuzz: operation %d, colour 0x%08x, at (%d, %d) of %d x %d: "
                                 "blended 0x%08x, through the layer 0x%08x (layer 0x%08x)\n",
                                 k.op, k.c.argb, x, y, w, h, direct.At(x, y).argb,
                                 layered.At(x, y).argb, layer.GetPixels()[y * w + x].argb);
                    y = h;
                    break;
                }
            }
        }
        FailSmooth(r, "drawn on a layer in over mode and blended, it differs from drawn blended");
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const int w = 1 + data[0] % 64;
    const int h = 1 + data[1] % 64;
    const int shiftX = 1 + data[0] / 64;  // 1..4
    const int shiftY = 1 + data[1] / 64;
    constexpr size_t kMediaRecord = 21;
    for (size_t at = 2; at < size;) {
        if (data[at] >= 0xF0) {
            if (at + kMediaRecord > size) {
                break;
            }
            CheckMedia(w, h, data + at);
            at += kMediaRecord;
            continue;
        }
        if (data[at] >= 0xD8 && data[at] < 0xE0) {
            if (at + kSmoothRecord > size) {
                break;
            }
            CheckSmooth(data + at);
            at += kSmoothRecord;
            continue;
        }
        if (data[at] >= 0xE0) {
            const size_t length = CheckCanvas(data + at, size - at);
            if (length == 0) {
                break;
            }
            at += length;
            continue;
        }
        Call call{data[at] % kShapes, {0, 0, 0, 0, 0, 0}};
        const int n = kArguments[call.op];
        const size_t record = 1 + 4 * static_cast<size_t>(n) + 4;
        if (at + record > size) {
            break;
        }
        for (int i = 0; i < n; ++i) {
            call.v[i] = Int(data + at + 1 + 4 * i);
        }
        const CColor c(static_cast<Uint32>(Int(data + at + 1 + 4 * n)));
        Check(w, h, call, c, shiftX, shiftY);
        at += record;
    }
    return 0;
}
