// Quorvel's hot paths, each beside an anchor measured in the same run: clearing and filling
// against memset and SDL_FillRect, narrow fills against straight-line stores of their known
// width, lines and triangles against SDL's software renderer, circle outlines against the same
// pixels drawn as SDL points, filled circles against memset of the same rows, presenting against
// the bare SDL call sequence, blits against SDL_BlitSurface, text against the same glyph pixels
// drawn by SDL's software renderer and against a glyph sheet blitted by SDL_BlitSurface, blits
// into canvases against the global forms, scaled, flipped and turned blits against SDL_BlitScaled
// and SDL_RenderCopyEx, and the tinted blit against the same blit untinted. After the
// usual table it prints each ratio (ours / anchor, lower is better) from the medians over
// repetitions, beside its goal. It never fails on a missed goal.
//
//   quorvel_bench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
#include <SDL.h>
#include <benchmark/benchmark.h>
#if defined(__SSE2__) || defined(_M_X64)
#define QUORVEL_BENCH_SSE2 1
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <quorvel/circle.h>
#include <quorvel/draw.h>
#include <quorvel/image.h>
#include <quorvel/polygon.h>
#include <quorvel/screen.h>
#include <quorvel/text.h>
#include <quorvel/triangle.h>
#include "fill.h"
#include "ratio_reporter.h"

namespace {

// Many coordinates below are literals chosen to lie inside 640 x 480, such as kLargeTriangle,
// which reaches x = 540 and y = 430, or the circle of radius 150 at (320, 240), which covers rows
// 90 to 390. A smaller size would add clipping to measurements that now have none.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
// This must differ from CColor(0u): InkPixels and VisiblePart clear the screen to that colour and
// then recognise a drawn pixel by comparing it with kInk. It is also opaque, so a blending path
// would give the same pixel as a store.
constexpr CColor kInk(0xFF3366CCu);

// Both end points belong to the line. They may lie far outside the buffer, as those of kFarLine
// do.
struct Line {
    int x1, y1, x2, y2;
};

// SDL's own software path over a surface the size of the screen.
struct SdlSoftware {
    // The renderer draws into this surface, so main creates the surface first and destroys it
    // last. The two pointers are null until main fills them in, which has to happen before Pairs
    // is called.
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    // The raw pixel value for SDL_FillRect, which takes no separate channels. kInk.argb can be
    // used unconverted because the surface is made as ARGB8888.
    Uint32 ink = 0;
};
// Between measurements this renderer rests with kInk as its draw colour and no blending. Several
// anchors rely on that state without setting it, so a helper that changes it has to put it back
// before it returns.
SdlSoftware sdlSoftware;
SdlSoftware sdlBlending;  // the same on a surface of its own, drawing in SDL_BLENDMODE_BLEND

// With a positive maxLength the second end lies at most maxLength - 1 away on each axis, so 16
// gives offsets of -15 to 15 and lines of at most 16 pixels. Otherwise the second end falls
// anywhere on the screen. The generator is shared with the caller, so the order of calls decides
// the data.
std::vector<Line> RandomLines(std::mt19937& random, int maxLength) {
    std::uniform_int_distribution<int> x(0, kWidth - 1);
    std::uniform_int_distribution<int> y(0, kHeight - 1);
    std::uniform_int_distribution<int> d(-(maxLength - 1), maxLength - 1);
    std::vector<Line> lines;
    while (lines.size() < 4096) {
        // Braced initialisers are evaluated left to right, so x is drawn before y whatever the
        // compiler. With function-call arguments that order would be open, and the same seed could
        // give different lines.
        Line l{x(random), y(random), 0, 0};
        if (maxLength > 0) {
            // Clamping keeps the whole line on the screen, so neither side has anything to clip:
            // from x1 = 635 an offset of 10 gives 645, which becomes 639. Lines near an edge
            // therefore come out somewhat shorter.
            l.x2 = std::clamp(l.x1 + d(random), 0, kWidth - 1);
            l.y2 = std::clamp(l.y1 + d(random), 0, kHeight - 1);
        } else {
            l.x2 = x(random);
            l.y2 = y(random);
        }
        lines.push_back(l);
    }
    return lines;
}

// Makes 4,096 lines, horizontal and vertical in turn. The ends are drawn independently, so lines
// run in both directions along their axis, and one whose ends coincide is a single pixel.
std::vector<Line> AxisLines(std::mt19937& random) {
    std::uniform_int_distribution<int> x(0, kWidth - 1);
    std::uniform_int_distribution<int> y(0, kHeight - 1);
    std::vector<Line> lines;
    for (int i = 0; i < 2048; ++i) {
        const int row = y(random);
        lines.push_back({x(random), row, x(random), row});
        const int column = x(random);
        lines.push_back({column, y(random), column, y(random)});
    }
    return lines;
}

// The far-off line, and the visible part of it drawn alone: from its first to its last pixel
// inside the buffer.
const Line kFarLine{-1000000000, -999999760, 1000000000, 1000000240};

// Draws the line on a cleared screen and takes its leftmost and rightmost inked pixels as the
// ends. For kFarLine y is x + 240, so the part runs from (0, 240) to (239, 479). This needs the
// screen's buffer to exist and leaves the drawn line in it.
Line VisiblePart(const Line& far) {
    screen.Clear(CColor(0u));
    DrawLine(far.x1, far.y1, far.x2, far.y2, kInk);
    // The starting ends are impossible ones, right of the last column and left of the first, so
    // that the first inked pixel replaces both. If no pixel is inked they are returned unchanged.
    Line part{kWidth, 0, -1, 0};
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (screen.GetPixel(x, y) == kInk) {
                // The comparisons are strict, so among pixels of the same column the first one
                // met, the topmost, is kept. For a line less steep than or at 45 degrees each
                // column holds one pixel and no tie arises.
                if (x < part.x1)
                    part = {x, y, part.x2, part.y2};
                if (x > part.x2)
                    part = {part.x1, part.y1, x, y};
            }
        }
    }
    return part;
}

// Ends the measured bodies that draw into the screen's buffer. It makes the buffer's address and
// memory count as used, as otherwise the compiler could drop stores that nothing reads or that the
// next iteration overwrites.
void Touch() {
    benchmark::DoNotOptimize(screen.pixels);
    benchmark::ClobberMemory();
}

// The processor's model as the system names it (Linux), or as it names itself to FillColors.
std::string ProcessorModel() {
    // Where the file can't be opened, or has no such line, the result is "unknown"; the name is
    // only printed and no measurement depends on it.
    if (std::FILE* info = std::fopen("/proc/cpuinfo", "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, info) != nullptr) {
            const char* colon = std::strchr(line, ':');
            if (std::strncmp(line, "model name", 10) == 0 && colon != nullptr) {
                std::fclose(info);
                // The value follows the colon and one space, so "model name\t: X\n" gives "X\n",
                // and the next statement cuts off the line end. If only line ends were left,
                // find_last_not_of returns npos, npos + 1 wraps to 0 and the string becomes empty.
                std::string model(colon + 2);
                model.erase(model.find_last_not_of("\r\n") + 1);
                return model;
            }
        }
        std::fclose(info);
    }
    return "unknown";
}

// The pixels a drawing sets, in raster order, found on a cleared screen within the box it draws
// in (the whole screen unless given).
std::vector<SDL_Point> InkPixels(const std::function<void()>& draw,
                                 SDL_Rect box = {0, 0, kWidth, kHeight}) {
    // Clearing first removes ink left by an earlier drawing, which would otherwise be counted as
    // part of this one. The drawing has to use kInk itself, since pixels of another colour are not
    // found.
    screen.Clear(CColor(0u));
    draw();
    std::vector<SDL_Point> points;
    // The scan goes row by row from left to right, and InkRuns depends on that order. The box has
    // to lie within the screen and hold the whole drawing, because ink outside it is not reported.
    for (int y = box.y; y < box.y + box.h; ++y) {
        for (int x = box.x; x < box.x + box.w; ++x) {
            if (screen.GetPixel(x, y) == kInk) {
                points.push_back({x, y});
            }
        }
    }
    // The screen is left cleared, so building the pairs leaves no ink behind for a later drawing
    // to mistake for its own.
    screen.Clear(CColor(0u));
    return points;
}

// The same pixels as runs along rows: the first pixel and the count.
struct Span {
    // The index counts pixels from the start of screen.pixels, row after row, so x is index %
    // kWidth and y is index / kWidth. A run stays within one row.
    int index, count;
};

// Joins neighbouring pixels into runs. It expects the points in raster order, as InkPixels gives
// them; in another order it would still cover the same pixels, but in more and shorter runs, and
// the memset anchor would be slower.
std::vector<Span> InkRuns(const std::vector<SDL_Point>& points) {
    std::vector<Span> runs;
    for (const SDL_Point& p : points) {
        const int index = screen.Index(p.x, p.y);
        // The test p.x > 0 stops a run at the end of its row, because the last pixel of one row
        // and the first of the next have consecutive indices. Points (638, 0), (639, 0) and (0, 1)
        // have indices 638, 639 and 640 and give the runs {638, 2} and {640, 1}.
        if (!runs.empty() && runs.back().index + runs.back().count == index && p.x > 0) {
            ++runs.back().count;
        } else {
            runs.push_back({index, 1});
        }
    }
    return runs;
}

