#include "text.h"

#include <algorithm>  // Required for: std::max(), std::min()
#include <cerrno>     // Required for: errno
#include <climits>    // Required for: INT_MAX
#include <cstdarg>    // Required for: va_list, va_start(), va_copy(), va_end(), the formatted text
#include <cstddef>    // Required for: std::ptrdiff_t, std::size_t
#include <cstdint>    // Required for: std::int64_t, std::uint64_t
#include <cstdio>  // Required for: vsnprintf(), fopen(), fread(), the formatted text and font files
#include <cstring>      // Required for: strcspn(), memcpy(), strerror()
#include <new>          // Required for: std::nothrow
#include <type_traits>  // Required for: std::is_same_v on the inks
#include <utility>      // Required for: std::move()
#include <vector>       // Required for: std::vector, a font file's bytes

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

#include "blend.h"     // Required for: WithInk(), CPlainInk, CBlendInk, BlendPacked()
#include "fontface.h"  // Required for: CFontFace, DecodeUtf8(), the outline fonts
#include "image.h"     // Required for: CImage, the glyph sheet
#include "over.h"      // Required for: ShapeOver(), the forms on a canvas in over mode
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

// The pictures as row bits, in the layout of every font (see CFontReader): glyph g's row r is
// byte g * kGlyphHeight + r, bit c of it column c. Eight zero bytes after the placeholder let the
// drawing read any row as a whole word.
struct Font {
    Uint8 rows[(kGlyphCount + 1) * kGlyphHeight + 8];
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
            font.rows[g * kGlyphHeight + r] = static_cast<Uint8>(bits);
        }
    }
    return font;
}

constexpr Font kFont = MakeFont();

const Uint8* GlyphOf(unsigned char code) {
    const int index = code >= kFirstCode && code <= kLastCode ? code - kFirstCode : kPlaceholder;
    return kFont.rows + index * kGlyphHeight;
}

}  // namespace

// Any font as the drawing sees it ----------------------------------------------------------------

// A font's cells and glyph rows: glyph g (the `count` glyphs from `firstCode` on, then the
// placeholder) has its row r in the rowBytes bytes from rows + (g * cellHeight + r) * rowBytes,
// its column c at bit c % 8 of byte c / 8. Eight zero bytes follow the last row.
struct CFontReader {
    struct View {
        std::int64_t cellWidth, cellHeight;
        int firstCode, count;
        std::int64_t rowBytes;
        const Uint8* rows;

        // The offset in `rows` of the first row of the glyph that `code` shows.
        std::int64_t GlyphStart(unsigned char code) const {
            const int index =
                code >= firstCode && code - firstCode < count ? code - firstCode : count;
            return index * cellHeight * rowBytes;
        }
    };

    static std::int64_t RowBytes(int cellWidth) { return (std::int64_t{cellWidth} + 7) / 8; }

    static View Of(const CFont& font) {
        return {font.cellWidth, font.cellHeight,          font.firstCode,
                font.count,     RowBytes(font.cellWidth), font.rows.get()};
    }

    // An outline font's face, or null. Drawing fills its cache, whatever the font's constness.
    static CFontFace* Face(const CFont& font) { return font.face.get(); }
    static bool Adopt(CFont& font, std::unique_ptr<CFontFace> fresh, int pixels);
};

namespace {

using FontView = CFontReader::View;

constexpr FontView kBuiltinView{kGlyphWidth, kGlyphHeight, kFirstCode, kGlyphCount, 1, kFont.rows};

// Bits ------------------------------------------------------------------------------------------

// The lowest set bit of w, which is not 0.
int LowestSetBit(std::uint64_t w) {
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_ctzll(w);
#else
    int n = 0;
    for (int half = 32; half > 0; half /= 2) {
        if ((w & ((std::uint64_t{1} << half) - 1)) == 0) {
            n += half;
            w >>= half;
        }
    }
    return n;
#endif
}

// The eight bytes from p on as one word, the first one lowest.
std::uint64_t LoadWord(const Uint8* p) {
    std::uint64_t w = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    for (int i = 0; i < 8; ++i) {
        w |= std::uint64_t{p[i]} << (8 * i);
    }
#else
    std::memcpy(&w, p, sizeof w);  // one load: the processor stores words lowest byte first
#endif
    return w;
}

// The n columns (1 <= n <= 64) of a glyph row from column `from` >= 0 on, as the low n bits of
// the result. Reads up to nine bytes from the one that holds column `from`: within the row or
// the zero bytes after the last one.
std::uint64_t RowBits(const Uint8* row, i64 from, int n) {
    const Uint8* const p = row + from / 8;
    const int shift = static_cast<int>(from % 8);
    std::uint64_t w = LoadWord(p) >> shift;
    if (shift + n > 64) {
        w |= std::uint64_t{p[8]} << (64 - shift);
    }
    return n == 64 ? w : w & ((std::uint64_t{1} << n) - 1);
}

// Calls run(column, length) for each run of inked columns among [from, end) of a glyph row. A
// run across a multiple of 64 columns from `from` may come in two.
template <typename Run>
void ForEachRun(const Uint8* row, i64 from, i64 end, const Run& run) {
    for (i64 base = from; base < end; base += 64) {
        std::uint64_t w = RowBits(row, base, static_cast<int>(std::min<i64>(64, end - base)));
        i64 column = base;
        while (w != 0) {
            const int skip = LowestSetBit(w);
            w >>= skip;
            column += skip;
            const int length = ~w == 0 ? 64 : LowestSetBit(~w);
            run(column, length);
            w = length == 64 ? 0 : w >> length;
            column += length;
        }
    }
}

// Lines ------------------------------------------------------------------------------------------

// Calls draw(line, count, top) for each line of `text` that reaches the rows of `target`, lines
// `lineHeight` apart from the first one's top row at y: the `count` bytes of the line up to its
// newline or the text's end. Lines above the canvas are only searched for their newline; nothing
// after the first line below it is read.
template <typename DrawLine>
void ForEachVisibleLine(const CCanvas& target, i64 lineHeight, int y, const char* text,
                        const DrawLine& draw) {
    const i64 top = target.originY;
    const i64 bottom = top + target.height;
    const char* line = text;
    for (i64 lineTop = y; lineTop < bottom; lineTop += lineHeight) {
        const std::size_t count = std::strcspn(line, "\n");
        if (lineTop + lineHeight > top) {
            draw(reinterpret_cast<const unsigned char*>(line), static_cast<i64>(count), lineTop);
        }
        if (line[count] == '\0') {
            break;
        }
        line += count + 1;
    }
}

// Any font at any scale, by runs ------------------------------------------------------------------

// The glyph columns [from, end) of a cell whose left pixel is at cellLeft that show in the
// canvas's columns [left, right), each glyph column k pixels wide. The cell reaches the canvas.
struct Columns {
    i64 from, end;
};

Columns VisibleColumns(const FontView& font, i64 k, i64 cellLeft, i64 left, i64 right) {
    return {(std::max(left, cellLeft) - cellLeft) / k,
            (std::min(right, cellLeft + font.cellWidth * k) - 1 - cellLeft) / k + 1};
}

// One line of `count` bytes in `font` at scale k, its first cell's top-left at (x, top), which
// reaches the rows of `target`: for each font row that shows, the visible runs of inked pixels of
// each visible cell, one span on each canvas row of the block row.
template <typename Ink>
void DrawRunsLine(const CCanvas& target, const FontView& view, i64 k, const unsigned char* line,
                  i64 count, i64 x, i64 top, const Ink& ink) {
    const FontView font = view;  // a copy of its own, which the stores cannot alias
    const i64 left = target.originX;
    const i64 right = left + target.width;
    const i64 cellWidth = font.cellWidth * k;
    // The cells i that reach the canvas's columns: x + (i + 1) * cellWidth > left and
    // x + i * cellWidth < right.
    const i64 first = std::max<i64>(0, CeilDiv(left - x - (cellWidth - 1), cellWidth));
    const i64 last = std::min<i64>(count - 1, FloorDiv(right - 1 - x, cellWidth));
    if (first > last) {
        return;
    }
    // Only the first and the last of them can be cut by the canvas's sides.
    const Columns firstColumns = VisibleColumns(font, k, x + first * cellWidth, left, right);
    const Columns lastColumns = VisibleColumns(font, k, x + last * cellWidth, left, right);
    const Columns wholeColumns{0, font.cellWidth};
    const std::ptrdiff_t pitch = target.pitch;
    const bool rowsAdjoin = target.pitch == target.width;
    const i64 yFrom = std::max<i64>(target.originY, top);
    const i64 yTo = std::min<i64>(target.originY + target.height, top + font.cellHeight * k);
    for (i64 r = (yFrom - top) / k, rLast = (yTo - 1 - top) / k; r <= rLast; ++r) {
        const i64 blockFrom = std::max(yFrom, top + r * k);
        const i64 blockRows = std::min(yTo, top + (r + 1) * k) - blockFrom;
        CColor* const row =
            target.pixels + static_cast<std::ptrdiff_t>((blockFrom - target.originY) * pitch);
        for (i64 i = first; i <= last; ++i) {
            const Columns columns = i == first  ? firstColumns
                                    : i == last ? lastColumns
                                                : wholeColumns;
            const i64 cellLeft = x + i * cellWidth;
            const Uint8* const glyphRow =
                font.rows +
                static_cast<std::ptrdiff_t>(font.GlyphStart(line[i]) + r * font.rowBytes);
            ForEachRun(glyphRow, columns.from, columns.end, [&](i64 column, int length) {
                const i64 from = std::max(left, cellLeft + column * k);
                const std::ptrdiff_t span = static_cast<std::ptrdiff_t>(
                    std::min(right, cellLeft + (column + length) * k) - from);
                CColor* const p = row + static_cast<std::ptrdiff_t>(from - left);
                if (rowsAdjoin && span == target.width) {  // whole rows: one run of memory
                    ink.Span(p, span * static_cast<std::ptrdiff_t>(blockRows));
                    return;
                }
                for (std::ptrdiff_t j = 0; j < blockRows; ++j) {
                    ink.Span(p + j * pitch, span);
                }
            });
        }
    }
}

template <typename Ink>
void DrawRuns(const CCanvas& target, const FontView& font, i64 k, int x, int y, const char* text,
              const Ink& ink) {
    ForEachVisibleLine(target, font.cellHeight * k, y, text,
                       [&](const unsigned char* line, i64 count, i64 top) {
                           DrawRunsLine(target, font, k, line, count, x, top, ink);
                       });
}

// Cells up to 64 pixels wide, by row selects ----------------------------------------------------

// Where the glyphs come from. Width() and Height() are a cell's size in canvas pixels, Scale()
// the size of a font pixel, Row(glyph, r) the bits of the glyph's font row r scaled to canvas
// columns (bit c for column c), Chunks() the 8-pixel selects that cover a cell's row.
//
// The built-in font at 1x, whose fixed 8 x 8 cells the compiler unrolls.
struct BuiltinCells {
    static constexpr int kFixedHeight = kGlyphHeight;
    static constexpr bool kUnscaled = true;
    using Glyph = std::uint64_t;  // the eight rows, the top one lowest
    static constexpr i64 Width() { return kGlyphWidth; }
    static constexpr int Height() { return kGlyphHeight; }
    static constexpr int Scale() { return 1; }
    static constexpr int Chunks() { return 1; }
    static Glyph Of(unsigned char code) { return LoadWord(GlyphOf(code)); }
    static std::uint64_t Row(Glyph glyph, int r) { return glyph >> (8 * r) & 0xFFu; }
};

// A font of cells at most 8 columns wide at 1x: one byte a row.
struct ByteCells {
    static constexpr int kFixedHeight = 0;  // none: the height is the font's
    static constexpr bool kUnscaled = true;
    using Glyph = const Uint8*;
    FontView font;

