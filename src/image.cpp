#include "image.h"

#include <algorithm>  // Required for: std::max(), std::min()
#include <cstddef>    // Required for: std::ptrdiff_t, std::size_t
#include <cstdint>    // Required for: std::int64_t
#include <cstring>    // Required for: memcpy(), memset()
#include <new>        // Required for: std::nothrow

#include "blend.h"  // Required for: BlendRun()
#include "screen.h"

namespace {

using i64 = std::int64_t;

// The part of a blit that is both in the image and in the buffer: `rows` rows of `columns`
// pixels, from image pixel (srcLeft, srcTop) to buffer pixel (dstLeft, dstTop).
struct Visible {
    i64 srcLeft, srcTop, dstLeft, dstTop, columns, rows;
};

bool Clip(const CImage& image, int srcX, int srcY, int srcW, int srcH, int x, int y, Visible& v) {
    if (srcW <= 0 || srcH <= 0 || !image.HasPixels() || !screen.HasBuffer()) {
        return false;
    }
    // The rectangle cut to the image, in image coordinates, and to the buffer, whose pixel (0, 0)
    // shows image pixel (shiftX, shiftY).
    const i64 shiftX = i64{srcX} - x;
    const i64 shiftY = i64{srcY} - y;
    const i64 left = std::max<i64>({srcX, 0, shiftX});
    const i64 top = std::max<i64>({srcY, 0, shiftY});
    const i64 right = std::min<i64>({i64{srcX} + srcW, image.width, shiftX + screen.width});
    const i64 bottom = std::min<i64>({i64{srcY} + srcH, image.height, shiftY + screen.height});
    if (left >= right || top >= bottom) {
        return false;
    }
    v = {left, top, left - shiftX, top - shiftY, right - left, bottom - top};
    return true;
}

template <bool kBlend>
void BlitRows(const CImage& image, const Visible& v) {
    const CColor* src =
        image.pixels + static_cast<std::ptrdiff_t>(v.srcTop * image.width + v.srcLeft);
    CColor* dst = screen.pixels + static_cast<std::ptrdiff_t>(v.dstTop * screen.width + v.dstLeft);
    for (i64 row = 0;; ++row) {
        if (kBlend) {
            BlendRun(dst, src, v.columns);
        } else {
            std::memcpy(dst, src, static_cast<std::size_t>(v.columns) * sizeof(CColor));
        }
        if (row + 1 == v.rows) {
            break;  // before stepping, so that no pointer goes past either buffer
        }
        src += image.width;
        dst += screen.width;
    }
}

}  // namespace

bool CImage::Create(int w, int h) {
    if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide ||
        static_cast<long long>(w) * h > kMaxPixels) {
        return false;
    }
    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    CColor* fresh = new (std::nothrow) CColor[count];
    if (fresh == nullptr) {
        return false;
    }
    std::memset(static_cast<void*>(fresh), 0, count * sizeof(CColor));
    Destroy();
    width = w;
    height = h;
    pixels = fresh;
    return true;
}

void CImage::Clear(CColor c) {
    if (HasPixels()) {
        FillColors(pixels, static_cast<std::size_t>(width) * static_cast<std::size_t>(height), c);
    }
}

void CImage::Destroy() {
    delete[] pixels;
    pixels = nullptr;
    width = 0;
    height = 0;
}

void Blit(const CImage& image, int x, int y) {
    Blit(image, 0, 0, image.width, image.height, x, y);
}

void Blit(const CImage& image, int srcX, int srcY, int srcW, int srcH, int x, int y) {
    Visible v{};
    if (Clip(image, srcX, srcY, srcW, srcH, x, y, v)) {
        BlitRows<false>(image, v);
    }
}

void BlitBlended(const CImage& image, int x, int y) {
    BlitBlended(image, 0, 0, image.width, image.height, x, y);
}

void BlitBlended(const CImage& image, int srcX, int srcY, int srcW, int srcH, int x, int y) {
    Visible v{};
    if (Clip(image, srcX, srcY, srcW, srcH, x, y, v)) {
        BlitRows<true>(image, v);
    }
}
