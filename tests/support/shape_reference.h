// Reference shapes for testing the drawing operations: a guarded pixel buffer installed as the
// screen's, the rectangles by their definitions, the line and the circle walked step by step, the
// circle's pixels tested one by one, and triangles by exact edge tests at pixel centres. Shared by
// the unit tests and the fuzzer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "color.h"
#include "screen.h"

namespace qvtest {

using i64 = std::int64_t;

// A w x h pixel buffer installed as the global screen's for the canvas's lifetime, between guard
// pixels that must survive every drawing.
class Canvas {
public:
    Canvas(int w, int h, CColor paper, CColor guard = CColor(0x5A5A5A5Au), int guardPixels = 4096)
        : w_(w),
          h_(h),
          guard_(guardPixels),
          paper_(paper),
          guardColor_(guard),
          memory_(static_cast<size_t>(w) * static_cast<size_t>(h) + 2 * guardPixels, guard) {
        Clear();
        saved_ = {screen.width, screen.height, screen.pixels};
        screen.width = w;
        screen.height = h;
        screen.pixels = memory_.data() + guard_;
    }
    ~Canvas() {
        screen.width = saved_.width;
        screen.height = saved_.height;
        screen.pixels = saved_.pixels;
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    int Width() const { return w_; }
    int Height() const { return h_; }
    CColor Paper() const { return paper_; }
    CColor At(int x, int y) const {
        return memory_[static_cast<size_t>(guard_) + static_cast<size_t>(x + y * w_)];
    }
    void Clear() { std::fill(memory_.begin() + guard_, memory_.end() - guard_, paper_); }
    bool GuardsIntact() const {
        for (int i = 0; i < guard_; ++i) {
            if (memory_[static_cast<size_t>(i)] != guardColor_ ||
                memory_[memory_.size() - 1 - static_cast<size_t>(i)] != guardColor_) {
                return false;
            }
        }
        return true;
    }
    std::vector<CColor> Actual() const {
        return {memory_.begin() + guard_, memory_.end() - guard_};
    }

private:
    struct Saved {
        int width, height;
        CColor* pixels;
    };
    int w_, h_, guard_;
    CColor paper_, guardColor_;
    std::vector<CColor> memory_;
    Saved saved_{};
};

// Membership of a pixel in the rectangles, straight from their definitions.
inline bool InOutline(i64 x, i64 y, i64 x1, i64 y1, i64 x2, i64 y2) {
    const bool row = x1 <= x2 && x >= x1 && x <= x2 && (y == y1 || y == y2);
    const bool column = y > y1 && y < y2 && (x == x1 || x == x2);
    return row || column;
}
inline bool InFill(i64 x, i64 y, i64 x1, i64 y1, i64 x2, i64 y2) {
    return x >= x1 && x < x2 && y >= y1 && y < y2;
}

// The line walked step by step exactly as drawn, every pixel handed to `visit` in order.
template <typename Visit>
void WalkLine(i64 x1, i64 y1, i64 x2, i64 y2, Visit visit) {
    const i64 dx = x2 - x1;
    const i64 dy = y2 - y1;
    const i64 sx = (dx > 0) - (dx < 0);
    const i64 sy = (dy > 0) - (dy < 0);
    const i64 ax = dx < 0 ? -dx : dx;
    const i64 ay = dy < 0 ? -dy : dy;
    if (dy == 0) {
        if (dx != 0) {
            for (i64 x = x1;; x += sx) {
                visit(x, y1);
                if (x == x2)
                    break;
            }
        }
    } else if (dx == 0) {
        for (i64 y = y1;; y += sy) {
            visit(x1, y);
            if (y == y2)
                break;
        }
    } else if (ax < ay) {
        i64 x = x1;
        i64 e = -ay;
        for (i64 y = y1;; y += sy) {
            e += 2 * ax;
            visit(x, y);
            if (e >= 0) {
                x += sx;
                e -= 2 * ay;
            }
            if (y == y2)
                break;
        }
    } else {
        i64 y = y1;
        i64 e = -ax;
        for (i64 x = x1;; x += sx) {
            e += 2 * ay;
            visit(x, y);
            if (e >= 0) {
                y += sy;
                e -= 2 * ax;
            }
            if (x == x2)
                break;
        }
    }
}

// The circle's octant walked step by step exactly as defined: from (0, r), x stepping by one and
// y down by one once the next x has x² + y² > r², while x <= y. Each point (x, y) goes to `visit`.
template <typename Visit>
void WalkOctant(i64 r, Visit visit) {
    if (r < 0) {
        return;
    }
    i64 x = 0;
    i64 y = r;
    do {
        visit(x, y);
        ++x;
        if (x * x + y * y > r * r) {
            --y;
        }
    } while (x <= y);
}

// Every pixel of the circle's outline, the octant mirrored eight ways (so some pixels twice).
template <typename Visit>
void WalkCircle(i64 cx, i64 cy, i64 r, Visit visit) {
    WalkOctant(r, [&](i64 x, i64 y) {
        for (i64 sx : {1, -1}) {
            for (i64 sy : {1, -1}) {
                visit(cx + sx * x, cy + sy * y);
                visit(cx + sx * y, cy + sy * x);
            }
        }
    });
}

// Whether (x, y) with x, y >= 0 is a point of the octant walk for radius r >= 0, without walking:
// the walk's points are exactly those with x <= y and y the highest value with x² + y² <= r².
// (y starts at r, the highest for x = 0; while x <= y that highest value falls by at most one per
// step of x, and the walk steps y down exactly when it falls.) The unit tests hold this against
// the walk itself.
inline bool OnOctant(i64 x, i64 y, i64 r) {
    if (x > y || y > r) {
        return false;
    }
    const i64 rr = r * r;
    return x * x + y * y <= rr && x * x + (y + 1) * (y + 1) > rr;
}

// Whether pixel (px, py) is on the outline of the circle of radius r around (cx, cy).
inline bool OnCircle(i64 px, i64 py, i64 cx, i64 cy, i64 r) {
    if (r < 0) {
        return false;
    }
    const i64 a = px < cx ? cx - px : px - cx;
    const i64 b = py < cy ? cy - py : py - cy;
    return OnOctant(std::min(a, b), std::max(a, b), r);
}

// Whether pixel (px, py) lies in the filled circle: within the outline's extent on its row,
// which is the whole closed disc (x - cx)² + (y - cy)² <= r² (held against the walk by the unit
// tests).
inline bool InDisc(i64 px, i64 py, i64 cx, i64 cy, i64 r) {
    if (r < 0) {
        return false;
    }
    const i64 a = px < cx ? cx - px : px - cx;
    const i64 b = py < cy ? cy - py : py - cy;
    return a <= r && b <= r && a * a + b * b <= r * r;
}

// The leftmost and rightmost outline pixel of each row from `top` to `bottom`, from the walk; a
// row the outline does not touch keeps left > right.
struct RowExtent {
    i64 left = 1;
    i64 right = 0;
};
inline std::vector<RowExtent> CircleRows(i64 cx, i64 cy, i64 r, i64 top, i64 bottom) {
    std::vector<RowExtent> rows(static_cast<size_t>(bottom - top + 1));
    WalkCircle(cx, cy, r, [&](i64 x, i64 y) {
        if (y < top || y > bottom) {
            return;
        }
        RowExtent& e = rows[static_cast<size_t>(y - top)];
        if (e.left > e.right) {
            e = {x, x};
        } else {
            e = {std::min(e.left, x), std::max(e.right, x)};
        }
    });
    return rows;
}

}  // namespace qvtest