    explicit ByteCells(const FontView& view) : font(view) {}
    i64 Width() const { return font.cellWidth; }
    int Height() const { return static_cast<int>(font.cellHeight); }
    static constexpr int Scale() { return 1; }
    static constexpr int Chunks() { return 1; }
    Glyph Of(unsigned char code) const { return font.rows + font.GlyphStart(code); }
    static std::uint64_t Row(Glyph glyph, int r) { return glyph[r]; }
};

// Any font at a scale k where a cell's row, cellWidth * k pixels, fits in 64 bits.
struct ScaledCells {
    static constexpr int kFixedHeight = 0;
    static constexpr bool kUnscaled = false;
    using Glyph = const Uint8*;
    FontView font;
    int k;

    ScaledCells(const FontView& view, int scale) : font(view), k(scale) {}
    i64 Width() const { return font.cellWidth * k; }
    int Height() const { return static_cast<int>(font.cellHeight) * k; }
    int Scale() const { return k; }
    int Chunks() const { return static_cast<int>((font.cellWidth * k + 7) / 8); }
    Glyph Of(unsigned char code) const { return font.rows + font.GlyphStart(code); }
    std::uint64_t Row(Glyph glyph, int r) const {
        std::uint64_t bits =
            RowBits(glyph + r * font.rowBytes, 0, static_cast<int>(font.cellWidth));
        if (k == 1) {
            return bits;
        }
        const std::uint64_t block = ~std::uint64_t{0} >> (64 - k);
        std::uint64_t scaled = 0;
        for (; bits != 0; bits &= bits - 1) {
            scaled |= block << (LowestSetBit(bits) * k);
        }
        return scaled;
    }
};

// The canvas rows of a line's cells that show, first..last counted from the cells' top, and the
// font rows they belong to.
struct CellRows {
    int first, last;
    int fontFirst, fontLast;
};

// Calls row(r, fontRow) for each canvas row r in rows.first..rows.last, fontRow being its font
// row, without dividing.
template <typename Cells, typename Row>
#if defined(__GNUC__) || defined(__clang__)
[[gnu::always_inline]]
#endif
inline void
ForEachCellRow(const Cells& cells, const CellRows& rows, const Row& row) {
    const int k = cells.Scale();
    for (int f = rows.fontFirst; f <= rows.fontLast; ++f) {
        const int to = f == rows.fontLast ? rows.last : f * k + k - 1;
        for (int r = f == rows.fontFirst ? rows.first : f * k; r <= to; ++r) {
            row(r, f);
        }
    }
}

// Row selects: the eight pixels from p on, those whose bit is set in `bits` inked, the others
// written back as they were. One select of eight pixels costs less than a branch per pixel,
// which would mispredict on every irregular glyph.
//
// Lane i of entry n is all ones where bit i of n is set: the pixel masks of every glyph row.
struct RowMasks {
    alignas(32) std::uint32_t lanes[256][8];
};

constexpr RowMasks MakeRowMasks() {
    RowMasks masks{};
    for (unsigned n = 0; n < 256; ++n) {
        for (unsigned i = 0; i < 8; ++i) {
            masks.lanes[n][i] = (n >> i & 1u) ? 0xFFFFFFFFu : 0u;
        }
    }
    return masks;
}

constexpr RowMasks kRowMasks = MakeRowMasks();

struct PortableStore {
    CColor c;
    explicit PortableStore(CColor ink) : c(ink) {}
    void Row(CColor* p, unsigned bits) const {
        // Two pixels a word.
        const std::uint64_t ink = std::uint64_t{c.argb} * 0x0000000100000001u;
        const std::uint32_t* const mask = kRowMasks.lanes[bits];
        for (int col = 0; col < 8; col += 2) {
            std::uint64_t m;
            std::uint64_t old;
            std::memcpy(&m, mask + col, sizeof m);
            std::memcpy(&old, static_cast<const void*>(p + col), sizeof old);
            const std::uint64_t now = (ink & m) | (old & ~m);
            std::memcpy(static_cast<void*>(p + col), &now, sizeof now);
        }
    }
};

// The blend touches the inked pixels alone.
struct PortableBlend {
    CColor c;
    explicit PortableBlend(CColor ink) : c(ink) {}
    void Row(CColor* p, unsigned bits) const {
        const std::uint32_t ink = c.argb;  // a local, which the stores cannot alias
        for (; bits != 0; bits &= bits - 1) {
            CColor* const q = p + LowestSetBit(bits);
            q->argb = BlendPacked(ink, q->argb);
        }
    }
};

#if defined(QUORVEL_TEXT_SSE2)
struct Sse2Store {
    __m128i ink;
    explicit Sse2Store(CColor c) : ink(_mm_set1_epi32(static_cast<int>(c.argb))) {}
    void Row(CColor* p, unsigned bits) const {
        const __m128i* const mask = reinterpret_cast<const __m128i*>(kRowMasks.lanes[bits]);
        const __m128i low = _mm_load_si128(mask);
        const __m128i high = _mm_load_si128(mask + 1);
        __m128i* const q = reinterpret_cast<__m128i*>(p);
        const __m128i left = _mm_loadu_si128(q);
        const __m128i right = _mm_loadu_si128(q + 1);
        _mm_storeu_si128(q, _mm_or_si128(_mm_and_si128(low, ink), _mm_andnot_si128(low, left)));
        _mm_storeu_si128(q + 1,
                         _mm_or_si128(_mm_and_si128(high, ink), _mm_andnot_si128(high, right)));
    }
};
#endif

#if defined(QUORVEL_TEXT_AVX2)
// The same in one 8-pixel select, on processors that have AVX2.
struct Avx2Store {
    __m256i ink;
    [[gnu::target("avx2")]] explicit Avx2Store(CColor c)
        : ink(_mm256_set1_epi32(static_cast<int>(c.argb))) {}
    [[gnu::target("avx2")]] void Row(CColor* p, unsigned bits) const {
        const __m256i mask =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(kRowMasks.lanes[bits]));
        __m256i* const q = reinterpret_cast<__m256i*>(p);
        _mm256_storeu_si256(q, _mm256_blendv_epi8(_mm256_loadu_si256(q), ink, mask));
    }
};

