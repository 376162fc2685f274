// A line's visible pixels row by row, exactly DrawLine's: for outlines that must set the union of
// several lines once (a blended triangle's, whose lines meet and may overlap), taken a row at a
// time from all of them. Internal to the framework; its test draws every kind of line both ways.
#pragma once

#include <algorithm>  // Required for: std::max(), std::min(), a run's ends
#include <cstdint>    // Required for: std::int64_t

#include "wide.h"  // Required for: CInt128, FloorDiv(), the exact first rows

namespace lines {

using i64 = std::int64_t;

// floor(n / d) as a quotient and a remainder 0 <= r < d, stepped as n moves by a fixed amount
// from row to row: the quotient by dq, the remainder by dr, 0 <= dr < d, with at most one carry.
struct Stepped {
    i64 q = 0, r = 0, dq = 0, dr = 0, d = 1;

    // floor(n / d) for the first row, and the move of n per row.
    static Stepped Of(CInt128 n, i64 d, i64 move) {
        Stepped s;
        s.d = d;
        s.q = FloorDiv(n, d).ToInt64();
        s.r = (n - CInt128::Product(s.q, d)).ToInt64();
        s.dq = FloorDiv(move, d);
        s.dr = move - s.dq * d;
        return s;
    }
    // The next row's quotient and remainder. The remainder wraps by a mask, not a branch, which
    // would mispredict on every irregular slope.
    void Advance() {
        q += dq;
        r += dr;
        const i64 carry = -static_cast<i64>(r >= d);  // all ones or zero, not a branch
        q -= carry;
        r -= d & carry;
    }
};

// One run of a row, in the canvas's coordinates.
struct Run {
    i64 from, to;
};

// The visible pixels of one line, DrawLine(x1, y1, x2, y2), row by row from the top: on each of
// the rows y..lastY the run of columns it has there, within [left, right] x [top, bottom].
//
// The line is walked along its major axis, step i from 0 to a, and has moved k(i) =
// floor((2b*i + a) / 2a) times on its minor axis by step i (see VisibleSteps in wide.h). A steep
// line has one pixel a row, the column moving with k; a shallow one has on the row of k the steps
// from L(k) = ceil((2a*k - a) / 2b) to L(k + 1) - 1, the boundaries moving by 2a / 2b a row.
class CLineRows {
public:
    CLineRows(i64 x1, i64 y1, i64 x2, i64 y2, i64 left, i64 top, i64 right, i64 bottom);
    CLineRows() = default;  // no rows

    // Whether rows remain, and the next of them.
    bool Done() const { return y > lastY; }
    i64 Row() const { return y; }
    i64 LastRow() const { return lastY; }

    // The run of the next row; then the row after it.
    Run Next() {
        ++y;
        if (kind == kSteep) {
            const i64 x = x1 + sx * bound.q;
            bound.Advance();
            return {x, x};
        }
        if (kind == kShallow) {
            // The row's steps lie between the boundary walked last and the next one.
            const i64 far = bound.q;
            const i64 first = std::max(std::min(near, far), stepFrom);
            const i64 last = std::min(std::max(near, far) - 1, stepTo);
            near = far;
            bound.Advance();
            return sx > 0 ? Run{x1 + first, x1 + last} : Run{x1 - last, x1 - first};
        }
        return {fixedFrom, fixedTo};
    }

private:
    enum Kind { kFixed, kSteep, kShallow };
    Kind kind = kFixed;
    i64 y = 1, lastY = 0;            // the rows still to give; none at first
    i64 fixedFrom = 0, fixedTo = 0;  // kFixed: a row or a column, the same run on every row
    i64 x1 = 0, sx = 1;              // the start's column and the direction of x
    Stepped bound;                 // kSteep: k on this row; kShallow: the boundary on its far side
    i64 near = 0;                  // kShallow: the boundary on the row's near side
    i64 stepFrom = 0, stepTo = 0;  // kShallow: the steps inside the columns
};

}  // namespace lines
