#include "text.h"

#include <algorithm>  // Required for: std::max(), std::min()
#include <climits>    // Required for: INT_MAX
#include <cstddef>    // Required for: std::ptrdiff_t, std::size_t
#include <cstdint>    // Required for: std::int64_t
#include <cstring>    // Required for: strcspn()

// SSE2 wherever the compiler targets it (every x86-64 compiler does); QUORVEL_PORTABLE keeps to
// the plain path.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(QUORVEL_PORTABLE)
#include <emmintrin.h>  // Required for: the SSE2 row select
#define QUORVEL_TEXT_SSE2 1
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(QUORVEL_PORTABLE)
#include <immintrin.h>  // Required for: the AVX2 row select, chosen at run time
#define QUORVEL_TEXT_AVX2 1
#endif

#include "screen.h"
#include "wide.h"  // Required for: FloorDiv(), CeilDiv() on the cells' columns

namespace {

using i64 = std::int64_t;

// The font -------------------------------------------------------------------------------------

// One glyph as it looks: its byte, then kGlyphHeight rows of kGlyphWidth columns, the top row
// first, '#' where the glyph is inked and '.' where it is not.
struct GlyphPicture {
    char code;
    const char* rows;
};

#include "font8x8.inc"  // Required for: kPictures, kPlaceholderPicture

constexpr int kFirstCode = 0x20;
constexpr int kLastCode = 0x7E;
constexpr int kGlyphCount = kLastCode - kFirstCode + 1;
constexpr int kPlaceholder = kGlyphCount;  // the placeholder's index, after the glyphs
static_assert(sizeof kPictures / sizeof kPictures[0] == kGlyphCount,
              "one picture for every printable ASCII byte");

constexpr bool IsPicture(const char* rows) {
    int n = 0;
    for (; rows[n] != '\0'; ++n) {
        if (rows[n] != '#' && rows[n] != '.') {
            return false;
        }
    }
    return n == kGlyphWidth * kGlyphHeight;
}

constexpr bool PicturesAreWellFormed() {
    for (int i = 0; i < kGlyphCount; ++i) {
        if (kPictures[i].code != kFirstCode + i || !IsPicture(kPictures[i].rows)) {
            return false;
        }
    }
    return IsPicture(kPlaceholderPicture);
}
static_assert(PicturesAreWellFormed(),
              "each picture is 8 rows of 8 '#' or '.', and the pictures are in byte order");

// The pictures as row bits: bit c of a row is column c.
struct Font {
    Uint8 rows[kGlyphCount + 1][kGlyphHeight];
};

constexpr Font MakeFont() {
    Font font{};
    for (int g = 0; g <= kGlyphCount; ++g) {
        const char* picture = g == kPlaceholder ? kPlaceholderPicture : kPictures[g].rows;
        for (int r = 0; r < kGlyphHeight; ++r) {
            unsigned bits = 0;
            for (int c = 0; c < kGlyphWidth; ++c) {
                bits |= picture[r * kGlyphWidth + c] == '#' ? 1u << c : 0u;
            }
            font.rows[g][r] = static_cast<Uint8>(bits);
        }
    }
    return font;
}

constexpr Font kFont = MakeFont();

const Uint8* GlyphOf(unsigned char code) {
    const int index = code >= kFirstCode && code <= kLastCode ? code - kFirstCode : kPlaceholder;
    return kFont.rows[index];
}

// Drawing --------------------------------------------------------------------------------------

// Glyph columns whose pixel lies inside the buffer, for a cell whose left column is at `left`.
unsigned VisibleColumns(i64 left, i64 width) {
    const i64 lo = std::max<i64>(0, -left);
    const i64 hi = std::min<i64>(kGlyphWidth - 1, width - 1 - left);
    return (0xFFu >> (kGlyphWidth - 1 - hi)) & (0xFFu << lo) & 0xFFu;
}

// Whole cells: the glyphs of `count` bytes side by side, the first one's row `rowFirst` at `row`,
// every pixel of their rows rowFirst..rowLast inside the buffer. Each row of a cell is one select
// of eight pixels, set ones from the colour and unset ones from what they hold: a branch per pixel
// would mispredict on every irregular glyph. The unset pixels are written back unchanged.
using DrawCellsFunction = void (*)(const unsigned char* codes, i64 count, CColor* row,
                                   std::ptrdiff_t stride, int rowFirst, int rowLast, CColor c);

[[maybe_unused]] void DrawCellsPortable(const unsigned char* codes, i64 count, CColor* row,
                                        std::ptrdiff_t stride, int rowFirst, int rowLast,
                                        CColor c) {
    for (i64 k = 0; k < count; ++k) {
        const Uint8* glyph = GlyphOf(codes[k]);
        CColor* p = row + k * kGlyphWidth;
        for (int r = rowFirst; r <= rowLast; ++r, p += stride) {
            for (int col = 0; col < kGlyphWidth; ++col) {
                const std::uint32_t set = 0u - (glyph[r] >> col & 1u);
                p[col].argb = (c.argb & set) | (p[col].argb & ~set);
            }
        }
    }
}

#if defined(QUORVEL_TEXT_SSE2)
// Lane i of entry n is all ones where bit i of n is set: the pixel masks of every glyph row.
struct RowMasks {
    alignas(32) std::uint32_t lanes[256][kGlyphWidth];
};

constexpr RowMasks MakeRowMasks() {
    RowMasks masks{};
    for (unsigned n = 0; n < 256; ++n) {
        for (unsigned i = 0; i < kGlyphWidth; ++i) {
            masks.lanes[n][i] = (n >> i & 1u) ? 0xFFFFFFFFu : 0u;
        }
    }
    return masks;
}

constexpr RowMasks kRowMasks = MakeRowMasks();

void SetRowSse2(CColor* p, unsigned bits, __m128i ink) {
    const __m128i* const mask = reinterpret_cast<const __m128i*>(kRowMasks.lanes[bits]);
    const __m128i low = _mm_load_si128(mask);
    const __m128i high = _mm_load_si128(mask + 1);
    __m128i* const q = reinterpret_cast<__m128i*>(p);
    const __m128i left = _mm_loadu_si128(q);
    const __m128i right = _mm_loadu_si128(q + 1);
    _mm_storeu_si128(q, _mm_or_si128(_mm_and_si128(low, ink), _mm_andnot_si128(low, left)));
    _mm_storeu_si128(q + 1, _mm_or_si128(_mm_and_si128(high, ink), _mm_andnot_si128(high, right)));
}

void DrawCellsSse2(const unsigned char* codes, i64 count, CColor* row, std::ptrdiff_t stride,
                   int rowFirst, int rowLast, CColor c) {
    const __m128i ink = _mm_set1_epi32(static_cast<int>(c.argb));
    const bool wholeRows = rowFirst == 0 && rowLast == kGlyphHeight - 1;
    for (i64 k = 0; k < count; ++k) {
        const Uint8* glyph = GlyphOf(codes[k]);
        CColor* const p = row + k * kGlyphWidth;
        if (wholeRows) {  // a fixed count, unrolled
            for (int r = 0; r < kGlyphHeight; ++r) {
                SetRowSse2(p + r * stride, glyph[r], ink);
            }
        } else {
            for (int r = rowFirst; r <= rowLast; ++r) {
                SetRowSse2(p + (r - rowFirst) * stride, glyph[r], ink);
            }
        }
    }
}
#endif

#if defined(QUORVEL_TEXT_AVX2)
// The same with one 8-pixel select per row, on processors that have AVX2.
[[gnu::target("avx2")]] void SetRowAvx2(CColor* p, unsigned bits, __m256i ink) {
    const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(kRowMasks.lanes[bits]));
    __m256i* const q = reinterpret_cast<__m256i*>(p);
    _mm256_storeu_si256(q, _mm256_blendv_epi8(_mm256_loadu_si256(q), ink, mask));
}