// BlendColor of the colour over all eight pixels, each channel in a 16-bit lane, and the select of
// the inked ones. Per lane, (s * a + d * (255 - a) + 127) / 255 by blend.h's lane division, the
// one every blend kernel uses; the alpha's s is 255.
struct Avx2Blend {
    __m256i sourceTerm;  // s * a, for the four channels of two pixels in each half
    __m256i keep;        // 255 - a
    [[gnu::target("avx2")]] explicit Avx2Blend(CColor c)
        : sourceTerm(_mm256_mullo_epi16(
              _mm256_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(c.argb | 0xFF000000u))),
              _mm256_set1_epi16(static_cast<short>(c.a)))),
          keep(_mm256_set1_epi16(static_cast<short>(255 - c.a))) {}
    [[gnu::target("avx2")]] __m256i Blend(__m256i d) const {
        return DivideBy255Lanes(_mm256_add_epi16(sourceTerm, _mm256_mullo_epi16(d, keep)));
    }
    [[gnu::target("avx2")]] void Row(CColor* p, unsigned bits) const {
        const __m256i mask =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(kRowMasks.lanes[bits]));
        __m256i* const q = reinterpret_cast<__m256i*>(p);
        const __m256i d = _mm256_loadu_si256(q);
        const __m256i zero = _mm256_setzero_si256();
        // Unpacking and packing within each 128-bit half keeps the pixels in order.
        const __m256i blended = _mm256_packus_epi16(Blend(_mm256_unpacklo_epi8(d, zero)),
                                                    Blend(_mm256_unpackhi_epi8(d, zero)));
        _mm256_storeu_si256(q, _mm256_blendv_epi8(d, blended, mask));
    }
};
#endif

// Whole cells: the glyphs of `count` bytes side by side, the first one's row rows.first at `row`,
// rows `stride` pixels apart, every pixel of the 8 * cells.Chunks() from each cell's left column
// on, in its rows rows.first..rows.last, inside the canvas. Written once for every row select;
// each instance is inlined into the function that chooses it.
template <typename Select, typename Cells>
#if defined(__GNUC__) || defined(__clang__)
[[gnu::always_inline]]
#endif
inline void
DrawCells(const Select& select, const Cells& cells, const unsigned char* codes, i64 count,
          CColor* row, std::ptrdiff_t stride, const CellRows& rows) {
    if constexpr (Cells::kFixedHeight != 0) {
        if (rows.first == 0 &&
            rows.last == Cells::kFixedHeight - 1) {  // a loop of its own, unrolled
            for (i64 k = 0; k < count; ++k) {
                const typename Cells::Glyph glyph = cells.Of(codes[k]);
                CColor* const p = row + k * cells.Width();
                for (int r = 0; r < Cells::kFixedHeight; ++r) {
                    select.Row(p + r * stride, static_cast<unsigned>(cells.Row(glyph, r)));
                }
            }
            return;
        }
    }
    for (i64 k = 0; k < count; ++k) {
        const typename Cells::Glyph glyph = cells.Of(codes[k]);
        CColor* const p = row + k * cells.Width();
        if constexpr (Cells::kUnscaled) {
            for (int r = rows.first; r <= rows.last; ++r) {
                const std::uint64_t bits = cells.Row(glyph, r);
                CColor* const q = p + (r - rows.first) * stride;
                for (int j = 0; j < cells.Chunks(); ++j) {
                    select.Row(q + 8 * j, static_cast<unsigned>(bits >> (8 * j) & 0xFFu));
                }
            }
            continue;
        }
        // The rows of each font row in turn (as ForEachCellRow, whose lambda would keep the
        // selects from being inlined).
        const int scale = cells.Scale();
        for (int f = rows.fontFirst; f <= rows.fontLast; ++f) {
            const std::uint64_t bits = cells.Row(glyph, f);
            if (bits == 0) {
                continue;  // a blank row of blocks: scale rows of memory left alone
            }
            const int to = f == rows.fontLast ? rows.last : f * scale + scale - 1;
            for (int r = f == rows.fontFirst ? rows.first : f * scale; r <= to; ++r) {
                CColor* const q = p + (r - rows.first) * stride;
                for (int j = 0; j < cells.Chunks(); ++j) {
                    const unsigned chunk = static_cast<unsigned>(bits >> (8 * j) & 0xFFu);
                    if (chunk != 0) {
                        select.Row(q + 8 * j, chunk);
                    }
                }
            }
        }
    }
}

template <typename Cells>
using DrawCellsFunction = void (*)(const Cells& cells, const unsigned char* codes, i64 count,
                                   CColor* row, std::ptrdiff_t stride, const CellRows& rows,
                                   CColor c);

// The instances: each takes its own copy of the cells, which the stores cannot alias.
template <typename Select, typename Cells>
void DrawCellsWith(const Cells& cells, const unsigned char* codes, i64 count, CColor* row,
                   std::ptrdiff_t stride, const CellRows& rows, CColor c) {
    const Cells own = cells;
    const CellRows band = rows;
    DrawCells(Select(c), own, codes, count, row, stride, band);
}

#if defined(QUORVEL_TEXT_AVX2)
template <typename Select, typename Cells>
[[gnu::target("avx2")]] void DrawCellsWithAvx2(const Cells& cells, const unsigned char* codes,
                                               i64 count, CColor* row, std::ptrdiff_t stride,
                                               const CellRows& rows, CColor c) {
    const Cells own = cells;
    const CellRows band = rows;
    DrawCells(Select(c), own, codes, count, row, stride, band);
}
#endif

// The whole-cell drawing of each ink.
template <typename Cells>
struct CellDrawers {
    DrawCellsFunction<Cells> store;
    DrawCellsFunction<Cells> blend;
};

// The fastest the processor runs. A build can fix the choice with QUORVEL_TEXT_ROWS (1 the
// portable selects, 2 SSE2's store and the portable blend), so that the tests run each one.
template <typename Cells>
CellDrawers<Cells> ChooseCellDrawers() {
    const DrawCellsFunction<Cells> blend = DrawCellsWith<PortableBlend, Cells>;
#if QUORVEL_TEXT_ROWS == 1
    return {DrawCellsWith<PortableStore, Cells>, blend};
#elif QUORVEL_TEXT_ROWS == 2 && defined(QUORVEL_TEXT_SSE2)
    return {DrawCellsWith<Sse2Store, Cells>, blend};
#endif
#if defined(QUORVEL_TEXT_AVX2)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
        return {DrawCellsWithAvx2<Avx2Store, Cells>, DrawCellsWithAvx2<Avx2Blend, Cells>};
    }
#endif
#if defined(QUORVEL_TEXT_SSE2)
    return {DrawCellsWith<Sse2Store, Cells>, blend};
#else
    return {DrawCellsWith<PortableStore, Cells>, blend};
#endif
}

// One cell that an edge of the canvas cuts, or too near its right edge for the selects, its left
// column at `left`: only its visible pixels.
template <typename Ink, typename Cells>
void DrawCutCell(const CCanvas& target, const Cells& cells, unsigned char code, i64 left, i64 top,
                 const CellRows& rows, const Ink& ink) {
    // The cell's columns whose pixel lies inside the canvas: lo..hi.
    const i64 lo = std::max<i64>(0, target.originX - left);
    const i64 hi = std::min<i64>(cells.Width() - 1, target.originX + target.width - 1 - left);
    const std::uint64_t columns = (~std::uint64_t{0} >> (63 - hi)) & (~std::uint64_t{0} << lo);
    const typename Cells::Glyph glyph = cells.Of(code);
    ForEachCellRow(cells, rows, [&](int r, int f) {
        // Indices, not pointers: the cell's left column may lie before the canvas's start.
        const std::ptrdiff_t base = static_cast<std::ptrdiff_t>(
            (top + r - target.originY) * target.pitch + (left - target.originX));
        for (std::uint64_t bits = cells.Row(glyph, f) & columns; bits != 0; bits &= bits - 1) {
            ink.Pixel(target.pixels + (base + LowestSetBit(bits)));
        }
    });
}