// Stores the bytes of the runs with memset, as fast as the C library writes memory.
void MemsetRuns(const std::vector<Span>& runs) {
    for (const Span& r : runs) {
        // memset repeats a single byte, so these pixels get another colour than kInk. The
        // comparison is about the number and place of the bytes written, which are the same as for
        // the shape.
        std::memset(static_cast<void*>(screen.pixels + r.index), 0x5C,
                    static_cast<size_t>(r.count) * sizeof(CColor));
    }
    Touch();
}

void SdlDrawPoints(const std::vector<SDL_Point>& points) {
    // SDL may queue render commands instead of carrying them out, so the flush makes the drawing
    // happen inside the measured body. The colour and blend mode are whatever the renderer has at
    // the time, which lets SdlBlended reuse this function for translucent points.
    SDL_RenderDrawPoints(sdlSoftware.renderer, points.data(), static_cast<int>(points.size()));
    SDL_RenderFlush(sdlSoftware.renderer);
    benchmark::DoNotOptimize(sdlSoftware.surface->pixels);
    benchmark::ClobberMemory();
}

// Stores each of the pixels on its own: what the visible part of a shape costs at least.
void StorePixels(const std::vector<SDL_Point>& points) {
    // The positions were found beforehand, so the loop has no clipping and no shape arithmetic,
    // just the index and the store for each point.
    for (const SDL_Point& p : points) {
        screen.pixels[screen.Index(p.x, p.y)] = kInk;
    }
    Touch();
}

// The centre and radius in pixels. A radius of 0 is valid and occurs in the random sets.
struct Circle {
    int cx, cy, r;
};

// Radii run from 0 to maxRadius, both included. maxRadius may be at most 239: a circle is 2r + 1
// pixels high, and above that the range for the centre's row would be empty, which the
// distribution does not allow.
std::vector<Circle> RandomCircles(std::mt19937& random, int maxRadius) {
    std::uniform_int_distribution<int> radius(0, maxRadius);
    std::vector<Circle> circles;
    while (circles.size() < 1024) {
        const int r = radius(random);
        // The centre keeps r pixels from each edge, so the circle lies wholly on the screen: with
        // r = 16 its x runs from 16 to 623. InkPixels can therefore scan the circle's bounding box
        // without leaving the buffer.
        circles.push_back({std::uniform_int_distribution<int>(r, kWidth - 1 - r)(random),
                           std::uniform_int_distribution<int>(r, kHeight - 1 - r)(random), r});
    }
    return circles;
}

struct Triangle {
    int x1, y1, x2, y2, x3, y3;
};

// The second and third vertices lie within maxSide of the first on each axis, so these two can be
// up to twice maxSide apart. Nothing excludes flat triangles, with vertices on one line or in one
// place, so both sides also get some of those.
std::vector<Triangle> RandomTriangles(std::mt19937& random, int maxSide) {
    std::uniform_int_distribution<int> x(0, kWidth - 1);
    std::uniform_int_distribution<int> y(0, kHeight - 1);
    std::uniform_int_distribution<int> d(-maxSide, maxSide);
    std::vector<Triangle> triangles;
    while (triangles.size() < 1024) {
        const int x1 = x(random), y1 = y(random);
        // Pulling the vertices onto the screen keeps clipping out of this measurement; the clipped
        // case has kFarTriangle to itself.
        auto cx = [&](int v) { return std::clamp(v, 0, kWidth - 1); };
        auto cy = [&](int v) { return std::clamp(v, 0, kHeight - 1); };
        triangles.push_back({x1, y1, cx(x1 + d(random)), cy(y1 + d(random)), cx(x1 + d(random)),
                             cy(y1 + d(random))});
    }
    return triangles;
}

// The same triangles as vertices for SDL_RenderGeometry, all in the ink colour.
std::vector<SDL_Vertex> Vertices(const std::vector<Triangle>& triangles) {
    // Three vertices in a row make one triangle, which is how SDL_RenderGeometry reads them when
    // it is given no index list.
    std::vector<SDL_Vertex> vertices;
    const SDL_Color ink{kInk.r, kInk.g, kInk.b, kInk.a};
    for (const Triangle& t : triangles) {
        // Naming std::pair for the first corner gives the list its element type, and the other two
        // are converted to it. Screen coordinates are small enough for a float to hold them
        // exactly.
        for (auto [x, y] : {std::pair{t.x1, t.y1}, {t.x2, t.y2}, {t.x3, t.y3}}) {
            vertices.push_back({{static_cast<float>(x), static_cast<float>(y)}, ink, {0, 0}});
        }
    }
    return vertices;
}

void SdlGeometry(const std::vector<SDL_Vertex>& vertices) {
    // With no texture the texture coordinates have no effect, and the colour comes from the
    // vertices and not from the renderer's draw colour. A translucent drawing thus needs
    // recoloured vertices, which ShapeCanvasPairs makes.
    SDL_RenderGeometry(sdlSoftware.renderer, nullptr, vertices.data(),
                       static_cast<int>(vertices.size()), nullptr, 0);
    SDL_RenderFlush(sdlSoftware.renderer);
    benchmark::DoNotOptimize(sdlSoftware.surface->pixels);
    benchmark::ClobberMemory();
}

void FillAll(const std::vector<Triangle>& triangles) {
    for (const Triangle& t : triangles) {
        FillTriangle(t.x1, t.y1, t.x2, t.y2, t.x3, t.y3, kInk);
    }
    Touch();
}

// A triangle whose vertices are 2^31 away: its visible part is the middle of the buffer's width.
constexpr Triangle kFarTriangle{-2147483647, -2147483647, 2147483647,
                                2147483647,  -2147483647, 2147483647};
// All three vertices are on the screen, so the fill, the outline and SDL's geometry are measured
// without clipping.
constexpr Triangle kLargeTriangle{100, 50, 540, 120, 300, 430};

// A circle of the largest radius whose bottom crosses the buffer, its centre 2^31 rows above.
constexpr Circle kFarCircle{320, 240 - 2147483647, 2147483647};

void DrawAll(const std::vector<Line>& lines) {
    for (const Line& l : lines) {
        DrawLine(l.x1, l.y1, l.x2, l.y2, kInk);
    }
    Touch();
}

// The lines are unconnected, so SDL needs one call for each. A single flush at the end lets it
// batch them as well as it can, and still puts the drawing inside the measured time.
void SdlDrawAll(const std::vector<Line>& lines) {
    for (const Line& l : lines) {
        SDL_RenderDrawLine(sdlSoftware.renderer, l.x1, l.y1, l.x2, l.y2);
    }
    SDL_RenderFlush(sdlSoftware.renderer);
    benchmark::DoNotOptimize(sdlSoftware.surface->pixels);
    benchmark::ClobberMemory();
}

// Loops the anchors unroll completely; other compilers are left to unroll them on their own.
#if defined(__GNUC__)
#define QUORVEL_PRAGMA(text) _Pragma(#text)
// _Pragma takes one string literal, so n has to be put in before the text becomes a string. This
// macro does the first step and QUORVEL_PRAGMA the second: QUORVEL_UNROLL(16) becomes _Pragma("GCC
// unroll 16").
#define QUORVEL_UNROLL(n) QUORVEL_PRAGMA(GCC unroll n)
#else
#define QUORVEL_UNROLL(n)
#endif

// Narrow fills: rows of W pixels, kNarrowRows of them, from (kNarrowX, kNarrowY) on.
constexpr int kNarrowX = 220;
constexpr int kNarrowY = 150;
// StraightStores asks for its row loop to be unrolled 16 times, which removes the loop for this
// many rows. A larger count needs a larger unroll factor there, or a branch returns to the anchor.
constexpr int kNarrowRows = 16;

// The same rows written the fastest way a known width allows: every row unrolled into 16-byte
// stores of four pixels (with single-pixel stores for a width that is not a multiple of four),
// no loop, no branch, no clipping.
template <int W>
void StraightStores(CColor c) {
    // The address is computed with kWidth as the distance between rows, so the screen's buffer has
    // to be exactly that wide. The widest case, 32 pixels, covers columns 220 to 251 and rows 150
    // to 165.
    CColor* const p = screen.pixels + kNarrowY * kWidth + kNarrowX;
#if defined(QUORVEL_BENCH_SSE2)
    // Four copies of the pixel in one register, so that one store writes four pixels.
    const __m128i block = _mm_set1_epi32(static_cast<int>(c.argb));
#endif
    QUORVEL_UNROLL(16)
    for (int y = 0; y < kNarrowRows; ++y) {
        CColor* const row = p + y * kWidth;
        int x = 0;
#if defined(QUORVEL_BENCH_SSE2)
        // Eight blocks of four pixels cover the widest instantiation, W = 32. A wider one needs a
        // larger factor to stay free of a loop.
        QUORVEL_UNROLL(8)
        for (; x + 4 <= W; x += 4) {
            // The unaligned store is used because a row's start at column kNarrowX need not fall
            // on a 16-byte boundary.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), block);
        }
#endif
        // Writes what the blocks left over, at most three pixels: for W = 13 the blocks cover x =
        // 0 to 11 and this loop stores x = 12. Without SSE2 it starts at x = 0 and writes the
        // whole row.
        QUORVEL_UNROLL(4)
        for (; x < W; ++x) {
            row[x] = c;
        }
    }
    Touch();
}

