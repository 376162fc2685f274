// Reference shapes for testing the drawing operations: a guarded pixel buffer installed as the
// screen's, the rectangles by their definitions, the line and the circle walked step by step, the
// circle's pixels tested one by one, and triangles by exact edge tests at pixel centres. Shared by
// the unit tests and the fuzzer.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "canvas.h"
#include "color.h"
#include "screen.h"

namespace qvtest {

using i64 = std::int64_t;

// A pixel value as failure messages show it, 0x and hexadecimal digits. (A std::hex streamed
// into a testing::AssertionResult is lost: each item it takes goes into a stream of its own.)
inline std::string Hex(std::uint32_t value) {
    std::ostringstream out;
    out << "0x" << std::hex << value;
    return out.str();
}
inline std::string Hex(CColor c) {
    return Hex(c.argb);
}

// A w x h picture with rows `pitch` pixels apart, inside memory whose every other cell (the rest
// of each row, and guards before and after: a row each, or `guardPixels` cells) must survive
// every drawing. The one guarded buffer of the tests: Canvas below installs one as the screen's.
class Picture {
public:
    static constexpr CColor kGuard = CColor(0x5A5A5A5Au);

    Picture(int w, int h, int pitch, CColor paper) : Picture(w, h, pitch, paper, kGuard, pitch) {}
    Picture(int w, int h, int pitch, CColor paper, CColor guard, int guardPixels)
        : w_(w),
          h_(h),
          pitch_(pitch),
          before_(static_cast<size_t>(guardPixels)),
          guard_(guard),
          cells_(static_cast<size_t>(pitch) * static_cast<size_t>(h) + 2 * before_, guard) {
        Fill(paper);
    }
    int Width() const { return w_; }
    int Height() const { return h_; }

    // The whole picture as a plain canvas.
    CCanvas Canvas() { return CCanvas(&At(0, 0), w_, h_, pitch_); }

    CColor& At(int x, int y) { return cells_[Index(x, y)]; }
    CColor At(int x, int y) const { return cells_[Index(x, y)]; }

    // Every pixel becomes c, the guards the guard colour again.
    void Fill(CColor c) {
        std::fill(cells_.begin(), cells_.end(), guard_);
        for (int y = 0; y < h_; ++y) {
            std::fill_n(&At(0, y), w_, c);
        }
    }
    // Every pixel a colour of its own (translucent ones included), so that a pixel blended twice,
    // or with its neighbour's value, shows.
    void FillBusy() {
        for (int y = 0; y < h_; ++y) {
            for (int x = 0; x < w_; ++x) {
                const Uint32 v = static_cast<Uint32>(x * 73 + y * 151);
                At(x, y) = CColor(static_cast<Uint8>(v), static_cast<Uint8>(v * 3 + 40),
                                  static_cast<Uint8>(v * 7 + 90), static_cast<Uint8>(v * 5 + 1));
            }
        }
    }
    // The pixels, row by row, without the gaps.
    std::vector<CColor> Pixels() const {
        std::vector<CColor> out;
        out.reserve(static_cast<size_t>(w_) * static_cast<size_t>(h_));
        for (int y = 0; y < h_; ++y) {
            for (int x = 0; x < w_; ++x) {
                out.push_back(At(x, y));
            }
        }
        return out;
    }
    void SetPixels(const std::vector<CColor>& pixels) {
        for (int y = 0; y < h_; ++y) {
            for (int x = 0; x < w_; ++x) {
                At(x, y) = pixels[static_cast<size_t>(y * w_ + x)];
            }
        }
    }
    bool GuardsIntact() const {
        for (size_t i = 0; i < cells_.size(); ++i) {
            const bool inside =
                i >= before_ && i - before_ < static_cast<size_t>(pitch_) * h_ &&
                (i - before_) % static_cast<size_t>(pitch_) < static_cast<size_t>(w_);
            if (!inside && cells_[i] != guard_) {
                return false;
            }
        }
        return true;
    }

private:
    size_t Index(int x, int y) const {
        return before_ + static_cast<size_t>(y) * static_cast<size_t>(pitch_) +
               static_cast<size_t>(x);
    }