// Draws the `count` bytes of one line, its cells' top row at `top` and its first cell's left
// column at x. The line reaches the canvas's rows.
template <typename Ink, typename Cells>
void DrawSelectsLine(const CCanvas& target, const Cells& cells, const unsigned char* line,
                     i64 count, i64 x, i64 top, const Ink& ink) {
    const i64 left = target.originX;
    const i64 right = left + target.width;
    const i64 w = cells.Width();
    const i64 window = 8 * cells.Chunks();  // the pixels a cell's selects read and write back
    CellRows rows;
    rows.first = static_cast<int>(std::max<i64>(0, target.originY - top));
    rows.last = static_cast<int>(
        std::min<i64>(cells.Height() - 1, target.originY + target.height - 1 - top));
    rows.fontFirst = rows.first / cells.Scale();
    rows.fontLast = rows.last / cells.Scale();
    // The cells k that reach the canvas's columns: x + k * w + w - 1 >= left and
    // x + k * w < right; of them, those whose selects lie inside: x + k * w >= left and
    // x + k * w + window <= right.
    const i64 first = std::max<i64>(0, CeilDiv(left - x - (w - 1), w));
    const i64 last = std::min<i64>(count - 1, FloorDiv(right - 1 - x, w));
    const i64 wholeFirst = std::max<i64>(first, CeilDiv(left - x, w));
    const i64 wholeLast = std::min<i64>(last, FloorDiv(right - window - x, w));
    static const CellDrawers<Cells> drawers = ChooseCellDrawers<Cells>();  // chosen on first use
    for (i64 k = first; k <= last; ++k) {
        if (k == wholeFirst && wholeFirst <= wholeLast) {
            CColor* const row =
                target.pixels +
                static_cast<std::ptrdiff_t>((top + rows.first - target.originY) * target.pitch + x +
                                            k * w - left);
            const DrawCellsFunction<Cells> drawCells =
                std::is_same_v<Ink, CBlendInk> ? drawers.blend : drawers.store;
            drawCells(cells, line + k, wholeLast - wholeFirst + 1, row, target.pitch, rows, ink.c);
            k = wholeLast;
        } else {
            DrawCutCell(target, cells, line[k], x + k * w, top, rows, ink);
        }
    }
}

template <typename Ink, typename Cells>
void DrawSelects(const CCanvas& target, const Cells& cells, int x, int y, const char* text,
                 const Ink& ink) {
    ForEachVisibleLine(target, cells.Height(), y, text,
                       [&](const unsigned char* line, i64 count, i64 top) {
                           DrawSelectsLine(target, cells, line, count, x, top, ink);
                       });
}

// Any font at any scale: by selects where a cell's row fits in 64 pixels, else by runs.
void DrawInFont(const CCanvas& target, const FontView& font, int scale, int x, int y,
                const char* text, CColor c) {
    if (text == nullptr || target.IsEmpty() || scale < 1) {
        return;
    }
    WithInk(target, c, [&](const auto& ink) {
        if (scale == 1 && font.cellWidth <= 8) {
            DrawSelects(target, ByteCells(font), x, y, text, ink);
        } else if (font.cellWidth * scale <= 64) {
            DrawSelects(target, ScaledCells(font, scale), x, y, text, ink);
        } else {
            DrawRuns(target, font, scale, x, y, text, ink);
        }
    });
}

template <typename Ink>
void DrawBuiltin(const CCanvas& target, int x, int y, const char* text, const Ink& ink) {
    if (text == nullptr || target.IsEmpty()) {
        return;
    }
    DrawSelects(target, BuiltinCells{}, x, y, text, ink);
}

// Measuring ------------------------------------------------------------------------------------

// `cells` cells of `cellSize` pixels, or INT_MAX where that exceeds it.
int CellsToPixels(std::size_t cells, i64 cellSize) {
    if (cells == 0) {
        return 0;
    }
    if (cellSize > INT_MAX || cells > static_cast<std::size_t>(INT_MAX / cellSize)) {
        return INT_MAX;
    }
    return static_cast<int>(static_cast<i64>(cells) * cellSize);
}

CTextSize Measure(const char* text, i64 cellWidth, i64 cellHeight) {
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
    return {CellsToPixels(longest, cellWidth), CellsToPixels(lines, cellHeight)};
}

}  // namespace

// Outline fonts ----------------------------------------------------------------------------------

static_assert(CFont::kGlyphCacheBytes == CFontFace::kCacheBytes &&
                  CFont::kMaxGlyphBytes == CFontFace::kMaxGlyphBytes,
              "the cache's bounds are those text.h states");

namespace {

// Pixels from a 26.6 pen: rounded to the nearest, halves up.
i64 PenPixels(i64 pen) {
    return FloorDiv(pen + 32, 64);
}

// Each move of the pen, limited so that no text shorter than 2^33 code points (two moves each)
// can take the 64-bit pen past its range.
constexpr i64 kMaxStep = i64{1} << 29;
i64 Step(i64 v) {
    return v > kMaxStep ? kMaxStep : v < -kMaxStep ? -kMaxStep : v;
}

// Walks the code points of [p, end), which holds no newline: calls glyph(index, image, originX)
// for each, originX its origin's pixel column relative to the line's start. Returns the pen's
// end in 26.6.
template <typename Visit>
i64 WalkOutline(CFontFace& face, const unsigned char* p, const unsigned char* end,
                const Visit& glyph) {
    i64 pen = 0;
    unsigned previous = 0;
    bool first = true;
    while (p < end) {
        const unsigned index = face.GlyphIndex(DecodeUtf8(p));
        if (!first) {
            pen += Step(face.Kerning(previous, index));
        }
        first = false;
        const CGlyphImage& image = face.Glyph(index);
        glyph(image, PenPixels(pen));
        pen += Step(image.advance);
        previous = index;
    }
    return pen;
}

// The alpha each coverage gives a colour of alpha a: (a * v + 127) / 255.
struct CoverageAlphas {
    Uint8 of[256];
    explicit CoverageAlphas(unsigned a) {
        for (unsigned v = 0; v < 256; ++v) {
            of[v] = static_cast<Uint8>((a * v + 127) / 255);
        }
    }
};

// Coverage bytes blended one pixel at a time: none where 0, c itself where the alpha is 255.
void BlendCoverageRun(CColor* p, const Uint8* coverage, std::ptrdiff_t count,
                      const CoverageAlphas& alphas, std::uint32_t rgb) {
    for (std::ptrdiff_t i = 0; i < count; ++i) {
        const unsigned v = coverage[i];
        if (v == 0) {
            continue;
        }
        const std::uint32_t a = alphas.of[v];
        if (a == 255) {
            p[i].argb = rgb | 0xFF000000u;
        } else {
            p[i].argb = BlendPacked(a << 24 | rgb, p[i].argb);
        }
    }
}

#if defined(QUORVEL_BLEND_SSE2)
// BlendColor of the source channels s over the destination channels d, in 16-bit lanes, with
// the alphas in `a` (each pixel's in its four lanes): (s * a + d * (255 - a) + 127) / 255. An
// alpha of 0 gives d and 255 gives s, exactly, so that no lane needs a test.
inline __m128i BlendLanesBy(__m128i s, __m128i a, __m128i d) {
    const __m128i keep = _mm_sub_epi16(_mm_set1_epi16(255), a);
    return DivideBy255Lanes(_mm_add_epi16(_mm_mullo_epi16(s, a), _mm_mullo_epi16(d, keep)));
}

// The same eight pixels at a time, where `room` pixels from p on lie inside the canvas's row:
// eight blank ones skipped by one test, the alphas (c.a * v + 127) / 255 worked out in 16-bit
// lanes, and all eight blended without a test on any of them. The coverage may be read 8 bytes
// from any pixel on (a glyph's rows are padded so); the bytes past `count` are taken as 0, and
// the pixels past it, inside the canvas, are written back as they were.
void BlendCoverageRunSse2(CColor* p, const Uint8* coverage, std::ptrdiff_t count,
                          std::ptrdiff_t room, const CoverageAlphas& alphas, std::uint32_t rgb,
                          unsigned ca) {
    const __m128i zero = _mm_setzero_si128();
    // The colour's channels in 16-bit lanes, two pixels' worth, the alpha's source 255.
    const __m128i source =
        _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(rgb | 0xFF000000u)), zero);
    const __m128i weight = _mm_set1_epi16(static_cast<short>(ca));
    for (std::ptrdiff_t i = 0; i < count; i += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, coverage + i, sizeof eight);
        const std::ptrdiff_t left = count - i;
        if (left < 8) {
            eight &= ~std::uint64_t{0} >> (64 - 8 * left);
        }
        if (eight == 0) {
            continue;
        }
        if (room - i < 8) {  // the canvas's row ends within these eight
            BlendCoverageRun(p + i, coverage + i, left < 8 ? left : 8, alphas, rgb);
            continue;
        }
        const __m128i v16 =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&eight)), zero);
        const __m128i a16 = DivideBy255Lanes(_mm_mullo_epi16(v16, weight));
        // Each pixel's alpha in its four channel lanes, two pixels to a register; a half of
        // four blank pixels is left alone.
        __m128i* const to = reinterpret_cast<__m128i*>(p + i);
        if (static_cast<std::uint32_t>(eight) != 0) {
            const __m128i a = _mm_unpacklo_epi16(a16, a16);
            const __m128i d = _mm_loadu_si128(to);
            _mm_storeu_si128(
                to,
                _mm_packus_epi16(
                    BlendLanesBy(source, _mm_unpacklo_epi32(a, a), _mm_unpacklo_epi8(d, zero)),
                    BlendLanesBy(source, _mm_unpackhi_epi32(a, a), _mm_unpackhi_epi8(d, zero))));
        }
        if ((eight >> 32) != 0) {
            const __m128i a = _mm_unpackhi_epi16(a16, a16);
            const __m128i d = _mm_loadu_si128(to + 1);
            _mm_storeu_si128(
                to + 1,
                _mm_packus_epi16(
                    BlendLanesBy(source, _mm_unpacklo_epi32(a, a), _mm_unpacklo_epi8(d, zero)),
                    BlendLanesBy(source, _mm_unpackhi_epi32(a, a), _mm_unpackhi_epi8(d, zero))));
        }
    }
}
#endif