template <int W>
void OursNarrow() {
    // FillRect's second corner is exclusive, so adding W and kNarrowRows gives exactly the pixels
    // that StraightStores<W> writes. The two have to be changed together.
    FillRect(kNarrowX, kNarrowY, kNarrowX + W, kNarrowY + kNarrowRows, kInk);
    Touch();
}

void SdlFill(const SDL_Rect& r) {
    // SDL_FillRect works on the surface directly and not through the renderer, so there is no
    // queue to flush.
    SDL_FillRect(sdlSoftware.surface, &r, sdlSoftware.ink);
    benchmark::DoNotOptimize(sdlSoftware.surface->pixels);
    benchmark::ClobberMemory();
}

// Blits: images and the SDL surfaces over the same pixels ------------------------------------

struct Sprite {
    // The surface does not own its pixels: it points at image.pixels. The image must therefore
    // keep that memory, neither freed nor created anew, for as long as the surface is in use.
    CImage image;
    SDL_Surface* surface = nullptr;  // the image's pixels, for SDL_BlitSurface
};

// Opaque noise; or, with `blended`, noise whose alpha takes every value.
Sprite MakeSprite(std::mt19937& random, int w, int h, bool blended) {
    Sprite s;
    s.image.Create(w, h);
    for (int i = 0; i < w * h; ++i) {
        const Uint32 rgb = static_cast<Uint32>(random()) & 0x00FFFFFFu;
        s.image.GetPixels()[i] =
            CColor(rgb | (blended ? static_cast<Uint32>(random()) << 24 : 0xFF000000u));
    }
    s.surface = SDL_CreateRGBSurfaceWithFormatFrom(s.image.GetPixels(), w, h, 32, w * 4,
                                                   SDL_PIXELFORMAT_ARGB8888);
    SDL_SetSurfaceBlendMode(s.surface, blended ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    return s;
}

// A disc on transparency with a soft edge: alpha 0 outside, 255 inside, a ring in between, as
// sprites are.
Sprite MakeDiscSprite(int side) {
    Sprite s;
    s.image.Create(side, side);
    const double r = side / 2.0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const double d = std::hypot(x + 0.5 - r, y + 0.5 - r);
            const double a = std::clamp((r - d) / 2.0, 0.0, 1.0);
            s.image.SetPixel(
                x, y,
                CColor(200, static_cast<Uint8>(x * 4), 90, static_cast<Uint8>(a * 255.0 + 0.5)));
        }
    }
    s.surface = SDL_CreateRGBSurfaceWithFormatFrom(s.image.GetPixels(), side, side, 32, side * 4,
                                                   SDL_PIXELFORMAT_ARGB8888);
    SDL_SetSurfaceBlendMode(s.surface, SDL_BLENDMODE_BLEND);
    return s;
}

void SdlBlit(SDL_Surface* from, int x, int y) {
    // The blit ignores the width and height here and takes the size from the source. It also
    // writes the clipped rectangle back, so a fresh one is made for each call.
    SDL_Rect to{x, y, 0, 0};
    SDL_BlitSurface(from, nullptr, sdlSoftware.surface, &to);
    benchmark::DoNotOptimize(sdlSoftware.surface->pixels);
    benchmark::ClobberMemory();
}

// Text: the same glyph pixels as points for SDL's renderer, and a glyph sheet for SDL_BlitSurface

// Thirty lines of eighty printable characters, a screen of text.
std::string ScreenOfText(std::mt19937& random) {
    // The range leaves out the space at 0x20, so no cell is one that a text routine could skip as
    // a space.
    std::uniform_int_distribution<int> printable(0x21, 0x7E);
    std::string text;
    for (int line = 0; line < 30; ++line) {
        for (int i = 0; i < 80; ++i) {
            text += static_cast<char>(printable(random));
        }
        text += '\n';
    }
    return text;
}

std::vector<SDL_Point> GlyphPoints(const std::string& text) {
    std::vector<SDL_Point> points;
    int column = 0;
    int line = 0;
    // The characters are taken as unsigned, so codes above 0x7F would not become negative glyph
    // numbers.
    for (unsigned char ch : text) {
        if (ch == '\n') {
            ++line;
            column = 0;
            continue;
        }
        const Uint8* glyph = GetGlyph(ch);
        for (int r = 0; r < kGlyphHeight; ++r) {
            for (int c = 0; c < kGlyphWidth; ++c) {
                // The shift binds tighter than &, so this tests bit c of the row. The lowest bit
                // is the leftmost column: a row of 0x06 inks columns 1 and 2.
                if (glyph[r] >> c & 1) {
                    points.push_back({column * kGlyphWidth + c, line * kGlyphHeight + r});
                }
            }
        }
        ++column;
    }
    return points;
}

// Every glyph of the font side by side, inked in kInk on a colour key.
SDL_Surface* GlyphSheet() {
    // The sheet is one row of 256 cells, so the glyph of a code starts at x = code * kGlyphWidth.
    // SdlSheetText finds its source rectangle by the same rule.
    SDL_Surface* sheet = SDL_CreateRGBSurfaceWithFormat(0, 256 * kGlyphWidth, kGlyphHeight, 32,
                                                        SDL_PIXELFORMAT_ARGB8888);
    SDL_FillRect(sheet, nullptr, 0);
    for (int code = 0; code < 256; ++code) {
        const Uint8* glyph = GetGlyph(static_cast<unsigned char>(code));
        for (int r = 0; r < kGlyphHeight; ++r) {
            for (int c = 0; c < kGlyphWidth; ++c) {
                if (glyph[r] >> c & 1) {
                    // The pitch is in bytes and may include padding, so it is divided by 4 to step
                    // in pixels. The surface is used without a lock, which SDL allows for surfaces
                    // that are not RLE-encoded.
                    static_cast<Uint32*>(
                        sheet->pixels)[r * sheet->pitch / 4 + code * kGlyphWidth + c] = kInk.argb;
                }
            }
        }
    }
    // Pixels of value 0, the background just filled in, are skipped by the blit. kInk is not 0, so
    // the glyphs themselves are copied.
    SDL_SetColorKey(sheet, SDL_TRUE, 0);
    return sheet;
}

void SdlSheetText(SDL_Surface* sheet, const std::string& text) {
    SDL_Rect to{0, 0, 0, 0};
    for (unsigned char ch : text) {
        if (ch == '\n') {
            to.x = 0;
            to.y += kGlyphHeight;
            continue;
        }
        SDL_Rect from{ch * kGlyphWidth, 0, kGlyphWidth, kGlyphHeight};
        // SDL_BlitSurface overwrites its destination rectangle with the clipped result, so it gets
        // a copy. Handing it `to` could spoil the position from which the next glyph is placed.
        SDL_Rect at = to;
        SDL_BlitSurface(sheet, &from, sdlSoftware.surface, &at);
        to.x += kGlyphWidth;
    }
    benchmark::DoNotOptimize(sdlSoftware.surface->pixels);
    benchmark::ClobberMemory();
}

// One comparison: two bodies that do equal work, measured in the same run and reported as ours /
// anchor.
struct Pair {
    std::string name;
    // The ratio to reach or stay below: 0.50 asks for half the anchor's time, and 1.05 allows 5
    // percent more than it.
    double goal;
    std::string anchorName;
    // Both bodies run long after the function that built them has returned. They may use constants
    // and statics directly, but a local vector has to be captured by value; a reference to it
    // would dangle.
    std::function<void()> ours;
    std::function<void()> anchor;
};

// Images on canvases: the canvas forms against the global forms, the transformed blits against
// SDL's scaled blit and its software renderer's flips and rotations, the tint against the same
// blit untinted.

SDL_Texture* TextureOf(const Sprite& s, SDL_BlendMode mode) {
    // The texture is a copy of the surface in the renderer's keeping, so the renderer must exist
    // first. Destroying the renderer at the end of main also frees its textures.
    SDL_Texture* texture = SDL_CreateTextureFromSurface(sdlSoftware.renderer, s.surface);
    SDL_SetTextureBlendMode(texture, mode);
    return texture;
}

void SdlCopyEx(SDL_Texture* texture, int x, int y, int w, int h, double angle,
               SDL_RendererFlip flip) {
    // With no centre given, the rotation is about the middle of the destination. A square sprite
    // turned by a multiple of 90 degrees therefore covers the same square as before.
    const SDL_Rect to{x, y, w, h};
    SDL_RenderCopyEx(sdlSoftware.renderer, texture, nullptr, &to, angle, nullptr, flip);
    SDL_RenderFlush(sdlSoftware.renderer);
    benchmark::DoNotOptimize(sdlSoftware.surface->pixels);
    benchmark::ClobberMemory();
}

// Text on canvases: the canvas form against the global one, blended text against SDL's
// renderer blending the same points, scaled text against SDL filling its blocks (or its rows'
// runs of blocks), a font made from a glyph sheet against SDL drawing the same points, and a
// glyph scaled far beyond the screen against its visible part.

