#include "line_rows.h"

#include <algorithm>  // Required for: std::max(), std::min(), std::sort()

namespace lines {

CLineRows::CLineRows(i64 x1_, i64 y1, i64 x2, i64 y2, i64 left, i64 top, i64 right, i64 bottom) {
    const i64 dx = x2 - x1_;
    const i64 dy = y2 - y1;
    if (dx == 0 && dy == 0) {
        return;  // no pixel
    }
    if (dx == 0 || dy == 0) {  // a column or a row: its span cut to the visible part
        const i64 xFrom = std::max(std::min(x1_, x2), left);
        const i64 xTo = std::min(std::max(x1_, x2), right);
        const i64 yFrom = std::max(std::min(y1, y2), top);
        const i64 yTo = std::min(std::max(y1, y2), bottom);
        if (xFrom <= xTo && yFrom <= yTo) {
            fixedFrom = xFrom;
            fixedTo = xTo;
            y = yFrom;
            lastY = yTo;
        }
        return;
    }
    x1 = x1_;
    sx = dx > 0 ? 1 : -1;
    const i64 sy = dy > 0 ? 1 : -1;
    const i64 ax = dx * sx;
    const i64 ay = dy * sy;
    if (ay > ax) {  // steep: step i is on row y1 + sy * i
        const i64 a = ay, b = ax;
        i64 first = 0, last = 0;
        if (!VisibleSteps({y1, sy, top, bottom}, {x1, sx, left, right}, a, b, first, last)) {
            return;
        }
        // From the top row down: step first onward when the line runs down, last backward when
        // it runs up; k's numerator 2b*i + a moves by 2b or -2b a row.
        const i64 i = sy > 0 ? first : last;
        kind = kSteep;
        bound = Stepped::Of(CInt128::Product(2 * b, i) + a, 2 * a, sy * 2 * b);
        y = y1 + sy * i;
        lastY = y + (last - first);
        return;
    }
    // Shallow (exact diagonals included): row y1 + sy * k holds the steps L(k) .. L(k + 1) - 1.
    const i64 a = ax, b = ay;
    i64 kLo = 0, kHi = 0;
    InsideRange(x1, sx, left, right, stepFrom, stepTo);
    InsideRange(y1, sy, top, bottom, kLo, kHi);
    stepFrom = std::max<i64>(stepFrom, 0);
    stepTo = std::min(stepTo, a);
    if (stepFrom > stepTo) {
        return;
    }
    // The rows the visible steps reach, and those inside the rows of the canvas.
    auto moves = [a, b](i64 i) {
        return FloorDiv(CInt128::Product(2 * b, i) + a, 2 * a).ToInt64();
    };
    kLo = std::max({kLo, i64{0}, moves(stepFrom)});
    kHi = std::min({kHi, b, moves(stepTo)});
    if (kLo > kHi) {
        return;
    }
    // L(k) = floor((2a*k - a + 2b - 1) / 2b). From the top row down: k from kLo up when the
    // line runs down, from kHi down when it runs up, the boundary on the far side walked.
    auto numerator = [a, b](i64 k) { return CInt128::Product(2 * a, k) - a + (2 * b - 1); };
    const i64 k = sy > 0 ? kLo : kHi;
    kind = kShallow;
    near = FloorDiv(numerator(sy > 0 ? k : k + 1), 2 * b).ToInt64();
    bound = Stepped::Of(numerator(sy > 0 ? k + 1 : k), 2 * b, sy * 2 * a);
    y = y1 + sy * k;
    lastY = y + (kHi - kLo);
}

namespace detail {

void SortManyRuns(Run* r, int count) {
    std::sort(r, r + count, [](const Run& u, const Run& v) { return u.from < v.from; });
}

void SortManyLatestFirst(CLineRows** lines, int count) {
    std::sort(lines, lines + count,
              [](const CLineRows* u, const CLineRows* v) { return u->Row() > v->Row(); });
}

}  // namespace detail

}  // namespace lines