// One glyph's coverage, its top-left pixel at (left, top), blended into the canvas's pixels
// that it covers, row by row.
// A glyph's visible rows: `rows` rows of `count` coverage bytes, `coveragePitch` apart from
// `coverage` on, blended into the pixels from p on, `pitch` apart, `room` pixels from p to the
// canvas's right edge.
struct CoverageRows {
    CColor* p;
    std::ptrdiff_t pitch;
    const Uint8* coverage;
    std::ptrdiff_t coveragePitch;
    i64 rows;
    std::ptrdiff_t count, room;
};

using BlendRowsFunction = void (*)(const CoverageRows& rows, const CoverageAlphas& alphas,
                                   std::uint32_t rgb, unsigned ca);

[[maybe_unused]] void BlendRowsPortable(const CoverageRows& g, const CoverageAlphas& alphas,
                                        std::uint32_t rgb, unsigned) {
    for (i64 r = 0; r < g.rows; ++r) {
        BlendCoverageRun(g.p + r * g.pitch, g.coverage + r * g.coveragePitch, g.count, alphas, rgb);
    }
}

#if defined(QUORVEL_BLEND_SSE2)
void BlendRowsSse2(const CoverageRows& g, const CoverageAlphas& alphas, std::uint32_t rgb,
                   unsigned ca) {
    for (i64 r = 0; r < g.rows; ++r) {
        BlendCoverageRunSse2(g.p + r * g.pitch, g.coverage + r * g.coveragePitch, g.count, g.room,
                             alphas, rgb, ca);
    }
}
#endif

#if defined(QUORVEL_TEXT_AVX2)
// The SSE2 rows' rule, eight pixels to two registers: the same lanes, in the two halves of
// 256-bit ones (the unpacks work within each half, and so do the alphas laid out for them).
[[gnu::target("avx2")]] void BlendRowsAvx2(const CoverageRows& g, const CoverageAlphas& alphas,
                                           std::uint32_t rgb, unsigned ca) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i source =
        _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(rgb | 0xFF000000u)), zero);
    const __m128i weight = _mm_set1_epi16(static_cast<short>(ca));
    const __m256i full = _mm256_set1_epi16(255);
    for (i64 r = 0; r < g.rows; ++r) {
        CColor* const p = g.p + r * g.pitch;
        const Uint8* const coverage = g.coverage + r * g.coveragePitch;
        for (std::ptrdiff_t i = 0; i < g.count; i += 8) {
            std::uint64_t eight;
            std::memcpy(&eight, coverage + i, sizeof eight);
            const std::ptrdiff_t left = g.count - i;
            if (left < 8) {
                eight &= ~std::uint64_t{0} >> (64 - 8 * left);
            }
            if (eight == 0) {
                continue;
            }
            if (g.room - i < 8) {  // the canvas's row ends within these eight
                BlendCoverageRun(p + i, coverage + i, left < 8 ? left : 8, alphas, rgb);
                continue;
            }
            const __m128i v16 = _mm_unpacklo_epi8(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&eight)), _mm_setzero_si128());
            const __m128i a16 = DivideBy255Lanes(_mm_mullo_epi16(v16, weight));
            // Pixel k's alpha in both halves of 32-bit lane k, then in the four lanes of its
            // channels as the unpacks of the pixels lay them out.
            const __m256i a32 = _mm256_cvtepu16_epi32(a16);
            const __m256i twice = _mm256_or_si256(a32, _mm256_slli_epi32(a32, 16));
            const __m256i aLow = _mm256_unpacklo_epi32(twice, twice);
            const __m256i aHigh = _mm256_unpackhi_epi32(twice, twice);
            __m256i* const to = reinterpret_cast<__m256i*>(p + i);
            const __m256i d = _mm256_loadu_si256(to);
            const __m256i low = _mm256_unpacklo_epi8(d, zero);
            const __m256i high = _mm256_unpackhi_epi8(d, zero);
            const __m256i blendedLow = _mm256_mulhi_epu16(
                _mm256_add_epi16(
                    _mm256_add_epi16(_mm256_mullo_epi16(source, aLow),
                                     _mm256_mullo_epi16(low, _mm256_sub_epi16(full, aLow))),
                    _mm256_set1_epi16(128)),
                _mm256_set1_epi16(257));
            const __m256i blendedHigh = _mm256_mulhi_epu16(
                _mm256_add_epi16(
                    _mm256_add_epi16(_mm256_mullo_epi16(source, aHigh),
                                     _mm256_mullo_epi16(high, _mm256_sub_epi16(full, aHigh))),
                    _mm256_set1_epi16(128)),
                _mm256_set1_epi16(257));
            _mm256_storeu_si256(to, _mm256_packus_epi16(blendedLow, blendedHigh));
        }
    }
}
#endif

// The rows on a canvas in over mode: each covered pixel becomes OverColor(c with the pixel's
// alpha, old).
void OverRows(const CoverageRows& g, const CoverageAlphas& alphas, std::uint32_t rgb) {
    for (i64 r = 0; r < g.rows; ++r) {
        CColor* const p = g.p + r * g.pitch;
        const Uint8* const coverage = g.coverage + r * g.coveragePitch;
        for (std::ptrdiff_t i = 0; i < g.count; ++i) {
            const unsigned v = coverage[i];
            if (v != 0) {
                p[i].argb = OverPacked(std::uint32_t{alphas.of[v]} << 24 | rgb, p[i].argb);
            }
        }
    }
}

// The fastest the processor runs; QUORVEL_TEXT_ROWS fixes the choice as for the cells (1 the
// portable rows, 2 SSE2's), so that the tests run each one.
BlendRowsFunction ChooseBlendRows() {
#if QUORVEL_TEXT_ROWS == 1
    return BlendRowsPortable;
#elif QUORVEL_TEXT_ROWS == 2 && defined(QUORVEL_BLEND_SSE2)
    return BlendRowsSse2;
#endif
#if defined(QUORVEL_TEXT_AVX2)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
        return BlendRowsAvx2;
    }
#endif
#if defined(QUORVEL_BLEND_SSE2)
    return BlendRowsSse2;
#else
    return BlendRowsPortable;
#endif
}

// One glyph's coverage, its top-left pixel at (left, top), blended into the canvas's pixels
// that it covers, row by row.
void BlendGlyph(const CCanvas& target, const CGlyphImage& g, i64 left, i64 top,
                const CoverageAlphas& alphas, std::uint32_t rgb, unsigned ca) {
    const i64 right = i64{target.originX} + target.width;
    const i64 x0 = std::max<i64>(left, target.originX);
    const i64 x1 = std::min<i64>(left + g.width, right);
    const i64 y0 = std::max<i64>(top, target.originY);
    const i64 y1 = std::min<i64>(top + g.height, i64{target.originY} + target.height);
    if (x0 >= x1 || y0 >= y1) {
        return;
    }
    static const BlendRowsFunction blendRows = ChooseBlendRows();  // chosen on first use
    const CoverageRows rows{
        target.pixels + static_cast<std::ptrdiff_t>((y0 - target.originY) * target.pitch +
                                                    (x0 - target.originX)),
        target.pitch,
        g.coverage + static_cast<std::ptrdiff_t>((y0 - top) * g.pitch + (x0 - left)),
        g.pitch,
        y1 - y0,
        static_cast<std::ptrdiff_t>(x1 - x0),
        static_cast<std::ptrdiff_t>(right - x0)};
    if (target.over) {
        OverRows(rows, alphas, rgb);
    } else {
        blendRows(rows, alphas, rgb, ca);
    }
}

