#include "coverage.h"

#include <algorithm>  // Required for: std::max(), std::min(), std::swap()
#include <cstddef>    // Required for: std::size_t, std::ptrdiff_t
#include <cstdint>    // Required for: std::uint64_t, the touched cells' bits
#include <memory>     // Required for: std::unique_ptr
#include <new>        // Required for: std::nothrow

#if defined(_MSC_VER)
#include <intrin.h>  // Required for: _BitScanForward64()
#endif

#include "blend.h"  // Required for: BlendSpan(), OverSpan(), PutOver()
#include "wide.h"   // Required for: CInt128, the clipping of far-off segments

// The cells. Segments are clipped to the band and moved into its own coordinates, in units of
// 1/4096 pixel (kUnit per pixel: the grid's 1/256 times 16, so that the points where a segment
// crosses a pixel's edge are found to 1/8192 pixel). A piece of segment inside one pixel's square,
// from (xa, ya) to (xb, yb) relative to the square's top-left, adds to the integral of the winding
// number over that square and every square to its right in the row; written as the differences
// from one cell to the next, in units of 1/(2 kUnit^2) pixel area:
//
//     cell[X]     += dir * (yb - ya) * (2 kUnit - xa - xb)
//     cell[X + 1] += dir * (yb - ya) * (xa + xb)
//
// with dir +1 for a segment going down and -1 for one going up. The running sum of a row's cells
// is then the integral over each of its pixels. The pieces of one segment share their ends, so a
// row's pieces of a segment add up to exactly its height in the row, and a pixel wholly inside
// sums to exactly one pixel area.
//
// Clipping: a part of a segment above or below the band, or right of the region, adds nothing to
// the region's cells and is dropped; a part left of the region adds to every cell of its rows as
// a vertical segment on the region's left edge would, and becomes one.

namespace {

using i64 = std::int64_t;

constexpr i64 kUnit = 4096;               // cell units per pixel
constexpr int kUnitShift = 12;            // log2(kUnit)
constexpr i64 kFromFixed = kUnit / 256;   // cell units per grid unit
constexpr i64 kFull = 2 * kUnit * kUnit;  // one pixel area, as the cells count it
constexpr std::size_t kCells = 1 << 16;   // the cells of a band, unless one row needs more

// round(n / d) for d > 0, half-way cases up.
i64 RoundDiv(CInt128 n, i64 d) {
    return FloorDiv(n + n + d, 2 * d).ToInt64();
}

// floor(n / d) for d > 0, by a 32-bit division where both fit one (as they do for every
// piece of a row but the widest regions').
i64 FloorDivNarrow(i64 n, i64 d) {
    if (static_cast<std::uint64_t>(n) <= 0xFFFFFFFFu &&
        static_cast<std::uint64_t>(d) <= 0xFFFFFFFFu) {
        return static_cast<i64>(static_cast<std::uint32_t>(n) / static_cast<std::uint32_t>(d));
    }
    return FloorDiv(n, d);
}

// The values floor(n / d), floor((n + inc) / d), floor((n + 2 inc) / d), ... in turn, for d > 0,
// by a quotient and a remainder stepped without dividing again.
class CSteps {
public:
    CSteps(i64 n, i64 inc, i64 d) : d_(d) {
        q_ = FloorDivNarrow(n, d);
        r_ = n - q_ * d;
        dq_ = FloorDivNarrow(inc, d);
        dr_ = inc - dq_ * d;
    }
    i64 Next() {
        const i64 value = q_;
        q_ += dq_;
        r_ += dr_;
        if (r_ >= d_) {
            ++q_;
            r_ -= d_;
        }
        return value;
    }

private:
    i64 q_, r_, dq_, dr_, d_;
};

// The index of the lowest set bit of a word that is not zero.
int LowestBit(std::uint64_t word) {
#if defined(_MSC_VER)
    unsigned long index;
    _BitScanForward64(&index, word);
    return static_cast<int>(index);
#else
    return __builtin_ctzll(word);
#endif
}

// The memory of the bands, kept from call to call: all cells zero between calls.
struct CBandMemory {
    std::unique_ptr<i64[]> cells;
    std::unique_ptr<std::uint64_t[]> touched;  // a bit for each cell added to, all zero between
    std::unique_ptr<int[]> spans;              // each band row's first and last touched cell
    std::size_t cellCount = 0, wordCount = 0;
    int rowCount = 0;