// The inked pixels of `text` in the built-in font at `scale`, as one rectangle each, or with
// `runs` the runs of them along rows, as one rectangle each.
std::vector<SDL_Rect> GlyphRects(const std::string& text, int scale, bool runs) {
    std::vector<SDL_Rect> rects;
    int column = 0;
    int line = 0;
    for (unsigned char ch : text) {
        if (ch == '\n') {
            ++line;
            column = 0;
            continue;
        }
        const Uint8* glyph = GetGlyph(ch);
        for (int r = 0; r < kGlyphHeight; ++r) {
            // The loop has no step of its own, as the body moves c past either one blank column or
            // a whole inked piece.
            for (int c = 0; c < kGlyphWidth;) {
                if (!(glyph[r] >> c & 1)) {
                    ++c;
                    continue;
                }
                const int from = c;
                // The first inked column is always taken. With `runs` the loop goes on while the
                // ink does. Bits 1 to 3 set at scale 3 give three 3 x 3 rectangles at x = 3, 6 and
                // 9 without it, and one of 9 x 3 at x = 3 with it. The width is tested before the
                // bit, so the shift stays inside the row.
                do {
                    ++c;
                } while (runs && c < kGlyphWidth && glyph[r] >> c & 1);
                rects.push_back({(column * kGlyphWidth + from) * scale,
                                 (line * kGlyphHeight + r) * scale, (c - from) * scale, scale});
            }
        }
        ++column;
    }
    return rects;
}

// The built-in glyphs of 0x20..0x7E as a sheet of 16 x 6 cells, made into a font.
CFont BuiltinGlyphsAsFont() {
    CImage sheet;
    sheet.Create(16 * kGlyphWidth, 6 * kGlyphHeight);
    // The codes 0x20 to 0x7E are 95 characters, so the last of the 96 cells stays blank.
    for (int i = 0; i < 95; ++i) {
        const Uint8* glyph = GetGlyph(static_cast<unsigned char>(0x20 + i));
        for (int r = 0; r < kGlyphHeight; ++r) {
            for (int c = 0; c < kGlyphWidth; ++c) {
                if (glyph[r] >> c & 1) {
                    // Cells are numbered along the rows of the sheet: 'A' is 0x41, so i is 33 and
                    // its cell is column 1 of row 2.
                    sheet.SetPixel(i % 16 * kGlyphWidth + c, i / 16 * kGlyphHeight + r, kInk);
                }
            }
        }
    }
    CFont font;
    font.Create(sheet, kGlyphWidth, kGlyphHeight, 0x20, 95);
    sheet.Destroy();
    return font;
}