// The glyphs of [p, end), a part of one line, its box's left column at x and top row at `top`.
void DrawOutlineRun(const CCanvas& target, CFontFace& face, const unsigned char* p,
                    const unsigned char* end, i64 x, i64 top, const CoverageAlphas& alphas,
                    CColor c) {
    const std::uint32_t rgb = c.argb & 0x00FFFFFFu;
    const unsigned ca = c.a;
    const i64 baseline = top + face.Ascender();
    const i64 left = target.originX;
    const i64 right = left + target.width;
    WalkOutline(face, p, end, [&](const CGlyphImage& g, i64 origin) {
        const i64 gx = x + origin + g.left;
        if (g.width > 0 && gx < right && gx + g.width > left) {
            BlendGlyph(target, g, gx, baseline - g.top, alphas, rgb, ca);
        }
    });
}

void DrawOutline(const CCanvas& target, CFontFace& face, int x, int y, const char* text, CColor c) {
    if (text == nullptr || target.IsEmpty() || c.a == 0) {
        return;
    }
    const CoverageAlphas alphas(c.a);
    const i64 canvasTop = target.originY;
    const i64 canvasBottom = canvasTop + target.height;
    const i64 step = face.LineHeight();
    const char* line = text;
    for (i64 lineTop = y; lineTop - face.ReachAbove() < canvasBottom; lineTop += step) {
        const std::size_t count = std::strcspn(line, "\n");
        if (lineTop + step + face.ReachBelow() > canvasTop) {
            const unsigned char* begin = reinterpret_cast<const unsigned char*>(line);
            DrawOutlineRun(target, face, begin, begin + count, x, lineTop, alphas, c);
        }
        if (line[count] == '\0') {
            break;
        }
        line += count + 1;
    }
}

// The pixel width of a pen's end: its rounding, 0 below 0, INT_MAX above it.
int PenWidth(i64 pen) {
    const i64 w = PenPixels(pen);
    return w < 0 ? 0 : w > INT_MAX ? INT_MAX : static_cast<int>(w);
}

CTextSize MeasureOutline(CFontFace& face, const char* text) {
    int widest = 0;
    std::size_t lines = 1;
    if (text != nullptr) {
        for (const char* line = text;; ++lines) {
            const std::size_t count = std::strcspn(line, "\n");
            const unsigned char* begin = reinterpret_cast<const unsigned char*>(line);
            const i64 pen = WalkOutline(face, begin, begin + count, [](const CGlyphImage&, i64) {});
            widest = std::max(widest, PenWidth(pen));
            if (line[count] == '\0') {
                break;
            }
            line += count + 1;
        }
    }
    return {widest, CellsToPixels(lines, face.LineHeight())};
}

// The whole file at `path` in memory of its own, `size` bytes: read at once where its size is
// known, in growing steps where it is not.
bool ReadWholeFile(const char* path, std::unique_ptr<unsigned char[]>& bytes, std::size_t& size,
                   std::string& why) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        why = std::string("cannot open it: ") + std::strerror(errno);
        return false;
    }
    std::size_t capacity = 1 << 16;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long end = std::ftell(file);
        if (end > 0) {
            capacity = std::min(static_cast<std::size_t>(end), CFont::kMaxFontBytes) + 1;
        }
        std::rewind(file);
    }
    size = 0;
    bool tooLarge = false;
    bool noMemory = false;
    for (;;) {
        if (size == capacity) {
            if (size > CFont::kMaxFontBytes) {
                tooLarge = true;
                break;
            }
            const std::size_t more = std::min(capacity * 2, CFont::kMaxFontBytes + 1);
            std::unique_ptr<unsigned char[]> grown(new (std::nothrow) unsigned char[more]);
            if (grown == nullptr) {
                noMemory = true;
                break;
            }
            std::memcpy(grown.get(), bytes.get(), size);
            bytes = std::move(grown);
            capacity = more;
        } else if (bytes == nullptr) {
            bytes.reset(new (std::nothrow) unsigned char[capacity]);
            if (bytes == nullptr) {
                noMemory = true;
                break;
            }
        }
        const std::size_t got = std::fread(bytes.get() + size, 1, capacity - size, file);
        size += got;
        if (got == 0) {
            break;
        }
    }
    const bool readError = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (readError) {
        why = std::string("cannot read it: ") + std::strerror(error);
        return false;
    }
    if (tooLarge || size > CFont::kMaxFontBytes) {
        why = "larger than " + std::to_string(CFont::kMaxFontBytes) + " bytes";
        return false;
    }
    if (noMemory) {
        why = "out of memory for its bytes";
        return false;
    }
    return true;
}

}  // namespace

// The user's fonts --------------------------------------------------------------------------------

CFont::CFont() = default;

CFont::CFont(CFont&& other) noexcept
    : ascender(other.ascender),
      descender(other.descender),
      lineHeight(other.lineHeight),
      cellWidth(other.cellWidth),
      cellHeight(other.cellHeight),
      firstCode(other.firstCode),
      count(other.count),
      rows(std::move(other.rows)),
      pixelSize(other.pixelSize),
      face(std::move(other.face)) {
    other.Destroy();
}

CFont& CFont::operator=(CFont&& other) noexcept {
    if (this != &other) {
        ascender = other.ascender;
        descender = other.descender;
        lineHeight = other.lineHeight;
        cellWidth = other.cellWidth;
        cellHeight = other.cellHeight;
        firstCode = other.firstCode;
        count = other.count;
        rows = std::move(other.rows);
        pixelSize = other.pixelSize;
        face = std::move(other.face);
        other.Destroy();
    }
    return *this;
}

CFont::~CFont() = default;

bool CFont::Create(const CImage& sheet, int cellW, int cellH, int first, int codes, int columns,
                   std::string* reason) {
    const auto fail = [reason](const std::string& why) {
        if (reason != nullptr) {
            *reason = "glyph sheet: " + why;
        }
        return false;
    };
    const auto size = [](i64 w, i64 h) { return std::to_string(w) + " x " + std::to_string(h); };
    if (!sheet.HasPixels()) {
        return fail("the image has no pixels");
    }
    if (cellW < 1 || cellH < 1) {
        return fail("cells of " + size(cellW, cellH) + ": each side must be at least 1");
    }
    if (columns < 0) {
        return fail(std::to_string(columns) + " columns: must be 0 (as many as fit) or more");
    }
    if (first < 0 || first > 255 || codes < 1 || codes > 256 - first) {
        return fail("codes from " + std::to_string(first) + ", " + std::to_string(codes) +
                    " of them: need at least one, all within 0 to 255");
    }
    // Only the cells of the codes count: a grid of more columns than codes uses one row of them.
    const i64 usedColumns = std::min<i64>(columns, codes);
    if (columns > 0 && usedColumns * cellW > sheet.GetWidth()) {
        return fail("a row of " + std::to_string(usedColumns) + " cells " + std::to_string(cellW) +
                    " wide is wider than the image's " + std::to_string(sheet.GetWidth()) +
                    " pixels");
    }
    const i64 across = columns > 0 ? columns : sheet.GetWidth() / cellW;
    const i64 down = sheet.GetHeight() / cellH;
    if (across * down < codes) {
        return fail(size(sheet.GetWidth(), sheet.GetHeight()) + " pixels hold " +
                    size(across, down) + " cells of " + size(cellW, cellH) + ", not the " +
                    std::to_string(codes) + " the codes need");
    }
    // The glyphs fit in the sheet: their rows, and the placeholder's, take at most about a
    // quarter of its pixel memory, and a byte a row more.
    const i64 rowBytes = CFontReader::RowBytes(cellW);
    const std::size_t bytes = static_cast<std::size_t>((codes + 1) * cellH * rowBytes + 8);
    std::unique_ptr<Uint8[]> fresh(new (std::nothrow) Uint8[bytes]());
    if (fresh == nullptr) {
        return fail("out of memory for the glyphs of " + std::to_string(codes) + " cells of " +
                    size(cellW, cellH));
    }
    const auto set = [&fresh, rowBytes, cellH](i64 g, i64 r, i64 c) {
        fresh[static_cast<std::size_t>((g * cellH + r) * rowBytes + c / 8)] |=
            static_cast<Uint8>(1u << (c % 8));
    };
    for (i64 g = 0; g < codes; ++g) {
        const i64 cellX = g % across * cellW;
        const i64 cellY = g / across * cellH;
        for (i64 r = 0; r < cellH; ++r) {
            const CColor* const row =
                sheet.GetPixels() +
                static_cast<std::ptrdiff_t>((cellY + r) * sheet.GetWidth() + cellX);
            for (i64 c = 0; c < cellW; ++c) {
                if (row[c].a >= kInkAlpha) {
                    set(g, r, c);
                }
            }
        }
    }
    // The placeholder: the outline of columns 0..boxRight and rows 0..boxBottom.
    const i64 boxRight = std::max(cellW - 2, 0);
    const i64 boxBottom = std::max(cellH - 2, 0);
    for (i64 r = 0; r <= boxBottom; ++r) {
        for (i64 c = 0; c <= boxRight; ++c) {
            if (r == 0 || r == boxBottom || c == 0 || c == boxRight) {
                set(codes, r, c);
            }
        }
    }
    Destroy();
    rows = std::move(fresh);
    cellWidth = cellW;
    cellHeight = cellH;
    firstCode = first;
    count = codes;
    ascender = cellH;
    lineHeight = cellH;
    return true;
}