    bool Reserve(std::size_t wantCells, std::size_t wantWords, int wantRows) {
        if (wantWords > wordCount) {
            std::unique_ptr<std::uint64_t[]> fresh(new (std::nothrow) std::uint64_t[wantWords]());
            if (!fresh) {
                return false;
            }
            touched = std::move(fresh);
            wordCount = wantWords;
        }
        if (wantCells > cellCount) {
            std::unique_ptr<i64[]> fresh(new (std::nothrow) i64[wantCells]());
            if (!fresh) {
                return false;
            }
            cells = std::move(fresh);
            cellCount = wantCells;
        }
        if (wantRows > rowCount) {
            std::unique_ptr<int[]> fresh(new (std::nothrow) int[2 * std::size_t(wantRows)]);
            if (!fresh) {
                return false;
            }
            spans = std::move(fresh);
            rowCount = wantRows;
        }
        return true;
    }
};

thread_local CBandMemory bandMemory;

class CBand final : public CEdgeSink {
public:
    CBand(i64* cells, std::uint64_t* touched, int* spans, int width, int rows)
        : cells_(cells),
          touched_(touched),
          spans_(spans),
          width_(width),
          rows_(rows),
          stride_(std::size_t(width) + 2),
          words_((std::size_t(width) + 2 + 63) / 64),
          widthFixed_(i64{width} * 256),
          heightFixed_(i64{rows} * 256) {
        for (int r = 0; r < rows; ++r) {
            spans_[2 * r] = width + 2;
            spans_[2 * r + 1] = -1;
        }
    }

    // The band's top-left in view coordinates of 1/256 pixel, and whether the canvas it is
    // swept into is in over mode.
    void Place(i64 left, i64 top, bool over) {
        left_ = left;
        top_ = top;
        over_ = over;
    }

    void Line(i64 x0, i64 y0, i64 x1, i64 y1) override {
        x0 -= left_;
        x1 -= left_;
        y0 -= top_;
        y1 -= top_;
        if (y0 == y1 || (y0 <= 0 && y1 <= 0) || (y0 >= heightFixed_ && y1 >= heightFixed_) ||
            (x0 >= widthFixed_ && x1 >= widthFixed_)) {
            return;
        }
        if (x0 >= 0 && x1 >= 0 && x0 <= widthFixed_ && x1 <= widthFixed_ && y0 >= 0 && y1 >= 0 &&
            y0 <= heightFixed_ && y1 <= heightFixed_) {
            Walk(x0 * kFromFixed, y0 * kFromFixed, x1 * kFromFixed, y1 * kFromFixed);
            return;
        }
        // The part inside the band's rows, its ends' x in cell units, exactly rounded.
        const i64 dy = y1 - y0;
        auto xAt = [&](i64 y) {
            if (y == y0) {
                return x0 * kFromFixed;
            }
            if (y == y1) {
                return x1 * kFromFixed;
            }
            const CInt128 n = CInt128::Product(x0 * kFromFixed, dy) +
                              CInt128::Product((x1 - x0) * kFromFixed, y - y0);
            return dy > 0 ? RoundDiv(n, dy) : RoundDiv(-n, -dy);
        };
        const i64 ya = std::min(std::max(y0, i64{0}), heightFixed_);
        const i64 yb = std::min(std::max(y1, i64{0}), heightFixed_);
        ClipColumns(xAt(ya), ya * kFromFixed, xAt(yb), yb * kFromFixed);
    }

