#include "viewport.h"

#include <algorithm>  // Required for: std::clamp(), std::min()
#include <cstdint>    // Required for: std::int64_t

#include "wide.h"  // Required for: FloorDiv()

namespace {

using Wide = std::int64_t;

// Output pixels a point may lie from the picture before it counts as that far; keeps every
// product below 2^63.
constexpr Wide kMaxReach = Wide{1} << 24;
constexpr Wide kMaxResult = Wide{1} << 30;

int ClampSize(int size) {
    return std::clamp(size, 1, CViewport::kMaxSize);
}

// One axis of ToBuffer: window point w of `window` points, over `output` pixels, onto the
// picture [start, start + length) that shows `buffer` pixels.
int AxisToBuffer(int w, int window, int output, int start, int length, int buffer) {
    // The output pixel holding the point's centre, (w + 1/2) * output / window.
    Wide p = FloorDiv((2 * Wide{w} + 1) * output, 2 * Wide{window});
    p = std::clamp(p, Wide{start} - kMaxReach, Wide{start} + length + kMaxReach);
    // The buffer pixel whose picture covers that pixel's centre, (p + 1/2 - start) * buffer /
    // length.
    const Wide b = FloorDiv((2 * (p - start) + 1) * buffer, 2 * Wide{length});
    return static_cast<int>(std::clamp(b, -kMaxResult, kMaxResult));
}

}  // namespace

void CViewport::Fit(int bw, int bh, int ww, int wh, int ow, int oh, Mode m) {
    bufferW = ClampSize(bw);
    bufferH = ClampSize(bh);
    windowW = ClampSize(ww);
    windowH = ClampSize(wh);
    outputW = ClampSize(ow);
    outputH = ClampSize(oh);
    mode = m;

    scale = std::max(1, std::min(outputW / bufferW, outputH / bufferH));
    Wide w = Wide{bufferW} * scale;
    Wide h = Wide{bufferH} * scale;
    if (mode == kBestFit) {
        // Limited by the width when the output is relatively narrower than the buffer.
        if (Wide{outputW} * bufferH <= Wide{outputH} * bufferW) {
            w = outputW;
            h = std::max(Wide{1}, Wide{outputW} * bufferH / bufferW);
        } else {
            h = outputH;
            w = std::max(Wide{1}, Wide{outputH} * bufferW / bufferH);
        }
    }
    // Centred; an odd pixel left over goes to the right or lower bar.
    rect.w = static_cast<int>(w);
    rect.h = static_cast<int>(h);
    rect.x = static_cast<int>(FloorDiv(outputW - w, 2));
    rect.y = static_cast<int>(FloorDiv(outputH - h, 2));
}

void CViewport::ToBuffer(int wx, int wy, int* bx, int* by) const {
    *bx = AxisToBuffer(wx, windowW, outputW, rect.x, rect.w, bufferW);
    *by = AxisToBuffer(wy, windowH, outputH, rect.y, rect.h, bufferH);
}

bool CViewport::Contains(int wx, int wy) const {
    int x = 0;
    int y = 0;
    ToBuffer(wx, wy, &x, &y);
    return x >= 0 && x < bufferW && y >= 0 && y < bufferH;
}