// The outline font in `fresh` (null: refused) taken on, as Load and LoadFromMemory do.
bool CFontReader::Adopt(CFont& font, std::unique_ptr<CFontFace> fresh, int pixels) {
    if (fresh == nullptr) {
        return false;
    }
    font.Destroy();
    font.face = std::move(fresh);
    font.pixelSize = pixels;
    font.ascender = font.face->Ascender();
    font.descender = font.face->Descender();
    font.lineHeight = font.face->LineHeight();
    return true;
}

bool CFont::Load(const char* path, int pixels, std::string* reason) {
    const auto fail = [reason](const std::string& why) {
        if (reason != nullptr) {
            *reason = why;
        }
        return false;
    };
    if (path == nullptr) {
        return fail("(null): no path given");
    }
    if (pixels < kMinPixelSize || pixels > kMaxPixelSize) {
        return fail(std::string(path) + ": a size of " + std::to_string(pixels) +
                    " pixels: must be " + std::to_string(kMinPixelSize) + " to " +
                    std::to_string(kMaxPixelSize));
    }
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t size = 0;
    std::string why;
    if (!ReadWholeFile(path, bytes, size, why)) {
        return fail(std::string(path) + ": " + why);
    }
    return CFontReader::Adopt(*this, CFontFace::Open(std::move(bytes), size, pixels, path, reason),
                              pixels);
}

bool CFont::LoadFromMemory(const void* data, std::size_t size, int pixels, std::string* reason) {
    const auto fail = [reason](const std::string& why) {
        if (reason != nullptr) {
            *reason = "font data: " + why;
        }
        return false;
    };
    if (data == nullptr && size != 0) {
        return fail("no data given");
    }
    if (size > kMaxFontBytes) {
        return fail("larger than " + std::to_string(kMaxFontBytes) + " bytes");
    }
    if (pixels < kMinPixelSize || pixels > kMaxPixelSize) {
        return fail("a size of " + std::to_string(pixels) + " pixels: must be " +
                    std::to_string(kMinPixelSize) + " to " + std::to_string(kMaxPixelSize));
    }
    std::unique_ptr<unsigned char[]> copy(new (std::nothrow) unsigned char[size + 1]);
    if (copy == nullptr) {
        return fail("out of memory for a copy of " + std::to_string(size) + " bytes");
    }
    if (size != 0) {
        std::memcpy(copy.get(), data, size);
    }
    return CFontReader::Adopt(
        *this, CFontFace::Open(std::move(copy), size, pixels, "font data", reason), pixels);
}

bool CFont::IsInked(unsigned char code, int x, int y) const {
    if (rows == nullptr || x < 0 || x >= cellWidth || y < 0 || y >= cellHeight) {
        return false;
    }
    const FontView font = CFontReader::Of(*this);
    const i64 byte = font.GlyphStart(code) + y * font.rowBytes + x / 8;
    return (rows[static_cast<std::size_t>(byte)] >> (x % 8) & 1u) != 0;
}

void CFont::Destroy() {
    rows.reset();
    face.reset();
    pixelSize = 0;
    ascender = 0;
    descender = 0;
    lineHeight = 0;
    cellWidth = 0;
    cellHeight = 0;
    firstCode = 0;
    count = 0;
}

// Queries ---------------------------------------------------------------------------------------

const Uint8* GetGlyph(unsigned char code) {
    return GlyphOf(code);
}

CTextSize MeasureText(const char* text) {
    return Measure(text, kGlyphWidth, kGlyphHeight);
}

CTextSize MeasureText(const char* text, int scale) {
    if (scale < 1) {
        return {0, 0};
    }
    return Measure(text, i64{kGlyphWidth} * scale, i64{kGlyphHeight} * scale);
}

CTextSize MeasureText(const CFont& font, const char* text, int scale) {
    if (!font.HasGlyphs() || scale < 1) {
        return {0, 0};
    }
    if (CFontFace* face = CFontReader::Face(font)) {
        return MeasureOutline(*face, text);
    }
    return Measure(text, i64{font.CellWidth()} * scale, i64{font.CellHeight()} * scale);
}

// Whether text in c is drawn through a mask: on a canvas in over mode, unless c is opaque.
bool ThroughMask(const CCanvas& target, CColor c) {
    return target.over && c.a != 255;
}

// Text of size `size` at (x, y) drawn through a mask. Returns true.
template <typename Draw>
bool DrawnOver(const CCanvas& target, int x, int y, CTextSize size, CColor c, const Draw& draw) {
    const COverBox box{x, y, std::int64_t{x} + size.width - 1, std::int64_t{y} + size.height - 1};
    ShapeOver(target, box, c, draw);
    return true;
}

// Operations ------------------------------------------------------------------------------------

void DrawString(const CCanvas& target, int x, int y, const char* text, CColor c) {
    if (text != nullptr && ThroughMask(target, c) &&
        DrawnOver(target, x, y, MeasureText(text), c,
                  [&](const CCanvas& mask, CColor mark) { DrawString(mask, x, y, text, mark); })) {
        return;
    }
    WithInk(target, c, [&](const auto& ink) { DrawBuiltin(target, x, y, text, ink); });
}

void DrawString(int x, int y, const char* text, CColor c) {
    DrawBuiltin(screen.Canvas(), x, y, text, CPlainInk{c});
}

void DrawString(const CCanvas& target, int x, int y, const char* text, CColor c, int scale) {
    if (text != nullptr && scale >= 1 && ThroughMask(target, c) &&
        DrawnOver(target, x, y, MeasureText(text, scale), c, [&](const CCanvas& mask, CColor mark) {
            DrawString(mask, x, y, text, mark, scale);
        })) {
        return;
    }
    if (scale == 1) {
        DrawString(target, x, y, text, c);
    } else {
        DrawInFont(target, kBuiltinView, scale, x, y, text, c);
    }
}

void DrawString(int x, int y, const char* text, CColor c, int scale) {
    DrawString(screen.Canvas(), x, y, text, c, scale);
}

void DrawString(const CCanvas& target, const CFont& font, int x, int y, const char* text, CColor c,
                int scale) {
    if (CFontFace* face = CFontReader::Face(font)) {
        if (scale >= 1) {
            DrawOutline(target, *face, x, y, text, c);
        }
        return;
    }
    if (text != nullptr && scale >= 1 && font.HasGlyphs() && ThroughMask(target, c) &&
        DrawnOver(target, x, y, MeasureText(font, text, scale), c,
                  [&](const CCanvas& mask, CColor mark) {
                      DrawString(mask, font, x, y, text, mark, scale);
                  })) {
        return;
    }
    if (font.HasGlyphs()) {
        DrawInFont(target, CFontReader::Of(font), scale, x, y, text, c);
    }
}

void DrawString(const CFont& font, int x, int y, const char* text, CColor c, int scale) {
    DrawString(screen.Canvas(), font, x, y, text, c, scale);
}

// Text in a box ---------------------------------------------------------------------------------

namespace {

// A font as the box's layout sees it: one unit (a byte of a fixed-width font, a code point of an
// outline one) at a time, the pen in 26.6.
class CBoxFont {
public:
    CBoxFont(const CFont* user) : font(user), face(user ? CFontReader::Face(*user) : nullptr) {
        if (face != nullptr) {
            cellStep = 0;
            lineStep = face->LineHeight();
        } else if (user != nullptr) {
            cellStep = i64{user->CellWidth()} * 64;
            lineStep = user->CellHeight();
        } else {
            cellStep = i64{kGlyphWidth} * 64;
            lineStep = kGlyphHeight;
        }
    }