[[gnu::target("avx2")]] void DrawCellsAvx2(const unsigned char* codes, i64 count, CColor* row,
                                           std::ptrdiff_t stride, int rowFirst, int rowLast,
                                           CColor c) {
    const __m256i ink = _mm256_set1_epi32(static_cast<int>(c.argb));
    const bool wholeRows = rowFirst == 0 && rowLast == kGlyphHeight - 1;
    for (i64 k = 0; k < count; ++k) {
        const Uint8* glyph = GlyphOf(codes[k]);
        CColor* const p = row + k * kGlyphWidth;
        if (wholeRows) {  // a fixed count, unrolled
            for (int r = 0; r < kGlyphHeight; ++r) {
                SetRowAvx2(p + r * stride, glyph[r], ink);
            }
        } else {
            for (int r = rowFirst; r <= rowLast; ++r) {
                SetRowAvx2(p + (r - rowFirst) * stride, glyph[r], ink);
            }
        }
    }
}
#endif

// The fastest the processor runs. A build can fix the choice with QUORVEL_TEXT_ROWS (1 the portable
// select, 2 SSE2), so that the tests run each one.
DrawCellsFunction ChooseDrawCells() {
#if QUORVEL_TEXT_ROWS == 1
    return DrawCellsPortable;
#elif QUORVEL_TEXT_ROWS == 2 && defined(QUORVEL_TEXT_SSE2)
    return DrawCellsSse2;
#endif
#if defined(QUORVEL_TEXT_AVX2)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
        return DrawCellsAvx2;
    }
