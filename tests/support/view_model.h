// A model of clipping views (CCanvas::Sub), for the tests and the fuzzer to say which pixels of a
// whole picture a view reaches.
#pragma once

#include <algorithm>

#include "shape_reference.h"  // Required for: i64

namespace qvtest {

// A view as the memory sees it: its (0, 0) at (ox, oy) of the whole picture, and the half-open
// rectangle [left, right) x [top, bottom) of the picture that it may write, in 64-bit so that
// chains of cuts at the ends of the int range stay exact.
struct ViewModel {
    i64 ox, oy, left, top, right, bottom;

    static ViewModel Whole(int w, int h) { return {0, 0, 0, 0, w, h}; }
    ViewModel Sub(int x, int y, int w, int h) const {
        ViewModel m{ox + x, oy + y, left, top, right, bottom};
        if (w < 1 || h < 1) {
            m.right = m.left;
            return m;
        }
        m.left = std::max(left, ox + x);
        m.top = std::max(top, oy + y);
        m.right = std::min(right, ox + x + w);
        m.bottom = std::min(bottom, oy + y + h);
        return m;
    }
    bool Writes(i64 px, i64 py) const {
        return px >= left && px < right && py >= top && py < bottom;
    }
    bool Empty() const { return left >= right || top >= bottom; }
};

}  // namespace qvtest
