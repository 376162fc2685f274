#include "canvas.h"

#include <algorithm>  // Required for: std::max(), std::min()
#include <cstddef>    // Required for: std::ptrdiff_t, std::size_t
#include <cstdint>    // Required for: std::int64_t

#include "blend.h"  // Required for: BlendPacked(), BlendSpan()
#include "fill.h"   // Required for: FillColors()

namespace {

using i64 = std::int64_t;

}  // namespace

CCanvas CCanvas::Sub(int x, int y, int w, int h) const {
    CCanvas view;
    view.blended = blended;
    view.over = over;
    if (IsEmpty() || w < 1 || h < 1) {
        return view;
    }
    // The requested rectangle and the visible part, in this canvas's coordinates. The visible
    // part starts at or above 0 and ends at or below INT_MAX, so what survives of it does too.
    const i64 left = std::max<i64>(x, originX);
    const i64 top = std::max<i64>(y, originY);
    const i64 right = std::min<i64>(i64{x} + w, i64{originX} + width);
    const i64 bottom = std::min<i64>(i64{y} + h, i64{originY} + height);
    if (left >= right || top >= bottom) {
        return view;
    }
    view.pixels = pixels + static_cast<std::ptrdiff_t>((top - originY) * pitch + (left - originX));
    view.width = static_cast<int>(right - left);
    view.height = static_cast<int>(bottom - top);
    view.pitch = pitch;
    view.originX = static_cast<int>(left - x);  // at most w - 1
    view.originY = static_cast<int>(top - y);
    return view;
}

void CCanvas::Plot(int x, int y, CColor c) const {
    if (!Contains(x, y)) {
        return;
    }
    CColor* const p = At(x, y);
    *p = over      ? CColor(OverPacked(c.argb, p->argb))
         : blended ? CColor(BlendPacked(c.argb, p->argb))
                   : c;
}

void CCanvas::Clear(CColor c) const {
    if (IsEmpty()) {
        return;
    }
    if (!blended && pitch == width) {  // one contiguous run
        FillColors(pixels, static_cast<std::size_t>(width) * static_cast<std::size_t>(height), c);
        return;
    }
    CColor* row = pixels;
    for (int y = 0;; ++y) {
        if (over) {
            OverSpan(row, width, c);
        } else if (blended) {
            BlendSpan(row, width, c);
        } else {
            FillColors(row, static_cast<std::size_t>(width), c);
        }
        if (y + 1 == height) {
            break;  // before stepping, so that no pointer goes past the memory
        }
        row += pitch;
    }
}