    // Blends the band's coverage into the rows from `row` on, one band row each, `pitch` pixels
    // apart, and leaves every cell zero again.
    void Sweep(CColor* row, std::ptrdiff_t pitch, CFillRule rule, CColor c) {
        if (over_) {
            rule == CFillRule::kEvenOdd ? SweepRows<true, true>(row, pitch, c)
                                        : SweepRows<true, false>(row, pitch, c);
        } else {
            rule == CFillRule::kEvenOdd ? SweepRows<false, true>(row, pitch, c)
                                        : SweepRows<false, false>(row, pitch, c);
        }
    }

private:
    // Sweep for one mode and rule, decided once per band rather than once per run.
    template <bool kOver, bool kEvenOdd>
    void SweepRows(CColor* row, std::ptrdiff_t pitch, CColor c) {
        for (int r = 0; r < rows_; ++r, row += (r < rows_ ? pitch : 0)) {
            const int first = spans_[2 * r];
            const int last = spans_[2 * r + 1];
            if (first > last) {
                continue;
            }
            i64* const cells = cells_ + std::size_t(r) * stride_;
            std::uint64_t* const bits = touched_ + std::size_t(r) * words_;
            // Each touched cell starts a run of pixels whose sum holds until the next one.
            i64 sum = 0;
            int from = first;
            for (int w = first >> 6; w <= last >> 6; ++w) {
                std::uint64_t word = bits[w];
                bits[w] = 0;
                while (word != 0) {
                    const int X = w * 64 + LowestBit(word);
                    word &= word - 1;
                    if (X < width_) {
                        Emit<kOver>(row + from, X - from, Coverage<kEvenOdd>(sum), c);
                        sum += cells[X];
                        from = X;
                    }
                    cells[X] = 0;
                }
            }
            Emit<kOver>(row + from, width_ - from, Coverage<kEvenOdd>(sum), c);
        }
    }

    // n pixels from p with coverage k, blended once.
    template <bool kOver>
    static void Emit(CColor* p, int n, int k, CColor c) {
        if (k == 0) {
            return;
        }
        CColor s = c;
        s.a = static_cast<Uint8>((c.a * k + 127) / 255);
        if (kOver) {
            if (n == 1) {  // an edge's pixel: without the span's set-up
                p->argb = OverPacked(s.argb, p->argb);
            } else {
                OverSpan(p, n, s);
            }
        } else if (n < 4) {  // an edge's few pixels: without the span's set-up
            for (int i = 0; i < n; ++i) {
                PutOver(p + i, s.argb);
            }
        } else {
            BlendSpan(p, n, s);
        }
    }

    // The 8-bit coverage of a pixel whose integral is `sum`.
    template <bool kEvenOdd>
    static int Coverage(i64 sum) {
        i64 a = sum < 0 ? -sum : sum;
        if (kEvenOdd) {
            a &= 2 * kFull - 1;
            if (a > kFull) {
                a = 2 * kFull - a;
            }
        } else if (a >= kFull) {
            return 255;
        }
        return static_cast<int>((a * 255 + kFull / 2) / kFull);
    }

    // The segment (ax, ay)-(bx, by) in cell units, inside the band's rows, clipped to the
    // region's columns [0, widthUnits].
    void ClipColumns(i64 ax, i64 ay, i64 bx, i64 by) {
        const i64 right = widthFixed_ * kFromFixed;
        if (ay == by || (ax >= right && bx >= right)) {
            return;
        }
        if (ax >= 0 && bx >= 0 && ax <= right && bx <= right) {
            Walk(ax, ay, bx, by);
            return;
        }
        // y where the segment crosses x = X, exactly rounded; ax != bx there.
        auto yAt = [&](i64 X) {
            const CInt128 n = CInt128::Product(ay, bx - ax) + CInt128::Product(X - ax, by - ay);
            return bx > ax ? RoundDiv(n, bx - ax) : RoundDiv(-n, ax - bx);
        };
        // The crossings in the segment's order, then its pieces between them.
        i64 xs[4] = {ax, 0, 0, bx};
        i64 ys[4] = {ay, 0, 0, by};
        int n = 1;
        const bool crossesLeft = (ax < 0) != (bx < 0);
        const bool crossesRight = (ax > right) != (bx > right);
        const i64 firstX = ax < bx ? 0 : right;
        const i64 secondX = ax < bx ? right : 0;
        if (firstX == 0 ? crossesLeft : crossesRight) {
            xs[n] = firstX;
            ys[n++] = yAt(firstX);
        }
        if (secondX == 0 ? crossesLeft : crossesRight) {
            xs[n] = secondX;
            ys[n++] = yAt(secondX);
        }
        xs[n] = bx;
        ys[n++] = by;
        for (int i = 0; i + 1 < n; ++i) {
            const i64 px = xs[i], qx = xs[i + 1];
            if (px <= 0 && qx <= 0) {
                Walk(0, ys[i], 0, ys[i + 1]);
            } else if (px < right || qx < right) {
                Walk(px, ys[i], qx, ys[i + 1]);
            }
        }
    }