#endif
#if defined(QUORVEL_TEXT_SSE2)
    return DrawCellsSse2;
#else
    return DrawCellsPortable;
#endif
}

// One cell that an edge of the buffer cuts, its left column at `left`: only its visible pixels.
void DrawCutCell(unsigned char code, i64 left, i64 top, int rowFirst, int rowLast, CColor c) {
    CColor* const pixels = screen.pixels;
    const i64 width = screen.width;
    const unsigned columns = VisibleColumns(left, width);
    const Uint8* glyph = GlyphOf(code);
    for (int r = rowFirst; r <= rowLast; ++r) {
        const unsigned bits = glyph[r] & columns;
        // Indices, not pointers: the cell's left column may lie before the buffer's start.
        const std::ptrdiff_t base = static_cast<std::ptrdiff_t>((top + r) * width + left);
        for (int col = 0; col < kGlyphWidth; ++col) {
            if (bits >> col & 1u) {
                pixels[base + col] = c;
            }
        }
    }
}

// Draws the `count` bytes of one line, its cells' top row at `top` and its first cell's left
// column at x. The line reaches the buffer's rows.
void DrawLineOfText(const unsigned char* line, i64 count, i64 x, i64 top, CColor c) {
    const i64 width = screen.width;
    const int rowFirst = static_cast<int>(std::max<i64>(0, -top));
    const int rowLast = static_cast<int>(std::min<i64>(kGlyphHeight - 1, screen.height - 1 - top));
    // The cells k that reach the buffer's columns: x + k * 8 + 7 >= 0 and x + k * 8 < width;
    // of them, those wholly inside: x + k * 8 >= 0 and x + k * 8 + 8 <= width.
    const i64 first = std::max<i64>(0, CeilDiv(-x - (kGlyphWidth - 1), kGlyphWidth));
    const i64 last = std::min<i64>(count - 1, FloorDiv(width - 1 - x, kGlyphWidth));
    const i64 wholeFirst = std::max<i64>(first, CeilDiv(-x, kGlyphWidth));
    const i64 wholeLast = std::min<i64>(last, FloorDiv(width - kGlyphWidth - x, kGlyphWidth));
    static const DrawCellsFunction drawCells = ChooseDrawCells();  // chosen on first use
    for (i64 k = first; k <= last; ++k) {
        if (k == wholeFirst && wholeFirst <= wholeLast) {
            CColor* const row = screen.pixels + static_cast<std::ptrdiff_t>(
                                                    (top + rowFirst) * width + x + k * kGlyphWidth);
            drawCells(line + k, wholeLast - wholeFirst + 1, row, static_cast<std::ptrdiff_t>(width),
                      rowFirst, rowLast, c);
            k = wholeLast;
        } else {
            DrawCutCell(line[k], x + k * kGlyphWidth, top, rowFirst, rowLast, c);
        }
    }
}

int CellsToPixels(std::size_t cells, int cellSize) {
    const std::size_t limit = static_cast<std::size_t>(INT_MAX / cellSize);
    return cells > limit ? INT_MAX : static_cast<int>(cells) * cellSize;
}

}  // namespace

const Uint8* GetGlyph(unsigned char code) {
    return GlyphOf(code);
}

CTextSize MeasureText(const char* text) {
    std::size_t longest = 0;
    std::size_t lines = 1;
    if (text != nullptr) {
        for (const char* line = text;; ++lines) {
            const std::size_t count = std::strcspn(line, "\n");
            longest = std::max(longest, count);
            if (line[count] == '\0') {
                break;
            }
            line += count + 1;
        }
    }
    return {CellsToPixels(longest, kGlyphWidth), CellsToPixels(lines, kGlyphHeight)};
}

void DrawText(int x, int y, const char* text, CColor c) {
    if (text == nullptr || !screen.HasBuffer()) {
        return;
    }
    const i64 height = screen.height;
    const char* line = text;
    for (i64 top = y; top < height; top += kGlyphHeight) {
        const std::size_t count = std::strcspn(line, "\n");
        if (top > -kGlyphHeight) {
            DrawLineOfText(reinterpret_cast<const unsigned char*>(line), static_cast<i64>(count), x,
                           top, c);
        }
        if (line[count] == '\0') {
            break;
        }
        line += count + 1;
    }
}