    int LineHeight() const { return lineStep; }

    // The unit from p on: p advanced past it; returns the pen's move up to its origin (the
    // kerning) in `kern` and the move past it in `advance`.
    void Next(const unsigned char*& p, bool first, i64& kern, i64& advance) {
        if (face == nullptr) {
            ++p;
            kern = 0;
            advance = cellStep;
            return;
        }
        const unsigned index = face->GlyphIndex(DecodeUtf8(p));
        kern = first ? 0 : Step(face->Kerning(previous, index));
        advance = Step(face->Glyph(index).advance);
        previous = index;
    }

    // Draws [p, end) of one line, its box's top-left at (x, y) of `target`.
    void Draw(const CCanvas& target, const unsigned char* p, const unsigned char* end, int x, int y,
              CColor c) const {
        if (face != nullptr) {
            if (c.a != 0) {
                DrawOutlineRun(target, *face, p, end, x, y, CoverageAlphas(c.a), c);
            }
            return;
        }
        const std::string line(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p));
        if (font != nullptr) {
            DrawString(target, *font, x, y, line.c_str(), c);
        } else {
            DrawString(target, x, y, line.c_str(), c);
        }
    }

private:
    const CFont* font;
    CFontFace* face;
    i64 cellStep = 0;
    int lineStep = 0;
    unsigned previous = 0;
};

// One line of a box: its units [begin, end), where the next line starts, its width in pixels.
struct BoxLine {
    const unsigned char* end;
    const unsigned char* next;
    i64 pen;
};

// The line that starts at `begin`, for a box `width` pixels wide.
BoxLine NextBoxLine(CBoxFont& font, const unsigned char* begin, i64 width) {
    const unsigned char* p = begin;
    i64 pen = 0;
    bool sawText = false;                      // a unit other than a space on the line
    bool inSpaces = false;                     // p follows a space
    const unsigned char* breakEnd = nullptr;   // the last run of spaces after text: its start,
    const unsigned char* breakNext = nullptr;  // the unit after it,
    i64 breakPen = 0;                          // and the pen where it starts
    for (;;) {
        if (*p == '\0') {
            return {p, p, pen};
        }
        if (*p == '\n') {
            return {p, p + 1, pen};
        }
        const unsigned char* const unit = p;
        i64 kern = 0;
        i64 advance = 0;
        font.Next(p, unit == begin, kern, advance);
        if (*unit == ' ') {
            if (sawText && !inSpaces) {
                breakEnd = unit;
                breakPen = pen;
            }
            inSpaces = true;
            pen += kern + advance;
            continue;  // spaces never break a line themselves
        }
        if (inSpaces && breakEnd != nullptr) {
            breakNext = unit;
        }
        inSpaces = false;
        const i64 after = pen + kern + advance;
        if (PenPixels(after) > width) {
            if (breakNext != nullptr) {
                return {breakEnd, breakNext, breakPen};
            }
            if (unit != begin) {
                return {unit, unit, pen};  // the word broken before this unit
            }
            return {p, p, after};  // a unit wider than the box, alone
        }
        sawText = true;
        pen = after;
    }
}

std::size_t DrawBox(const CCanvas& target, const CFont* font, int x, int y, int w, int h,
                    const char* text, CColor c, CTextAlign align) {
    if (text == nullptr || w < 1 || h < 1 || (font != nullptr && !font->HasGlyphs())) {
        return 0;
    }
    CBoxFont layout(font);
    const i64 lineHeight = layout.LineHeight();
    const CCanvas box = target.Sub(x, y, w, h);
    const unsigned char* const start = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* p = start;
    for (i64 top = 0; *p != '\0' && top + lineHeight <= h; top += lineHeight) {
        const BoxLine line = NextBoxLine(layout, p, w);
        const i64 width = PenPixels(line.pen);
        const i64 left = align == CTextAlign::kLeft     ? 0
                         : align == CTextAlign::kCenter ? FloorDiv(w - width, 2)
                                                        : w - width;
        if (!box.IsEmpty()) {
            layout.Draw(box, p, line.end, static_cast<int>(std::max<i64>(left, INT_MIN)),
                        static_cast<int>(top), c);
        }
        p = line.next;
    }
    return static_cast<std::size_t>(p - start);
}

}  // namespace

std::size_t DrawTextBox(const CCanvas& target, const CFont& font, int x, int y, int w, int h,
                        const char* text, CColor c, CTextAlign align) {
    return DrawBox(target, &font, x, y, w, h, text, c, align);
}

std::size_t DrawTextBox(const CFont& font, int x, int y, int w, int h, const char* text, CColor c,
                        CTextAlign align) {
    return DrawBox(screen.Canvas(), &font, x, y, w, h, text, c, align);
}

std::size_t DrawTextBox(const CCanvas& target, int x, int y, int w, int h, const char* text,
                        CColor c, CTextAlign align) {
    return DrawBox(target, nullptr, x, y, w, h, text, c, align);
}

std::size_t DrawTextBox(int x, int y, int w, int h, const char* text, CColor c, CTextAlign align) {
    return DrawBox(screen.Canvas(), nullptr, x, y, w, h, text, c, align);
}
// Formatted text ---------------------------------------------------------------------------------

namespace {

// The text std::vsnprintf makes of a format: in a buffer of its own when short, else in memory
// of its own; null (the empty text) when the format fails or the memory cannot be had.
class CFormatted {
public:
    CFormatted(const char* format, std::va_list args) {
        std::va_list again;
        va_copy(again, args);
        const int length = std::vsnprintf(small, sizeof small, format, args);
        if (length >= 0 && static_cast<std::size_t>(length) < sizeof small) {
            text = small;
        } else if (length >= 0) {
            const std::size_t size = static_cast<std::size_t>(length) + 1;
            large.reset(new (std::nothrow) char[size]);
            if (large != nullptr && std::vsnprintf(large.get(), size, format, again) == length) {
                text = large.get();
            }
        }
        va_end(again);
    }
    const char* Text() const { return text; }

private:
    char small[256];
    std::unique_ptr<char[]> large;
    const char* text = nullptr;
};

}  // namespace

// Each form formats its own arguments, then draws or measures as its DrawString or MeasureText.
#define QUORVEL_FORMATTED(format, use)        \
    std::va_list args;                        \
    va_start(args, format);                   \
    const CFormatted formatted(format, args); \
    va_end(args);                             \
    use

void DrawFormat(const CCanvas& target, int x, int y, CColor c, const char* format, ...) {
    QUORVEL_FORMATTED(format, DrawString(target, x, y, formatted.Text(), c));
}

void DrawFormat(int x, int y, CColor c, const char* format, ...) {
    QUORVEL_FORMATTED(format, DrawString(x, y, formatted.Text(), c));
}

void DrawFormat(const CCanvas& target, int x, int y, CColor c, int scale, const char* format, ...) {
    QUORVEL_FORMATTED(format, DrawString(target, x, y, formatted.Text(), c, scale));
}

void DrawFormat(int x, int y, CColor c, int scale, const char* format, ...) {
    QUORVEL_FORMATTED(format, DrawString(x, y, formatted.Text(), c, scale));
}

void DrawFormat(const CCanvas& target, const CFont& font, int x, int y, CColor c,
                const char* format, ...) {
    QUORVEL_FORMATTED(format, DrawString(target, font, x, y, formatted.Text(), c));
}

void DrawFormat(const CFont& font, int x, int y, CColor c, const char* format, ...) {
    QUORVEL_FORMATTED(format, DrawString(font, x, y, formatted.Text(), c));
}

void DrawFormat(const CCanvas& target, const CFont& font, int x, int y, CColor c, int scale,
                const char* format, ...) {
    QUORVEL_FORMATTED(format, DrawString(target, font, x, y, formatted.Text(), c, scale));
}

void DrawFormat(const CFont& font, int x, int y, CColor c, int scale, const char* format, ...) {
    QUORVEL_FORMATTED(format, DrawString(font, x, y, formatted.Text(), c, scale));
}

CTextSize MeasureFormat(const char* format, ...) {
    QUORVEL_FORMATTED(format, return MeasureText(formatted.Text()));
}

CTextSize MeasureFormat(const CFont& font, int scale, const char* format, ...) {
    QUORVEL_FORMATTED(format, return MeasureText(font, formatted.Text(), scale));
}

#undef QUORVEL_FORMATTED