    // A segment in cell units inside [0, widthUnits] x [0, rows * kUnit].
    void Walk(i64 ax, i64 ay, i64 bx, i64 by) {
        if (ay == by) {
            return;
        }
        i64 dir = 1;
        if (ay > by) {
            std::swap(ax, bx);
            std::swap(ay, by);
            dir = -1;
        }
        const int firstRow = static_cast<int>(ay >> kUnitShift);
        const int lastRow = static_cast<int>((by - 1) >> kUnitShift);
        if (firstRow == lastRow) {
            Row(firstRow, ax, ay & (kUnit - 1), bx, by - (i64{firstRow} << kUnitShift), dir);
            return;
        }
        // x at each row boundary y, ax + round(dx (y - ay) / dy), stepped row by row: the
        // numerator 2 dx (y - ay) + dy over 2 dy grows by 2 dx kUnit a row.
        const i64 dx = bx - ax;
        const i64 dy = by - ay;
        const i64 rowTop = i64{firstRow} << kUnitShift;
        CSteps xs(2 * dx * (rowTop + kUnit - ay) + dy, 2 * dx * kUnit, 2 * dy);
        i64 x = ax;
        i64 y = ay;
        for (int r = firstRow; r <= lastRow; ++r) {
            const i64 top = i64{r} << kUnitShift;
            const i64 yNext = r == lastRow ? by : top + kUnit;
            const i64 xNext = r == lastRow ? bx : ax + xs.Next();
            Row(r, x, y - top, xNext, yNext - top, dir);
            x = xNext;
            y = yNext;
        }
    }

    // A piece within one band row r: from (xa, ya) to (xb, yb), ya < yb within [0, kUnit], x in
    // cell units from the region's left.
    void Row(int r, i64 xa, i64 ya, i64 xb, i64 yb, i64 dir) {
        i64* const cells = cells_ + std::size_t(r) * stride_;
        std::uint64_t* const bits = touched_ + std::size_t(r) * words_;
        int& first = spans_[2 * r];
        int& last = spans_[2 * r + 1];
        if (xa == xb) {
            const i64 X = xa >> kUnitShift;
            const i64 f = 2 * (xa - (X << kUnitShift));
            Piece(cells, bits, first, last, static_cast<int>(X), dir * (yb - ya), f);
            return;
        }
        const i64 step = xb > xa ? 1 : -1;
        i64 X = step > 0 ? xa >> kUnitShift : (xa - 1) >> kUnitShift;
        const i64 lastX = step > 0 ? (xb - 1) >> kUnitShift : xb >> kUnitShift;
        i64 x = xa;
        i64 y = ya;
        // y at each column boundary, ya + round(|edge - xa| dy / |dx|), stepped cell by cell.
        const i64 adx = xb > xa ? xb - xa : xa - xb;
        const i64 dy = yb - ya;
        const i64 firstEdge = step > 0 ? (X + 1) << kUnitShift : X << kUnitShift;
        const i64 reach = step > 0 ? firstEdge - xa : xa - firstEdge;
        if (X + step == lastX) {  // one boundary crossed: one division
            // Less than two pixels across and one down: the numerator below 2^26, positive, and
            // the divisor below 2^15, so the quotient is a 32-bit division's.
            const i64 yEdge =
                ya + static_cast<i64>(static_cast<std::uint32_t>(2 * reach * dy + adx) /
                                      static_cast<std::uint32_t>(2 * adx));
            const i64 base = X << kUnitShift;
            Piece(cells, bits, first, last, static_cast<int>(X), dir * (yEdge - ya),
                  (xa - base) + (firstEdge - base));
            const i64 next = lastX << kUnitShift;
            Piece(cells, bits, first, last, static_cast<int>(lastX), dir * (yb - yEdge),
                  (firstEdge - next) + (xb - next));
            return;
        }
        CSteps ys(2 * reach * dy + adx, 2 * kUnit * dy, 2 * adx);
        // The cells from X to lastX, and the one after them, are all touched: marked once.
        const int low = static_cast<int>(std::min(X, lastX));
        const int high = static_cast<int>(std::max(X, lastX)) + 1;
        i64 edge = firstEdge;
        while (X != lastX) {
            const i64 yEdge = ya + ys.Next();
            const i64 base = X << kUnitShift;
            const i64 h = dir * (yEdge - y), f = (x - base) + (edge - base);
            cells[X] += h * (2 * kUnit - f);
            cells[X + 1] += h * f;
            x = edge;
            y = yEdge;
            X += step;
            edge += step * kUnit;
        }
        const i64 base = X << kUnitShift;
        const i64 h = dir * (yb - y), f = (x - base) + (xb - base);
        cells[X] += h * (2 * kUnit - f);
        cells[X + 1] += h * f;
        Mark(bits, first, last, low, high);
    }

