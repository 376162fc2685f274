// CImage: a picture of width x height CColor pixels in memory, and Blit, which draws all of one or
// a rectangle of it into the global screen's pixel buffer, copied or blended.
//
//     CImage sprite;
//     if (sprite.Create(16, 16)) {      // or LoadPng (pngfile.h)
//         sprite.SetPixel(3, 4, CColor(255, 0, 0, 128));
//         BlitBlended(sprite, x, y);
//         sprite.Destroy();
//     }
//
// An image owns its pixels from a successful Create (or load) until Destroy; the destructor
// releases nothing. A copy of a CImage shares the pixels of the original: destroy only one of them.
//
// Blits clip as the shapes of draw.h do: for any int coordinates and sizes, including INT_MIN and
// INT_MAX, they write exactly the pixels of the unclipped blit that fall inside the buffer and
// nothing else, and their cost follows that visible part. Nothing is drawn without a buffer or
// from an image without pixels. The image must not share memory with the screen's buffer.
#pragma once

#include <cassert>  // Required for: assert() on pixel coordinates in debug builds

#include "color.h"

class CImage {
public:
    // Types and constants --------------------------------------------------------------------

    // The largest image Create accepts, and so the largest a PNG file may declare to LoadPng and
    // the largest screen SaveScreenshot saves (pngfile.h): at most kMaxSide pixels wide and high,
    // and at most kMaxPixels (256 MiB of pixel data) in all, such as 8192 x 8192 or 65536 x 1024.
    static constexpr int kMaxSide = 1 << 16;
    static constexpr long long kMaxPixels = 1LL << 26;

    // Construction and set-up ----------------------------------------------------------------

    // An empty image: 0 x 0, no pixels.
    constexpr CImage() = default;

    // Makes this a w x h image with every pixel 0x00000000 (transparent black), releasing the
    // pixels it had. Returns false, and leaves the image exactly as it was, when w or h is below
    // 1 or above kMaxSide, when w * h exceeds kMaxPixels, or when the memory cannot be had.
    bool Create(int w, int h);

    // Queries --------------------------------------------------------------------------------

    // True from a successful Create (or load) until Destroy: the image has pixels to draw.
    bool HasPixels() const { return pixels != nullptr && width > 0 && height > 0; }

    // The index of pixel (x, y) in `pixels`: x + y * width. Coordinates are not checked.
    int Index(int x, int y) const { return x + y * width; }

    // The pixel at (x, y). Needs pixels and 0 <= x < width, 0 <= y < height; checked by an
    // assertion in debug builds only.
    CColor GetPixel(int x, int y) const {
        assert(InImage(x, y));
        return pixels[Index(x, y)];
    }

    // Operations -----------------------------------------------------------------------------

    // Sets the pixel at (x, y) to c, alpha stored as it is. Same preconditions as GetPixel.
    void SetPixel(int x, int y, CColor c) {
        assert(InImage(x, y));
        pixels[Index(x, y)] = c;
    }

    // Every pixel becomes c. Does nothing to an empty image.
    void Clear(CColor c);

    // Release --------------------------------------------------------------------------------

    // Frees the pixels and leaves the image empty (0 x 0). Does nothing to an empty image.
    void Destroy();

    // Data -----------------------------------------------------------------------------------
    int width = 0;             // in pixels; 0 when empty
    int height = 0;            // in pixels; 0 when empty
    CColor* pixels = nullptr;  // width x height, row-major, (x, y) at x + y * width

private:
    bool InImage(int x, int y) const {
        return pixels != nullptr && x >= 0 && x < width && y >= 0 && y < height;
    }
};

// Blending
// -----------------------------------------------------------------------------------------

// Source over destination with the source's alpha a = src.a, in exact integer arithmetic. Each
// colour channel becomes
//
//     (s * a + d * (255 - a) + 127) / 255        (integer division, truncating)
//
// where s and d are the source's and the destination's value of that channel: the exact result
// rounded to the nearest integer (no tie can occur). The destination's alpha becomes the same
// formula with s = 255, that is a + (d * (255 - a) + 127) / 255: opaque stays opaque, and a
// destination of alpha 0 takes the source's alpha. So a = 0 leaves the destination as it was, and
// a = 255 gives the source itself. The colour channels are weighted by the source's alpha alone,
// as if the destination were opaque; the destination's alpha does not weight them.
CColor BlendColor(CColor src, CColor dst);

// Blits ----------------------------------------------------------------------------------------

// Copies the whole image into the buffer with its top-left pixel at (x, y): image pixel (i, j)
// replaces the buffer's pixel (x + i, y + j), alpha included.
void Blit(const CImage& image, int x, int y);

// Copies the rectangle of srcW x srcH pixels whose top-left is (srcX, srcY) in the image to the
// buffer at (x, y): image pixel (srcX + i, srcY + j) replaces the buffer's pixel (x + i, y + j)
// for 0 <= i < srcW and 0 <= j < srcH. Where the rectangle reaches outside the image there is no
// pixel to copy and the buffer keeps its own; nothing shifts. A width or height below 1 copies
// nothing.
void Blit(const CImage& image, int srcX, int srcY, int srcW, int srcH, int x, int y);

// The two Blits above with each buffer pixel d becoming BlendColor(s, d) instead of s.
void BlitBlended(const CImage& image, int x, int y);
void BlitBlended(const CImage& image, int srcX, int srcY, int srcW, int srcH, int x, int y);