// SDL's software renderer in blend mode for one call, then back to plain stores of kInk.
template <typename Draw>
void SdlBlended(CColor c, const Draw& draw) {
    // Setting the state is part of the measured time here. The overload further down, which draws
    // on sdlBlending, avoids that by leaving its renderer in blend mode.
    SDL_SetRenderDrawBlendMode(sdlSoftware.renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(sdlSoftware.renderer, c.r, c.g, c.b, c.a);
    draw();
    SDL_RenderFlush(sdlSoftware.renderer);
    // The plain anchors share this renderer, and with random interleaving any of them may run
    // next. If the state were not restored, they would blend, or draw in another colour.
    SDL_SetRenderDrawBlendMode(sdlSoftware.renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(sdlSoftware.renderer, kInk.r, kInk.g, kInk.b, kInk.a);
    benchmark::DoNotOptimize(sdlSoftware.surface->pixels);
    benchmark::ClobberMemory();
}

void SdlFillRects(const std::vector<SDL_Rect>& rects) {
    SDL_RenderFillRects(sdlSoftware.renderer, rects.data(), static_cast<int>(rects.size()));
    SDL_RenderFlush(sdlSoftware.renderer);
    benchmark::DoNotOptimize(sdlSoftware.surface->pixels);
    benchmark::ClobberMemory();
}

void SdlBlitScaled(SDL_Surface* from, int x, int y, int w, int h) {
    // A new rectangle is made for each call because SDL_BlitScaled, too, writes the clipped
    // destination back into it.
    SDL_Rect to{x, y, w, h};
    SDL_BlitScaled(from, nullptr, sdlSoftware.surface, &to);
    benchmark::DoNotOptimize(sdlSoftware.surface->pixels);
    benchmark::ClobberMemory();
}

std::vector<Pair> ImageCanvasPairs() {
    std::mt19937 random(20270113);
    // Static, so that the bodies below can name the sprites without capturing them and the pixels
    // stay alive for the whole run. They are made on the first call, which has to come after main
    // has set up SDL's renderer because of the textures.
    static const Sprite opaque = MakeSprite(random, 256, 256, false);
    static const Sprite small = MakeSprite(random, 32, 32, false);
    static const Sprite translucent = MakeSprite(random, 256, 256, true);
    static const Sprite disc = MakeDiscSprite(64);
    static const Sprite tile = MakeSprite(random, 64, 64, false);
    static SDL_Texture* const tileTexture = TextureOf(tile, SDL_BLENDMODE_NONE);
    static SDL_Texture* const discTexture = TextureOf(disc, SDL_BLENDMODE_BLEND);
    static const CColor tint(255, 200, 120, 255);
    // Builds the body for one orientation. It keeps a reference to the sprite, so it may be given
    // only sprites that outlive the run, as the static ones do. Turns are quarter turns: 1, 2 and
    // 3 stand beside SDL's 90, 180 and 270 degrees.
    const auto turned = [](const Sprite& s, int turns, bool flipX, bool flipY) {
        return [&s, turns, flipX, flipY] {
            BlitTransformed(screen.Canvas(), s.image, 300, 200,
                            CBlitOptions().Flipped(flipX, flipY).Turned(turns));
            Touch();
        };
    };
    return {
        {"CanvasBlit256", 1.05, "global form",
         [] { Blit(screen.Canvas(), opaque.image, 200, 100), Touch(); },
         [] { Blit(opaque.image, 200, 100), Touch(); }},
        {"CanvasBlit32", 1.05, "global form",
         [] { Blit(screen.Canvas(), small.image, 300, 200), Touch(); },
         [] { Blit(small.image, 300, 200), Touch(); }},
        {"CanvasBlended256", 1.05, "global form",
         [] { BlitBlended(screen.Canvas(), translucent.image, 200, 100), Touch(); },
         [] { BlitBlended(translucent.image, 200, 100), Touch(); }},
        {"CanvasBlendedDisc", 1.05, "global form",
         [] { BlitBlended(screen.Canvas(), disc.image, 300, 200), Touch(); },
         [] { BlitBlended(disc.image, 300, 200), Touch(); }},
        {"BlitScaled64to256", 0.50, "SDL_BlitScaled",
         [] { BlitScaled(screen.Canvas(), tile.image, 200, 100, 256, 256), Touch(); },
         [] { SdlBlitScaled(tile.surface, 200, 100, 256, 256); }},
        {"BlitFlipX64", 0.50, "SDL_RenderCopyEx", turned(tile, 0, true, false),
         [] { SdlCopyEx(tileTexture, 300, 200, 64, 64, 0, SDL_FLIP_HORIZONTAL); }},
        {"BlitFlipY64", 0.50, "SDL_RenderCopyEx", turned(tile, 0, false, true),
         [] { SdlCopyEx(tileTexture, 300, 200, 64, 64, 0, SDL_FLIP_VERTICAL); }},
        {"BlitTurn90x64", 0.50, "SDL_RenderCopyEx", turned(tile, 1, false, false),
         [] { SdlCopyEx(tileTexture, 300, 200, 64, 64, 90, SDL_FLIP_NONE); }},
        {"BlitTurn180x64", 0.50, "SDL_RenderCopyEx", turned(tile, 2, false, false),
         [] { SdlCopyEx(tileTexture, 300, 200, 64, 64, 180, SDL_FLIP_NONE); }},
        {"BlitTurn270x64", 0.50, "SDL_RenderCopyEx", turned(tile, 3, false, false),
         [] { SdlCopyEx(tileTexture, 300, 200, 64, 64, 270, SDL_FLIP_NONE); }},
        {"BlitTurn90Disc64", 0.50, "SDL_RenderCopyEx, blended",
         [] {
             // The disc is blended because its edge is translucent; its texture is in blend mode
             // for the same reason.
             BlitTransformed(screen.Canvas(), disc.image, 300, 200,
                             CBlitOptions().Turned(1).Blended());
             Touch();
         },
         [] { SdlCopyEx(discTexture, 300, 200, 64, 64, 90, SDL_FLIP_NONE); }},
        {"BlitTinted256", 1.50, "untinted, blended",
         [] { BlitTinted(screen.Canvas(), translucent.image, 200, 100, tint), Touch(); },
         [] { BlitBlended(screen.Canvas(), translucent.image, 200, 100), Touch(); }},
    };
}

// '#' at a scale of a million, placed so that one block of its second column, from row 0 (bits 2
// and 4 set), covers the whole screen.
constexpr int kHugeScale = 1000000;
// The block for bit 2 starts at kHugeX + 2 * 1,000,000 = -100 and ends before 999,900, so it spans
// columns 0 to 639. The block for bit 4 starts at 1,999,900, beyond the right edge.
constexpr int kHugeX = -2 * kHugeScale - 100;
// Row 0 of the glyph runs from -100 up to 999,900, so it covers the height too. The anchor can
// thus be a plain fill of the whole screen.
constexpr int kHugeY = -100;

// The alpha of 0x80 is neither transparent nor opaque, so each inked pixel has to be mixed with
// what lies below it and no shortcut applies.
constexpr CColor kTextGlass(0x80E0C040u);

std::vector<Pair> TextCanvasPairs() {
    std::mt19937 random(20261223);
    static const std::string text = ScreenOfText(random);
    static const std::vector<SDL_Point> points = GlyphPoints(text);
    // The lambda is called on the spot, once, to fill the static. It goes on from where
    // ScreenOfText left the generator, so both texts depend on the one seed.
    static const std::string text3 = [&random] {  // a screen of text at 3x: 26 x 20 characters
        std::string t;
        std::uniform_int_distribution<int> printable(0x21, 0x7E);
        for (int line = 0; line < 20; ++line) {
            for (int i = 0; i < 26; ++i) {
                t += static_cast<char>(printable(random));
            }
            t += '\n';
        }
        return t;
    }();
    // The same text is prepared in two ways for two pairs whose own side is identical. Separate
    // blocks are the direct translation of the pixels; runs give SDL fewer and wider rectangles,
    // and so a harder anchor.
    static const std::vector<SDL_Rect> blocks3 = GlyphRects(text3, 3, false);
    static const std::vector<SDL_Rect> runs3 = GlyphRects(text3, 3, true);
    static const CFont font = BuiltinGlyphsAsFont();
    return {
        {"DrawStringCanvas", 1.05, "global DrawString",
         [] { DrawString(screen.Canvas(), 0, 0, text.c_str(), kInk), Touch(); },
         [] { DrawString(0, 0, text.c_str(), kInk), Touch(); }},
        {"DrawStringBlended", 0.50, "SDL points, blended",
         [] { DrawString(screen.Canvas().Blended(), 0, 0, text.c_str(), kTextGlass), Touch(); },
         [] { SdlBlended(kTextGlass, [] { SdlDrawPoints(points); }); }},
        {"DrawStringScaled3", 0.75, "SDL_RenderFillRects",
         [] { DrawString(0, 0, text3.c_str(), kInk, 3), Touch(); }, [] { SdlFillRects(blocks3); }},
        {"DrawStringX3Runs", 0.75, "same, rows' runs",
         [] { DrawString(0, 0, text3.c_str(), kInk, 3), Touch(); }, [] { SdlFillRects(runs3); }},
        {"DrawStringFont", 0.50, "SDL_RenderDrawPoints",
         [] { DrawString(font, 0, 0, text.c_str(), kInk), Touch(); },
         [] { SdlDrawPoints(points); }},
        {"DrawStringHuge", 1.20, "visible part alone",
         [] { DrawString(kHugeX, kHugeY, "#", kInk, kHugeScale), Touch(); },
         [] { FillRect(0, 0, kWidth, kHeight, kInk), Touch(); }},
    };
}

constexpr CColor kShapeGlass(0x80336699u);  // translucent, so that every pixel is blended

// Circles and filled triangles: each canvas form into screen.Canvas() against the global form
// (the same pixels), and blended ones against SDL's software renderer drawing the same pixels
// blended.
std::vector<Pair> ShapeCanvasPairs() {
    std::mt19937 random(20261223);
    // These are locals and not statics, so the bodies below each capture a copy of the set they
    // use.
    const auto circles = RandomCircles(random, 16);
    const auto triangles = RandomTriangles(random, 16);

    // SDL's renderer in blend mode with kShapeGlass for one drawing, then back to the state the
    // other anchors expect.
    auto sdlBlended = [](const std::function<void()>& draw) {
        SDL_SetRenderDrawBlendMode(sdlSoftware.renderer, SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(sdlSoftware.renderer, kShapeGlass.r, kShapeGlass.g, kShapeGlass.b,
                               kShapeGlass.a);
        draw();
        SDL_RenderFlush(sdlSoftware.renderer);
        SDL_SetRenderDrawBlendMode(sdlSoftware.renderer, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(sdlSoftware.renderer, kInk.r, kInk.g, kInk.b, kInk.a);
        benchmark::DoNotOptimize(sdlSoftware.surface->pixels);
        benchmark::ClobberMemory();
    };
    const auto circle150 = InkPixels([] { DrawCircle(320, 240, 150, kInk); });
    std::vector<SDL_Rect> discRows;
    // FillCircle's own pixels, one rectangle a row, become SDL's input, so both sides blend the
    // same area. Index 57920 gives x = 320 and y = 90, the top of the disc.
    for (const Span& r : InkRuns(InkPixels([] { FillCircle(320, 240, 150, kInk); }))) {
        discRows.push_back({r.index % kWidth, r.index / kWidth, r.count, 1});
    }
    // The vertices are taken by value, so the caller's list keeps its colour. They need
    // recolouring because SDL_RenderGeometry does not look at the draw colour set by sdlBlended.
    auto glass = [&](std::vector<SDL_Vertex> vertices) {
        for (SDL_Vertex& v : vertices) {
            v.color = {kShapeGlass.r, kShapeGlass.g, kShapeGlass.b, kShapeGlass.a};
        }
        return vertices;
    };
    const auto largeGlass = glass(Vertices({kLargeTriangle}));
    const auto smallGlass = glass(Vertices(triangles));
    auto fillAll = [](const CCanvas& target, const std::vector<Triangle>& ts, CColor c) {
        for (const Triangle& t : ts) {
            FillTriangle(target, t.x1, t.y1, t.x2, t.y2, t.x3, t.y3, c);
        }
        Touch();
    };
    return {
        {"DrawCircle150Canvas", 1.05, "global form",
         [] { DrawCircle(screen.Canvas(), 320, 240, 150, kInk), Touch(); },
         [] { DrawCircle(320, 240, 150, kInk), Touch(); }},
        {"DrawCircleSmallCanvas", 1.05, "global form",
         [circles] {
             // The canvas is fetched once, before the loop, so the many small circles are not each
             // charged for fetching it.
             const CCanvas target = screen.Canvas();
             for (const Circle& k : circles) {
                 DrawCircle(target, k.cx, k.cy, k.r, kInk);
             }
             Touch();
         },
         [circles] {
             for (const Circle& k : circles) {
                 DrawCircle(k.cx, k.cy, k.r, kInk);
             }
             Touch();
         }},
        {"DrawCircleFarOffCanvas", 1.05, "global form",
         [] {
             DrawCircle(screen.Canvas(), kFarCircle.cx, kFarCircle.cy, kFarCircle.r, kInk), Touch();
         },
         [] { DrawCircle(kFarCircle.cx, kFarCircle.cy, kFarCircle.r, kInk), Touch(); }},
        {"FillCircle150Canvas", 1.05, "global form",
         [] { FillCircle(screen.Canvas(), 320, 240, 150, kInk), Touch(); },
         [] { FillCircle(320, 240, 150, kInk), Touch(); }},
        {"FillCircle8Canvas", 1.05, "global form",
         [] { FillCircle(screen.Canvas(), 320, 240, 8, kInk), Touch(); },
         [] { FillCircle(320, 240, 8, kInk), Touch(); }},
        {"FillCircleSmallCanvas", 1.05, "global form",
         [circles] {
             const CCanvas target = screen.Canvas();
             for (const Circle& k : circles) {
                 FillCircle(target, k.cx, k.cy, k.r, kInk);
             }
             Touch();
         },
         [circles] {
             for (const Circle& k : circles) {
                 FillCircle(k.cx, k.cy, k.r, kInk);
             }
             Touch();
         }},
        {"FillCircleFarOffCanvas", 1.05, "global form",
         [] {
             FillCircle(screen.Canvas(), kFarCircle.cx, kFarCircle.cy, kFarCircle.r, kInk), Touch();
         },
         [] { FillCircle(kFarCircle.cx, kFarCircle.cy, kFarCircle.r, kInk), Touch(); }},
        {"FillTriangleLargeCanvas", 1.05, "global form",
         [fillAll] { fillAll(screen.Canvas(), {kLargeTriangle}, kInk); },
         [] { FillAll({kLargeTriangle}); }},
        {"FillTriangleSmallCanvas", 1.05, "global form",
         [fillAll, triangles] { fillAll(screen.Canvas(), triangles, kInk); },
         [triangles] { FillAll(triangles); }},
        {"FillTriangleFarOffCanvas", 1.05, "global form",
         [fillAll] { fillAll(screen.Canvas(), {kFarTriangle}, kInk); },
         [] { FillAll({kFarTriangle}); }},
        {"DrawCircle150Blended", 0.50, "SDL points, blended",
         [] { DrawCircle(screen.Canvas().Blended(), 320, 240, 150, kShapeGlass), Touch(); },
         [sdlBlended, circle150] {
             // Capturing by reference is fine here, since sdlBlended calls the drawing before it
             // returns.
             sdlBlended([&] {
                 // InkPixels lists each pixel once, so SDL blends each once. A point listed twice
                 // would be darkened or tinted twice and cost more than our circle.
                 SDL_RenderDrawPoints(sdlSoftware.renderer, circle150.data(),
                                      static_cast<int>(circle150.size()));
             });
         }},
        {"FillCircle150Blended", 0.50, "SDL rows, blended",
         [] { FillCircle(screen.Canvas().Blended(), 320, 240, 150, kShapeGlass), Touch(); },
         [sdlBlended, discRows] {
             sdlBlended([&] {
                 SDL_RenderFillRects(sdlSoftware.renderer, discRows.data(),
                                     static_cast<int>(discRows.size()));
             });
         }},
        {"FillTriangleLargeBlended", 0.50, "SDL geometry, blended",
         [fillAll] { fillAll(screen.Canvas().Blended(), {kLargeTriangle}, kShapeGlass); },
         [sdlBlended, largeGlass] { sdlBlended([&] { SdlGeometry(largeGlass); }); }},
        {"FillTriangleSmallBlended", 0.50, "SDL geometry, blended",
         [fillAll, triangles] { fillAll(screen.Canvas().Blended(), triangles, kShapeGlass); },
         [sdlBlended, smallGlass] { sdlBlended([&] { SdlGeometry(smallGlass); }); }},
    };
}

// The shape drawing's canvas forms into screen.Canvas() beside the global forms, and blending
// canvases beside SDL's software renderer drawing the same shapes in SDL_BLENDMODE_BLEND.
constexpr CColor kTranslucent(0x80E05020u);

// Draws on the second renderer, whose blend mode and colour main sets once. No state changes fall
// inside the measured time, unlike in the two-argument overload.
void SdlBlended(const std::function<void(SDL_Renderer*)>& draw) {
    draw(sdlBlending.renderer);
    SDL_RenderFlush(sdlBlending.renderer);
    benchmark::DoNotOptimize(sdlBlending.surface->pixels);
    benchmark::ClobberMemory();
}

std::vector<Pair> DrawCanvasPairs() {
    std::mt19937 random(20261223);
    const auto longLines = RandomLines(random, 0);
    const auto shortLines = RandomLines(random, 16);
    const auto axisLines = AxisLines(random);
    static const CCanvas canvas = screen.Canvas();
    static const CCanvas blending = canvas.Blended();
    auto lines = [](const CCanvas& target, const std::vector<Line>& all, CColor c) {
        for (const Line& l : all) {
            DrawLine(target, l.x1, l.y1, l.x2, l.y2, c);
        }
        Touch();
    };
    auto sdlLines = [](const std::vector<Line>& all) {
        SdlBlended([&all](SDL_Renderer* r) {
            for (const Line& l : all) {
                SDL_RenderDrawLine(r, l.x1, l.y1, l.x2, l.y2);
            }
        });
    };
    const Triangle& t = kLargeTriangle;
    std::vector<SDL_Point> outline = {{t.x1, t.y1}, {t.x2, t.y2}, {t.x3, t.y3}, {t.x1, t.y1}};
    // A five-pointed star over most of the screen, its edges crossing.
    static const std::vector<CPoint> star = {
        {320, 20}, {460, 440}, {100, 170}, {540, 170}, {180, 440}};
    std::vector<SDL_Point> starOutline;
    for (const CPoint& p : star) {
        starOutline.push_back({p.x, p.y});
    }
    starOutline.push_back(starOutline.front());
    return {
        {"FillRectWholeCanvas", 1.05, "global form",
         [] { FillRect(canvas, 0, 0, kWidth, kHeight, kInk), Touch(); },
         [] { FillRect(0, 0, kWidth, kHeight, kInk), Touch(); }},
        {"FillRect200x100Canvas", 1.05, "global form",
         [] { FillRect(canvas, 220, 150, 420, 250, kInk), Touch(); },
         [] { FillRect(220, 150, 420, 250, kInk), Touch(); }},
        {"FillRect8x8Canvas", 1.05, "global form",
         [] { FillRect(canvas, 220, 150, 228, 158, kInk), Touch(); },
         [] { FillRect(220, 150, 228, 158, kInk), Touch(); }},
        {"DrawRect8x8Canvas", 1.05, "global form",
         [] { DrawRect(canvas, 220, 150, 227, 157, kInk), Touch(); },
         [] { DrawRect(220, 150, 227, 157, kInk), Touch(); }},
        {"FillRect16x16Canvas", 1.05, "global form",
         [] { FillRect(canvas, 220, 150, 236, 166, kInk), Touch(); },
         [] { FillRect(220, 150, 236, 166, kInk), Touch(); }},
        {"Narrow4x16Canvas", 1.05, "global form",
         [] { FillRect(canvas, 220, 150, 224, 166, kInk), Touch(); },
         [] { FillRect(220, 150, 224, 166, kInk), Touch(); }},
        {"DrawRect200x100Canvas", 1.05, "global form",
         [] { DrawRect(canvas, 220, 150, 420, 250, kInk), Touch(); },
         [] { DrawRect(220, 150, 420, 250, kInk), Touch(); }},
        {"DrawLineRandomCanvas", 1.05, "global form",
         [longLines, lines] { lines(canvas, longLines, kInk); },
         [longLines] { DrawAll(longLines); }},
        {"DrawLineShortCanvas", 1.05, "global form",
         [shortLines, lines] { lines(canvas, shortLines, kInk); },
         [shortLines] { DrawAll(shortLines); }},
        {"DrawLineAxisCanvas", 1.05, "global form",
         [axisLines, lines] { lines(canvas, axisLines, kInk); },
         [axisLines] { DrawAll(axisLines); }},
        {"DrawLineFarOffCanvas", 1.05, "global form", [lines] { lines(canvas, {kFarLine}, kInk); },
         [] { DrawAll({kFarLine}); }},
        {"DrawTriangleLargeCanvas", 1.05, "global form",
         [] { DrawTriangle(canvas, t.x1, t.y1, t.x2, t.y2, t.x3, t.y3, kInk), Touch(); },
         [] { DrawTriangle(t.x1, t.y1, t.x2, t.y2, t.x3, t.y3, kInk), Touch(); }},
        {"FillRect200x100Blended", 0.50, "SDL_RenderFillRect, blended",
         [] { FillRect(blending, 220, 150, 420, 250, kTranslucent), Touch(); },
         [] {
             SdlBlended([](SDL_Renderer* r) {
                 const SDL_Rect rect{220, 150, 200, 100};
                 SDL_RenderFillRect(r, &rect);
             });
         }},
        {"DrawRect200x100Blended", 0.50, "SDL_RenderDrawRect, blended",
         [] { DrawRect(blending, 220, 150, 420, 250, kTranslucent), Touch(); },
         [] {
             SdlBlended([](SDL_Renderer* r) {
                 const SDL_Rect rect{220, 150, 201, 101};
                 SDL_RenderDrawRect(r, &rect);
             });
         }},
        {"DrawLineRandomBlended", 0.50, "SDL_RenderDrawLine, blended",
         [longLines, lines] { lines(blending, longLines, kTranslucent); },
         [longLines, sdlLines] { sdlLines(longLines); }},
        {"DrawLineShortBlended", 0.50, "SDL_RenderDrawLine, blended",
         [shortLines, lines] { lines(blending, shortLines, kTranslucent); },
         [shortLines, sdlLines] { sdlLines(shortLines); }},
        {"DrawTriangleLargeBlended", 1.0, "SDL_RenderDrawLines, blended",
         [] { DrawTriangle(blending, t.x1, t.y1, t.x2, t.y2, t.x3, t.y3, kTranslucent), Touch(); },
         [outline] {
             SdlBlended([&outline](SDL_Renderer* r) {
                 SDL_RenderDrawLines(r, outline.data(), static_cast<int>(outline.size()));
             });
         }},
        {"DrawPolygonStarBlended", 1.0, "SDL_RenderDrawLines, blended",
         [] {
             DrawPolygon(blending, star.data(), static_cast<int>(star.size()), kTranslucent),
                 Touch();
         },
         [starOutline] {
             SdlBlended([&starOutline](SDL_Renderer* r) {
                 SDL_RenderDrawLines(r, starOutline.data(), static_cast<int>(starOutline.size()));
             });
         }},
    };
}

// Clear and full-width fills of buffers from one row to 8192 x 8192, each against memset of the
// same bytes; the anchor's name tells the path FillColors takes at that size.
std::vector<Pair> FillSweepPairs() {
    struct Size {
        int w, h;
        bool fillRect;  // also a full-width FillRect
    };
    // The sizes go from 640 pixels to 8192 x 8192, which at 4 bytes a pixel is 256 MiB, so the
    // sweep passes through small, cached and uncached sizes.
    const Size sizes[] = {{640, 1, true},      {1920, 1, false},    {8192, 1, false},
                          {640, 16, false},    {640, 64, false},    {640, 200, false},
                          {640, 300, false},   {640, 480, true},    {1024, 768, false},
                          {1280, 720, false},  {1920, 1080, true},  {2560, 1440, false},
                          {3840, 2160, false}, {4096, 4096, false}, {8192, 8192, true}};
    // One buffer for every size, made on first use, so that a filtered run does not pay for it.
    auto buffer = [](int w, int h) {
        // The static belongs to the lambda's type, so the copies captured by the bodies share one
        // buffer. Growing it moves the memory, so a body asks for its canvas each time it runs and
        // doesn't keep one from before.
        static std::vector<CColor> memory;
        const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
        if (memory.size() < count) {
            memory.assign(count, CColor());
        }
        // The row distance equals the width, so the w * h pixels are contiguous and one memset
        // over them touches exactly what the fill does.
        return CCanvas(memory.data(), w, h, w);
    };
    std::vector<Pair> pairs;
    for (const Size& size : sizes) {
        const int w = size.w, h = size.h;
        const std::string name = std::to_string(w) + "x" + std::to_string(h);
        // The path is looked up while the pairs are built. main deals with
        // --quorvel_no_fast_strings before that, so the name is asked for after the plan has been
        // changed.
        const std::string anchor =
            std::string("memset; ") + FillPathName(FillPathFor(static_cast<size_t>(w) * h));
        // The clear and the full-width FillRect of a size write the same bytes, so they share this
        // anchor.
        auto fillBytes = [w, h, buffer] {
            const CCanvas c = buffer(w, h);
            std::memset(static_cast<void*>(c.pixels), 0x5C, static_cast<size_t>(w) * h * 4);
            benchmark::DoNotOptimize(c.pixels);
            benchmark::ClobberMemory();
        };
        pairs.push_back({"Clear" + name, 1.05, anchor,
                         [w, h, buffer] {
                             const CCanvas c = buffer(w, h);
                             c.Clear(kInk);
                             benchmark::DoNotOptimize(c.pixels);
                             benchmark::ClobberMemory();
                         },
                         fillBytes});
        if (size.fillRect) {
            pairs.push_back({"FillRect" + name, 1.05, anchor,
                             [w, h, buffer] {
                                 const CCanvas c = buffer(w, h);
                                 FillRect(c, 0, 0, w, h, kInk);
                                 benchmark::DoNotOptimize(c.pixels);
                                 benchmark::ClobberMemory();
                             },
                             fillBytes});
        }
    }
    return pairs;
}

// Builds the whole table. The screen's buffer and both SDL renderers must be ready, because shapes
// are drawn here to find their pixels and textures are made. The shared generator makes the order
// of the calls matter: a new random set put in the middle changes those after it.
std::vector<Pair> Pairs() {
    std::mt19937 random(20261222);
    const auto longLines = RandomLines(random, 0);
    const auto shortLines = RandomLines(random, 16);
    const auto axisLines = AxisLines(random);
    // Worked out before the runs, so the anchor is charged only for drawing the visible part, from
    // (0, 240) to (239, 479), and not for finding it.
    const Line visible = VisiblePart(kFarLine);
    constexpr size_t bytes = static_cast<size_t>(kWidth) * kHeight * sizeof(CColor);

    const auto circle150 = InkPixels([] { DrawCircle(320, 240, 150, kInk); });
    const auto disc150 = InkRuns(InkPixels([] { FillCircle(320, 240, 150, kInk); }));
    const auto disc8 = InkRuns(InkPixels([] { FillCircle(320, 240, 8, kInk); }));
    const auto smallCircles = RandomCircles(random, 16);
    std::vector<SDL_Point> smallCirclePoints;
    std::vector<Span> smallDiscRuns;
    // Each circle is drawn and read back on its own. Where circles overlap, the shared pixels are
    // then listed once for each of them, just as drawing them one by one writes those pixels
    // again; one picture of all the circles would give the anchor less work.
    for (const Circle& k : smallCircles) {
        // The bounding box of the circle, both edges included: 33 x 33 for a radius of 16.
        // Scanning just this part avoids reading the whole screen twice for each of the 1,024
        // circles.
        const SDL_Rect box{k.cx - k.r, k.cy - k.r, 2 * k.r + 1, 2 * k.r + 1};
        const auto points = InkPixels([k] { DrawCircle(k.cx, k.cy, k.r, kInk); }, box);
        smallCirclePoints.insert(smallCirclePoints.end(), points.begin(), points.end());
        const auto runs = InkRuns(InkPixels([k] { FillCircle(k.cx, k.cy, k.r, kInk); }, box));
        smallDiscRuns.insert(smallDiscRuns.end(), runs.begin(), runs.end());
    }
    // The centre's row plus the radius is 240, so only the lowest part of the circle crosses the
    // screen. InkPixels gives the anchor exactly those pixels.
    const auto farCircle =
        InkPixels([] { DrawCircle(kFarCircle.cx, kFarCircle.cy, kFarCircle.r, kInk); });
    const auto farDisc =
        InkRuns(InkPixels([] { FillCircle(kFarCircle.cx, kFarCircle.cy, kFarCircle.r, kInk); }));
    const auto smallTriangles = RandomTriangles(random, 16);
    const auto smallVertices = Vertices(smallTriangles);
    const auto largeVertices = Vertices({kLargeTriangle});
    const auto farTriangle = InkRuns(InkPixels([] {
        const Triangle& t = kFarTriangle;
        FillTriangle(t.x1, t.y1, t.x2, t.y2, t.x3, t.y3, kInk);
    }));
    std::vector<SDL_Point> outline;
    for (auto [x, y] : {std::pair{kLargeTriangle.x1, kLargeTriangle.y1},
                        {kLargeTriangle.x2, kLargeTriangle.y2},
                        {kLargeTriangle.x3, kLargeTriangle.y3},
                        {kLargeTriangle.x1, kLargeTriangle.y1}}) {
        outline.push_back({x, y});
    }
    // Made once and kept for the whole run.
    static const Sprite opaque = MakeSprite(random, 256, 256, false);
    // These are separate from the statics of the same names in ImageCanvasPairs, and hold other
    // noise because they come from another seed.
    static const Sprite small = MakeSprite(random, 32, 32, false);
    static const Sprite translucent = MakeSprite(random, 256, 256, true);
    static const Sprite disc = MakeDiscSprite(64);
    static const std::string text = ScreenOfText(random);
    static const std::vector<SDL_Point> points = GlyphPoints(text);
    static SDL_Surface* const sheet = GlyphSheet();
    // In BlitClipped256 the image starts at (-200, -150), so 256 - 200 = 56 columns and 256 - 150
    // = 106 rows of it are visible, from (200, 150) in the image on. The anchor copies just that
    // part to (0, 0), so the ratio shows what clipping adds.
    const std::vector<Pair> media = {
        {"Blit256", 1.05, "SDL_BlitSurface", [] { Blit(opaque.image, 200, 100), Touch(); },
         [] { SdlBlit(opaque.surface, 200, 100); }},
        {"Blit32", 0.50, "SDL_BlitSurface", [] { Blit(small.image, 300, 200), Touch(); },
         [] { SdlBlit(small.surface, 300, 200); }},
        {"BlitBlended256", 1.0, "SDL blit, blended",
         [] { BlitBlended(translucent.image, 200, 100), Touch(); },
         [] { SdlBlit(translucent.surface, 200, 100); }},
        {"BlitBlendedDisc64", 1.0, "SDL blit, blended",
         [] { BlitBlended(disc.image, 300, 200), Touch(); },
         [] { SdlBlit(disc.surface, 300, 200); }},
        {"BlitClipped256", 1.2, "visible part alone",
         [] { Blit(opaque.image, -200, -150), Touch(); },
         [] { Blit(opaque.image, 200, 150, 56, 106, 0, 0), Touch(); }},
        {"DrawString80x30", 0.25, "SDL_RenderDrawPoints",
         [] { DrawString(0, 0, text.c_str(), kInk), Touch(); }, [] { SdlDrawPoints(points); }},
        {"DrawStringSheet", 0.50, "SDL blit per glyph",
         [] { DrawString(0, 0, text.c_str(), kInk), Touch(); }, [] { SdlSheetText(sheet, text); }},
    };
    // The far-off entries are compared with their visible part alone. Their goals thus limit what
    // the coordinates outside the screen may cost, whatever their distance.
    std::vector<Pair> all = {
        {"Clear", 1.05, "memset", [] { screen.Clear(kInk), Touch(); },
         [] { std::memset(static_cast<void*>(screen.pixels), 0x5C, bytes), Touch(); }},
        {"FillRectWhole", 1.05, "memset", [] { FillRect(0, 0, kWidth, kHeight, kInk), Touch(); },
         [] { std::memset(static_cast<void*>(screen.pixels), 0x5C, bytes), Touch(); }},
        {"FillRect200x100", 0.15, "SDL_FillRect",
         [] { FillRect(220, 150, 420, 250, kInk), Touch(); },
         [] {
             // The size is that of our call with an exclusive far corner: 420 - 220 = 200 and 250
             // - 150 = 100.
             SdlFill({220, 150, 200, 100});
         }},
        {"FillRect16x16", 0.30, "SDL_FillRect", [] { FillRect(220, 150, 236, 166, kInk), Touch(); },
         [] {
             SdlFill({220, 150, 16, 16});
         }},
        {"Narrow1x16", 2.0, "vector stores", OursNarrow<1>, [] { StraightStores<1>(kInk); }},
        {"Narrow4x16", 2.0, "vector stores", OursNarrow<4>, [] { StraightStores<4>(kInk); }},
        {"Narrow8x16", 2.0, "vector stores", OursNarrow<8>, [] { StraightStores<8>(kInk); }},
        {"Narrow13x16", 2.0, "vector stores", OursNarrow<13>, [] { StraightStores<13>(kInk); }},
        {"Narrow16x16", 2.0, "vector stores", OursNarrow<16>, [] { StraightStores<16>(kInk); }},
        {"Narrow24x16", 2.0, "vector stores", OursNarrow<24>, [] { StraightStores<24>(kInk); }},
        {"Narrow32x16", 2.0, "vector stores", OursNarrow<32>, [] { StraightStores<32>(kInk); }},
        {"DrawLineRandom", 0.50, "SDL_RenderDrawLine", [longLines] { DrawAll(longLines); },
         [longLines] { SdlDrawAll(longLines); }},
        {"DrawLineShort", 0.125, "SDL_RenderDrawLine", [shortLines] { DrawAll(shortLines); },
         [shortLines] { SdlDrawAll(shortLines); }},
        {"DrawLineAxis", 0.50, "SDL_RenderDrawLine", [axisLines] { DrawAll(axisLines); },
         [axisLines] { SdlDrawAll(axisLines); }},
        {"DrawLineFarOff", 4.0, "visible part alone",
         [] { DrawLine(kFarLine.x1, kFarLine.y1, kFarLine.x2, kFarLine.y2, kInk), Touch(); },
         [visible] { DrawLine(visible.x1, visible.y1, visible.x2, visible.y2, kInk), Touch(); }},
        {"DrawCircle150", 0.25, "SDL_RenderDrawPoints",
         [] { DrawCircle(320, 240, 150, kInk), Touch(); },
         [circle150] { SdlDrawPoints(circle150); }},
        {"DrawCircleSmall", 0.30, "SDL_RenderDrawPoints",
         [smallCircles] {
             for (const Circle& k : smallCircles) {
                 DrawCircle(k.cx, k.cy, k.r, kInk);
             }
             Touch();
         },
         [smallCirclePoints] { SdlDrawPoints(smallCirclePoints); }},
        {"DrawCircleFarOff", 4.0, "its pixels stored alone",
         [] { DrawCircle(kFarCircle.cx, kFarCircle.cy, kFarCircle.r, kInk), Touch(); },
         [farCircle] { StorePixels(farCircle); }},
        {"FillCircle150", 1.25, "memset of the rows",
         [] { FillCircle(320, 240, 150, kInk), Touch(); }, [disc150] { MemsetRuns(disc150); }},
        {"FillCircle8", 1.5, "memset of the rows", [] { FillCircle(320, 240, 8, kInk), Touch(); },
         [disc8] { MemsetRuns(disc8); }},
        {"FillCircleSmall", 1.5, "memset of the rows",
         [smallCircles] {
             for (const Circle& k : smallCircles) {
                 FillCircle(k.cx, k.cy, k.r, kInk);
             }
             Touch();
         },
         [smallDiscRuns] { MemsetRuns(smallDiscRuns); }},
        {"FillCircleFarOff", 1.5, "memset of the rows",
         [] { FillCircle(kFarCircle.cx, kFarCircle.cy, kFarCircle.r, kInk), Touch(); },
         [farDisc] { MemsetRuns(farDisc); }},
        {"FillTriangleLarge", 0.30, "SDL_RenderGeometry", [] { FillAll({kLargeTriangle}); },
         [largeVertices] { SdlGeometry(largeVertices); }},
        {"FillTriangleSmall", 0.30, "SDL_RenderGeometry",
         [smallTriangles] { FillAll(smallTriangles); },
         [smallVertices] { SdlGeometry(smallVertices); }},
        {"FillTriangleFarOff", 1.25, "memset of the rows", [] { FillAll({kFarTriangle}); },
         [farTriangle] { MemsetRuns(farTriangle); }},
        {"DrawTriangleLarge", 0.50, "SDL_RenderDrawLines",
         [] {
             const Triangle& t = kLargeTriangle;
             DrawTriangle(t.x1, t.y1, t.x2, t.y2, t.x3, t.y3, kInk), Touch();
         },
         [outline] {
             // The outline is already closed, with its first corner repeated, so this single call
             // draws all three sides.
             SDL_RenderDrawLines(sdlSoftware.renderer, outline.data(),
                                 static_cast<int>(outline.size()));
             SDL_RenderFlush(sdlSoftware.renderer);
             benchmark::DoNotOptimize(sdlSoftware.surface->pixels);
             benchmark::ClobberMemory();
         }},
        {"Present", 1.05, "bare SDL calls", [] { screen.Present(); },
         [] {
             // Upload, copy and present, in the order SDL needs, on the screen's own texture and
             // renderer. The last argument is the length of a row in bytes, 4 for each pixel.
             SDL_UpdateTexture(screen.texture, nullptr, screen.pixels, kWidth * 4);
             SDL_RenderCopy(screen.renderer, screen.texture, nullptr, nullptr);
             SDL_RenderPresent(screen.renderer);
         }},
    };
    all.insert(all.end(), media.begin(), media.end());
    // The builders are called from left to right, and the pairs are appended in that order.
    for (const std::vector<Pair>& more : {ImageCanvasPairs(), TextCanvasPairs(), ShapeCanvasPairs(),
                                          DrawCanvasPairs(), FillSweepPairs()}) {
        all.insert(all.end(), more.begin(), more.end());
    }
    return all;
}

}  // namespace

// The machine and the fills it takes, before the runs and again above the ratios.
void PrintMachine() {
    std::printf("processor: %s, %d logical cores\nfills: %s\n", ProcessorModel().c_str(),
                SDL_GetCPUCount(), DescribeFills());
}

int main(int argc, char** argv) {
    // Our own options, taken out before Google Benchmark reads the rest:
    //   --quorvel_no_fast_strings   fills planned as for a processor without fast strings (run
    //                               with GLIBC_TUNABLES=glibc.cpu.hwcaps=-ERMS, so that memset
    //                               is too: scripts/bench.sh does both)
    int kept = 1;
    // Moves the kept arguments forward in place. `kept` never passes i, so no argument is
    // overwritten before it has been read: {program, --quorvel_no_fast_strings, X} becomes
    // {program, X} with a count of 2. The option has to go, or ReportUnrecognizedArguments would
    // end the run.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quorvel_no_fast_strings") == 0) {
            // Where the plan can't be changed the run stops, as its figures would otherwise be
            // taken for those of the other plan.
            if (!PlanFillsWithoutFastStrings(true)) {
                std::fprintf(stderr, "quorvel_bench: this build does not dispatch its fills\n");
                return 1;
            }
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    // The last argument of 0 leaves a driver already set in the environment alone. The call has to
    // precede screen.Init for the setting to count when video starts.
    SDL_setenv("SDL_VIDEODRIVER", "offscreen", 0);  // a display is not needed to measure
    screen.Init("Quorvel benchmark", kWidth, kHeight);
    // The buffer is needed before Pairs, which draws into it and takes canvases over it.
    screen.CreateBuffer();
    sdlSoftware.surface =
        SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_ARGB8888);
    sdlSoftware.renderer = SDL_CreateSoftwareRenderer(sdlSoftware.surface);
    if (sdlSoftware.surface == nullptr || sdlSoftware.renderer == nullptr) {
        std::fprintf(stderr, "quorvel_bench: SDL's software renderer: %s\n", SDL_GetError());
        return 1;
    }
    // The ink is set twice, as a raw pixel for SDL_FillRect and as separate channels for the
    // renderer. The blended helpers restore this second setting from kInk.
    sdlSoftware.ink = kInk.argb;
    SDL_SetRenderDrawColor(sdlSoftware.renderer, kInk.r, kInk.g, kInk.b, kInk.a);
    sdlBlending.surface =
        SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_ARGB8888);
    sdlBlending.renderer = SDL_CreateSoftwareRenderer(sdlBlending.surface);
    if (sdlBlending.surface == nullptr || sdlBlending.renderer == nullptr) {
        std::fprintf(stderr, "quorvel_bench: SDL's software renderer: %s\n", SDL_GetError());
        return 1;
    }
    SDL_SetRenderDrawBlendMode(sdlBlending.renderer, SDL_BLENDMODE_BLEND);
    // The channels of kTranslucent, 0x80E05020, written out. If that constant changes, these must
    // follow, or the two sides blend different colours.
    SDL_SetRenderDrawColor(sdlBlending.renderer, 0xE0, 0x50, 0x20, 0x80);

    // The list stays alive to the end of main, because PrintRatios reads the names and goals again
    // after the runs.
    const std::vector<Pair> pairs = Pairs();
    RegisterPairs(pairs);
    benchmark::Initialize(&argc, argv);
    // Stops on a mistyped option before anything is measured; Initialize has by now removed the
    // options it knows.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    PrintMachine();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    // Repeated because the table of results is long, so that the machine stands next to the ratios
    // as well.
    PrintMachine();
    // The medians are there only once the runs are over, since the reporter gathers them as the
    // results come in.
    PrintRatios(pairs, reporter.Medians(), "operation", 18, 20);
    benchmark::Shutdown();

    // Each renderer goes before the surface it draws into, and the screen goes last.
    SDL_DestroyRenderer(sdlBlending.renderer);
    SDL_FreeSurface(sdlBlending.surface);
    SDL_DestroyRenderer(sdlSoftware.renderer);
    SDL_FreeSurface(sdlSoftware.surface);
    screen.Destroy();
    return 0;
}