    int w_, h_, pitch_;
    size_t before_;  // guard cells before the first row, and as many after the last
    CColor guard_;
    std::vector<CColor> cells_;
};

// A w x h picture, rows w pixels apart, installed as the global screen's buffer for the canvas's
// lifetime, between `guardPixels` guard cells either side.
class Canvas : public Picture {
public:
    Canvas(int w, int h, CColor paper, CColor guard = Picture::kGuard, int guardPixels = 4096)
        : Picture(w, h, w, paper, guard, guardPixels), paper_(paper) {
        saved_ = {screen.width, screen.height, screen.pixels};
        screen.width = w;
        screen.height = h;
        screen.pixels = &At(0, 0);
    }
    ~Canvas() {
        screen.width = saved_.width;
        screen.height = saved_.height;
        screen.pixels = saved_.pixels;
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    CColor Paper() const { return paper_; }
    void Clear() { Fill(paper_); }
    std::vector<CColor> Actual() const { return Pixels(); }

private:
    struct Saved {
        int width, height;
        CColor* pixels;
    };
    CColor paper_;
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

// Whether pixel (px, py) is one WalkLine visits from (x1, y1) to (x2, y2), without walking, for
// ends and pixels within the int range. The walk takes one pixel per step k = 0 .. major along
// the longer axis (x when |dx| >= |dy|), and at step k it has moved across by
// floor((2 * minor * k + major) / (2 * major)): its error term stays in [-2 * major, 0) after
// every step, and where the ideal line is exactly half-way it rounds toward the end point. The
// fuzzer holds this against the walk.
inline bool OnLine(i64 px, i64 py, i64 x1, i64 y1, i64 x2, i64 y2) {
    const i64 dx = x2 - x1;
    const i64 dy = y2 - y1;
    if (dx == 0 && dy == 0) {
        return false;
    }
    const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    const i64 along = xMajor ? dx : dy;
    const i64 across = xMajor ? dy : dx;
    const std::uint64_t major = static_cast<std::uint64_t>(along < 0 ? -along : along);
    const std::uint64_t minor = static_cast<std::uint64_t>(across < 0 ? -across : across);
    const i64 k = along > 0 ? (xMajor ? px - x1 : py - y1) : (xMajor ? x1 - px : y1 - py);
    if (k < 0 || static_cast<std::uint64_t>(k) > major) {
        return false;
    }
    // minor * k < 2^64, both being below 2^32; then floor(minor * k / major + 1/2).
    const std::uint64_t product = minor * static_cast<std::uint64_t>(k);
    const std::uint64_t q = product / major;
    const std::uint64_t r = product % major;
    const i64 moved = static_cast<i64>(q + (2 * r >= major ? 1 : 0));
    const i64 step = (across > 0) - (across < 0);
    return xMajor ? py == y1 + step * moved : px == x1 + step * moved;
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

// The pixels of rows 0 to h - 1 and columns 0 to w - 1 between each row's leftmost and rightmost
// outline pixel, from the walk: the filled circle inside a w x h buffer, each pixel once.
template <typename Visit>
void WalkDisc(i64 cx, i64 cy, i64 r, int w, int h, Visit visit) {
    const auto rows = CircleRows(cx, cy, r, 0, h - 1);
    for (int y = 0; y < h; ++y) {
        const RowExtent e = rows[static_cast<size_t>(y)];
        for (i64 x = std::max<i64>(e.left, 0); x <= std::min<i64>(e.right, w - 1); ++x) {
            visit(x, y);
        }
    }
}

// The triangle's outline as drawn: its three edges walked in turn, (1)-(2), (2)-(3), (3)-(1).
template <typename Visit>
void WalkTriangle(i64 x1, i64 y1, i64 x2, i64 y2, i64 x3, i64 y3, Visit visit) {
    WalkLine(x1, y1, x2, y2, visit);
    WalkLine(x2, y2, x3, y3, visit);
    WalkLine(x3, y3, x1, y1, visit);
}

// The sign of a * b - c * d, exactly, for any 64-bit values: both products in full as four 32-bit
// limbs of magnitude and a sign, compared limb by limb.
inline int CompareProducts(i64 a, i64 b, i64 c, i64 d) {
    struct Product {
        int sign;
        std::array<std::uint64_t, 4> limbs;  // 32 bits each, least significant first
    };
    auto multiply = [](i64 x, i64 y) {
        auto magnitude = [](i64 v) {
            return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
        };
        const std::uint64_t mx = magnitude(x);
        const std::uint64_t my = magnitude(y);
        const std::uint64_t xs[2] = {mx & 0xFFFFFFFFu, mx >> 32};
        const std::uint64_t ys[2] = {my & 0xFFFFFFFFu, my >> 32};
        Product p{(x > 0) == (y > 0) ? 1 : -1, {0, 0, 0, 0}};
        if (x == 0 || y == 0) {
            p.sign = 0;
        }
        for (int i = 0; i < 2; ++i) {
            std::uint64_t carry = 0;
            for (int j = 0; j < 2; ++j) {
                const std::uint64_t t = xs[i] * ys[j];  // below 2^64 - 2^33 + 1
                const std::uint64_t lowSum = p.limbs[i + j] + (t & 0xFFFFFFFFu) + carry;
                p.limbs[i + j] = lowSum & 0xFFFFFFFFu;
                carry = (lowSum >> 32) + (t >> 32);
            }
            for (int k = i + 2; carry != 0 && k < 4; ++k) {
                const std::uint64_t sum = p.limbs[k] + carry;
                p.limbs[k] = sum & 0xFFFFFFFFu;
                carry = sum >> 32;
            }
        }
        return p;
    };
    const Product p = multiply(a, b);
    const Product q = multiply(c, d);
    if (p.sign != q.sign) {
        return p.sign > q.sign ? 1 : -1;
    }
    for (int k = 3; k >= 0; --k) {
        if (p.limbs[k] != q.limbs[k]) {
            return (p.limbs[k] > q.limbs[k] ? 1 : -1) * p.sign;
        }
    }
    return 0;
}

// Whether the centre (px + 1/2, py + 1/2) of pixel (px, py) belongs to the filled triangle, by
// the definition: strictly inside all three edges, or exactly on an edge that is a left edge (the
// inside lies to its right) or a top edge (horizontal, the inside below it). Every term is
// exact, in doubled coordinates, where centres are odd and vertices even. A triangle of zero
// area has no pixels.
inline bool InTriangle(i64 px, i64 py, i64 x1, i64 y1, i64 x2, i64 y2, i64 x3, i64 y3) {
    const i64 cx = 2 * px + 1;
    const i64 cy = 2 * py + 1;
    const i64 vx[3] = {2 * x1, 2 * x2, 2 * x3};
    const i64 vy[3] = {2 * y1, 2 * y2, 2 * y3};
    // The winding: the sign of the cross product of the edges from the first vertex.
    const int winding = CompareProducts(vx[1] - vx[0], vy[2] - vy[0], vy[1] - vy[0], vx[2] - vx[0]);
    if (winding == 0) {
        return false;
    }
    for (int a = 0; a < 3; ++a) {
        const int b = (a + 1) % 3;
        const i64 ex = vx[b] - vx[a];
        const i64 ey = vy[b] - vy[a];
        // Positive on the inside, whichever the winding.
        const int side = winding * CompareProducts(ex, cy - vy[a], ey, cx - vx[a]);
        if (side < 0) {
            return false;
        }
        if (side == 0) {
            // On the edge's line: which way the inside lies from it, across the row and down.
            const int insideRight = winding * (ey < 0 ? 1 : ey > 0 ? -1 : 0);
            const int insideBelow = winding * (ex > 0 ? 1 : ex < 0 ? -1 : 0);
            const bool left = insideRight > 0;
            const bool topEdge = ey == 0 && insideBelow > 0;
            if (!left && !topEdge) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace qvtest
