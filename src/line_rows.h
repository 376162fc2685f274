// A line's visible pixels row by row, exactly DrawLine's, and the union of several lines handed
// to a visitor a run at a time, each pixel once: the one walk of every outline that blends
// (a triangle's, a polygon's), whose lines meet and may overlap. Internal to the framework; its
// test draws every kind of line both ways.
#pragma once

#include <algorithm>  // Required for: std::max(), std::min(), a run's ends
#include <cstdint>    // Required for: std::int64_t, INT64_MAX
#include <utility>    // Required for: std::swap()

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

namespace detail {

// Puts the count runs in order of their first column: by insertion, as a row has few of them;
// out of line for many.
void SortManyRuns(Run* r, int count);
inline void SortRuns(Run* r, int count) {
    if (count > 16) {
        SortManyRuns(r, count);
        return;
    }
    for (int i = 1; i < count; ++i) {
        for (int j = i; j > 0 && r[j].from < r[j - 1].from; --j) {
            std::swap(r[j], r[j - 1]);
        }
    }
}

// Puts the count lines in order of their next row, the latest first: the same way.
void SortManyLatestFirst(CLineRows** lines, int count);
inline void SortLatestFirst(CLineRows** l, int count) {
    if (count > 16) {
        SortManyLatestFirst(l, count);
        return;
    }
    for (int i = 1; i < count; ++i) {
        for (int j = i; j > 0 && l[j]->Row() > l[j - 1]->Row(); --j) {
            std::swap(l[j], l[j - 1]);
        }
    }
}

// Gives visit(y, run) the union of the count runs of row y, in order, merged where they meet or
// overlap.
template <typename Visit>
inline void VisitMerged(i64 y, Run* r, int count, Visit& visit) {
    SortRuns(r, count);
    Run merged = r[0];
    for (int i = 1; i < count; ++i) {
        if (r[i].from <= merged.to + 1) {
            merged.to = std::max(merged.to, r[i].to);
        } else {
            visit(y, merged);
            merged = r[i];
        }
    }
    visit(y, merged);
}

// Rows first..last, on each of which every one of the kLines lines has a run. The lines are
// copied in and out, so that their state stays in registers from row to row.
template <int kLines, typename Visit>
void VisitStretch(CLineRows* const* lines, i64 first, i64 last, Visit& visit) {
    CLineRows l[kLines];
    for (int i = 0; i < kLines; ++i) {
        l[i] = *lines[i];
    }
    for (i64 y = first; y <= last; ++y) {
        Run r[kLines];
        for (int i = 0; i < kLines; ++i) {
            r[i] = l[i].Next();
        }
        VisitMerged(y, r, kLines, visit);
    }
    for (int i = 0; i < kLines; ++i) {
        *lines[i] = l[i];
    }
}

// The same for any count of lines, their runs gathered in r.
template <typename Visit>
void VisitStretch(CLineRows* const* lines, int count, Run* r, i64 first, i64 last, Visit& visit) {
    for (i64 y = first; y <= last; ++y) {
        for (int i = 0; i < count; ++i) {
            r[i] = lines[i]->Next();
        }
        VisitMerged(y, r, count, visit);
    }
}

}  // namespace detail

// The memory VisitUnion works in for count lines: two pointers and one run per line.
struct CUnionScratch {
    CLineRows** waiting;
    CLineRows** active;
    Run* runs;
};

// Every pixel of the union of the count lines once: row by row from the top, each row's pixels
// as runs from left to right that neither overlap nor touch, each given to visit(y, run). The
// lines are walked (each is done after). Goes a stretch of rows at a time, between two ends of
// the lines' row ranges, where the same lines have runs on every row.
template <typename Visit>
void VisitUnion(CLineRows* lines, int count, CUnionScratch scratch, Visit visit) {
    // The lines still to start, by first row from the back; the ones with a run on this row.
    CLineRows** const waiting = scratch.waiting;
    CLineRows** const active = scratch.active;
    int waitingCount = 0, activeCount = 0;
    for (int i = 0; i < count; ++i) {
        if (!lines[i].Done()) {
            waiting[waitingCount++] = &lines[i];
        }
    }
    detail::SortLatestFirst(waiting, waitingCount);
    while (waitingCount > 0 || activeCount > 0) {
        // Every active line stands on the same row; the stretch goes on until one of them ends
        // or the next line starts.
        const i64 y = activeCount > 0 ? active[0]->Row() : waiting[waitingCount - 1]->Row();
        while (waitingCount > 0 && waiting[waitingCount - 1]->Row() == y) {
            active[activeCount++] = waiting[--waitingCount];
        }
        i64 last = waitingCount > 0 ? waiting[waitingCount - 1]->Row() - 1 : INT64_MAX;
        for (int i = 0; i < activeCount; ++i) {
            last = std::min(last, active[i]->LastRow());
        }
        if (activeCount == 1) {
            detail::VisitStretch<1>(active, y, last, visit);
        } else if (activeCount == 2) {
            detail::VisitStretch<2>(active, y, last, visit);
        } else if (activeCount == 3) {
            detail::VisitStretch<3>(active, y, last, visit);
        } else if (count >= 4 && activeCount == 4) {  // a star's; never a triangle's
            detail::VisitStretch<4>(active, y, last, visit);
        } else {
            detail::VisitStretch(active, activeCount, scratch.runs, y, last, visit);
        }
        int kept = 0;
        for (int i = 0; i < activeCount; ++i) {
            if (!active[i]->Done()) {
                active[kept++] = active[i];
            }
        }
        activeCount = kept;
    }
}

}  // namespace lines
