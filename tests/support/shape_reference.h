// Reference shapes for testing the drawing operations: a guarded pixel buffer installed as the
// screen's, the rectangles by their definitions and the line walked step by step. Shared by the
// unit tests and the fuzzer.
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

}  // namespace qvtest
