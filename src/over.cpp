#include "over.h"

#include <algorithm>  // Required for: std::max(), std::min()
#include <climits>    // Required for: INT_MAX
#include <cstddef>    // Required for: std::size_t
#include <memory>     // Required for: std::unique_ptr
#include <new>        // Required for: std::nothrow

#include "blend.h"  // Required for: OverPacked()

namespace {

using i64 = std::int64_t;

constexpr std::size_t kMaskPixels = 1 << 16;

struct CRegion {
    i64 left, top, right, bottom;  // inclusive, in view coordinates
    int width;
};

bool RegionOf(const CCanvas& t, const COverBox& box, CRegion& r) {
    if (t.IsEmpty()) {
        return false;
    }
    r.left = std::max<i64>(box.x0, t.originX);
    r.top = std::max<i64>(box.y0, t.originY);
    r.right = std::min<i64>(box.x1, i64{t.originX} + t.width - 1);
    r.bottom = std::min<i64>(box.y1, i64{t.originY} + t.height - 1);
    r.width = static_cast<int>(r.right - r.left + 1);
    return r.left <= r.right && r.top <= r.bottom;
}

// The mask of `rows` rows from bandTop as a plain canvas in the target's coordinates: its (0, 0)
// is the mask's (-left, -bandTop), and the mask's own pixels are all it reaches.
CCanvas MaskView(CColor* mask, const CRegion& r, i64 bandTop, int rows) {
    const CCanvas whole(mask, r.width, rows, r.width);
    return whole.Sub(static_cast<int>(-r.left), static_cast<int>(-bandTop), INT_MAX, INT_MAX);
}

CColor* RowOf(const CCanvas& t, i64 x, i64 y) {
    return t.pixels + (y - t.originY) * t.pitch + (x - t.originX);
}

}  // namespace

void ShapeOver(const CCanvas& target, const COverBox& box, CColor c,
               const std::function<void(const CCanvas& mask, CColor mark)>& draw) {
    CRegion r;
    if (c.a == 0 || !RegionOf(target, box, r)) {
        return;
    }
    const int rows = static_cast<int>(std::min<i64>(
        r.bottom - r.top + 1, std::max<std::size_t>(1, kMaskPixels / std::size_t(r.width))));
    std::unique_ptr<CColor[]> mask(new (std::nothrow) CColor[std::size_t(r.width) * rows]);
    if (!mask) {
        return;
    }
    constexpr CColor kClear(0u), kMark(0xFFFFFFFFu);
    for (i64 top = r.top; top <= r.bottom; top += rows) {
        const int height = static_cast<int>(std::min<i64>(rows, r.bottom - top + 1));
        std::fill_n(mask.get(), std::size_t(r.width) * height, kClear);
        draw(MaskView(mask.get(), r, top, height), kMark);
        for (int j = 0; j < height; ++j) {
            const CColor* m = mask.get() + std::size_t(j) * r.width;
            CColor* out = RowOf(target, r.left, top + j);
            for (int i = 0; i < r.width; ++i) {
                if (m[i] == kMark) {
                    out[i].argb = OverPacked(c.argb, out[i].argb);
                }
            }
        }
    }
}

void PixelsOver(const CCanvas& target, const COverBox& box, bool oneBand,
                const std::function<void(const CCanvas& mask)>& draw) {
    CRegion r;
    if (!RegionOf(target, box, r)) {
        return;
    }
    const i64 all = r.bottom - r.top + 1;
    const int rows = static_cast<int>(
        oneBand ? all
                : std::min<i64>(all, std::max<std::size_t>(1, kMaskPixels / std::size_t(r.width))));
    const std::size_t cells = std::size_t(r.width) * std::size_t(rows);
    std::unique_ptr<CColor[]> first(new (std::nothrow) CColor[cells]);
    std::unique_ptr<CColor[]> second(new (std::nothrow) CColor[cells]);
    if (!first || !second) {
        return;
    }
    constexpr CColor kOne(0x00000000u), kOther(0xFFFFFFFFu);
    for (i64 top = r.top; top <= r.bottom; top += rows) {
        const int height = static_cast<int>(std::min<i64>(rows, r.bottom - top + 1));
        const std::size_t n = std::size_t(r.width) * height;
        std::fill_n(first.get(), n, kOne);
        std::fill_n(second.get(), n, kOther);
        draw(MaskView(first.get(), r, top, height));
        draw(MaskView(second.get(), r, top, height));
        for (int j = 0; j < height; ++j) {
            const CColor* a = first.get() + std::size_t(j) * r.width;
            const CColor* b = second.get() + std::size_t(j) * r.width;
            CColor* out = RowOf(target, r.left, top + j);
            for (int i = 0; i < r.width; ++i) {
                if (a[i] == b[i]) {
                    out[i].argb = OverPacked(a[i].argb, out[i].argb);
                }
            }
        }
    }
}