    // Marks the cells from low to high as touched.
    static void Mark(std::uint64_t* bits, int& first, int& last, int low, int high) {
        const int lowWord = low >> 6, highWord = high >> 6;
        const std::uint64_t lowMask = ~std::uint64_t{0} << (low & 63);
        const std::uint64_t highMask = ~std::uint64_t{0} >> (63 - (high & 63));
        if (lowWord == highWord) {
            bits[lowWord] |= lowMask & highMask;
        } else {
            bits[lowWord] |= lowMask;
            for (int w = lowWord + 1; w < highWord; ++w) {
                bits[w] = ~std::uint64_t{0};
            }
            bits[highWord] |= highMask;
        }
        first = std::min(first, low);
        last = std::max(last, high);
    }

    // One piece in cell X: its signed height h and the sum f of its ends' offsets in the cell.
    static void Piece(i64* cells, std::uint64_t* bits, int& first, int& last, int X, i64 h, i64 f) {
        cells[X] += h * (2 * kUnit - f);
        cells[X + 1] += h * f;
        bits[X >> 6] |= std::uint64_t{1} << (X & 63);
        bits[(X + 1) >> 6] |= std::uint64_t{1} << ((X + 1) & 63);
        first = std::min(first, X);
        last = std::max(last, X + 1);
    }

    i64* cells_;
    std::uint64_t* touched_;
    int* spans_;
    int width_, rows_;
    std::size_t stride_, words_;
    i64 widthFixed_, heightFixed_;
    i64 left_ = 0, top_ = 0;
    bool over_ = false;
};

// floor(v / 256) and ceil(v / 256).
i64 FloorPixel(i64 v) {
    return v >> 8;
}
i64 CeilPixel(i64 v) {
    return -((-v) >> 8);
}

}  // namespace

void FillCoverage(const CCanvas& target, const CFixedBox& box, CFillRule rule, CColor c,
                  const CEdgeSource& source) {
    if (target.IsEmpty() || c.a == 0 || box.x0 > box.x1 || box.y0 > box.y1) {
        return;
    }
    // The region: the box's pixels within the visible part, in view coordinates.
    const i64 left = std::max<i64>(FloorPixel(box.x0), target.originX);
    const i64 right = std::min<i64>(CeilPixel(box.x1), i64{target.originX} + target.width);
    const i64 top = std::max<i64>(FloorPixel(box.y0), target.originY);
    const i64 bottom = std::min<i64>(CeilPixel(box.y1), i64{target.originY} + target.height);
    if (left >= right || top >= bottom) {
        return;
    }
    const int width = static_cast<int>(right - left);
    const std::size_t stride = std::size_t(width) + 2;
    const i64 regionRows = bottom - top;
    const int bandRows =
        static_cast<int>(std::min<i64>(regionRows, std::max<std::size_t>(1, kCells / stride)));
    const std::size_t words = (stride + 63) / 64;
    if (!bandMemory.Reserve(stride * std::size_t(bandRows), words * std::size_t(bandRows),
                            bandRows)) {
        return;
    }
    CColor* const origin =
        target.pixels + (top - target.originY) * target.pitch + (left - target.originX);
    for (i64 bandTop = top; bandTop < bottom; bandTop += bandRows) {
        const int rows = static_cast<int>(std::min<i64>(bandRows, bottom - bandTop));
        CBand band(bandMemory.cells.get(), bandMemory.touched.get(), bandMemory.spans.get(), width,
                   rows);
        band.Place(left * 256, bandTop * 256, target.over);
        source.Emit(band);
        band.Sweep(origin + (bandTop - top) * target.pitch, target.pitch, rule, c);
    }
}
