// CImage: a picture of width x height CColor pixels in memory; Blit, which draws all of one or a
// rectangle of it into a canvas, copied or blended; and the transformed blits, which flip, turn,
// scale and tint it on the way.
//
//     CImage sprite;
//     if (sprite.Create(16, 16)) {      // or LoadPng (pngfile.h)
//         sprite.SetPixel(3, 4, CColor(255, 0, 0, 128));
//         BlitBlended(sprite, x, y);                                  // into the screen
//         BlitScaled(screen.Canvas().Blended(), sprite, x, y, 64, 64);  // 4 x 4 per pixel
//         BlitTransformed(screen.Canvas(), sprite, x, y, CBlitOptions().Flipped(true, false));
//     }                                 // the destructor frees the pixels
//
// An image owns its pixels from a successful Create (or load) until Destroy or its destructor,
// like a std::unique_ptr: it cannot be copied (CopyFrom makes a real duplicate), and moving it
// hands the pixels to the new image and leaves the old one empty.
//
// Every blit takes the canvas to draw into first (see canvas.h); its form without a canvas draws
// into the global screen's buffer, screen.Canvas(), with the same result. Blits clip as the shapes
// of draw.h do: for any int coordinates and sizes, including INT_MIN and INT_MAX, they write
// exactly the pixels of the unclipped blit that fall inside the canvas's visible part and nothing
// else, and their cost follows that visible part. Nothing is drawn into an empty canvas or from
// an image without pixels. On a blending canvas every pixel a blit sets becomes
// BlendColor(s, old) instead of s, once: BlitBlended there blends once, not twice.
//
// An image may be drawn into its own canvas (or a view of it): every blit then reads the image as
// it was before the blit began, as if from a copy. A blit that neither scales, flips, turns nor
// tints does so in place when the canvas's rows are as far apart as the image's (image.Canvas()
// and every view of it); any other blit whose source and destination lie in overlapping memory
// first copies the part of the image it reads, and draws nothing when the memory for that copy
// cannot be had.
#pragma once

#include <cassert>  // Required for: assert() on pixel coordinates in debug builds

#include "canvas.h"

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

    // Takes the pixels of `other`, which is left empty.
    CImage(CImage&& other) noexcept;

    // Releases this image's pixels and takes those of `other`, which is left empty. Moving an
    // image onto itself leaves it as it was.
    CImage& operator=(CImage&& other) noexcept;

    // Images are not copied by accident: use CopyFrom.
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    // Makes this a w x h image with every pixel 0x00000000 (transparent black), releasing the
    // pixels it had. Returns false, and leaves the image exactly as it was, when w or h is below
    // 1 or above kMaxSide, when w * h exceeds kMaxPixels, or when the memory cannot be had.
    bool Create(int w, int h);

    // Makes this image a duplicate of `source` with pixels of its own, releasing the pixels it
    // had; an empty source makes it empty. Returns false, and leaves this image exactly as it
    // was, when the memory cannot be had. Copying an image onto itself changes nothing.
    bool CopyFrom(const CImage& source);

    // Queries --------------------------------------------------------------------------------

    // True from a successful Create (or load) until Destroy: the image has pixels to draw.
    bool HasPixels() const { return pixels != nullptr && width > 0 && height > 0; }

    // The size in pixels; 0 x 0 when empty. Only Create, CopyFrom, a load, a move and Destroy
    // change it.
    int GetWidth() const { return width; }
    int GetHeight() const { return height; }

    // The GetWidth() x GetHeight() pixels, row-major, (x, y) at x + y * GetWidth(); null when
    // empty. Valid as Canvas() is.
    CColor* GetPixels() { return pixels; }
    const CColor* GetPixels() const { return pixels; }

    // The whole image as a plain canvas to draw into (see canvas.h); empty for an empty image.
    // Valid as long as these pixels are: until the image is destroyed or re-created, or until
    // the image they were moved to is. Drawing into it changes the pixels, never the image's size.
    CCanvas Canvas() const { return CCanvas(pixels, width, height, width); }

    // The index of pixel (x, y) in the pixels: x + y * width. Coordinates are not checked.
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

    // Frees the pixels the image still owns.
    ~CImage() { Destroy(); }

private:
    int width = 0;             // in pixels; 0 when empty
    int height = 0;            // in pixels; 0 when empty
    CColor* pixels = nullptr;  // width x height, row-major, (x, y) at x + y * width

    bool InImage(int x, int y) const {
        return pixels != nullptr && x >= 0 && x < width && y >= 0 && y < height;
    }
};

// Blits ----------------------------------------------------------------------------------------

// Copies the whole image into the canvas with its top-left pixel at (x, y): image pixel (i, j)
// replaces the canvas's pixel (x + i, y + j), alpha included.
void Blit(const CCanvas& target, const CImage& image, int x, int y);
void Blit(const CImage& image, int x, int y);

// Copies the rectangle of srcW x srcH pixels whose top-left is (srcX, srcY) in the image to the
// canvas at (x, y): image pixel (srcX + i, srcY + j) replaces the canvas's pixel (x + i, y + j)
// for 0 <= i < srcW and 0 <= j < srcH. Where the rectangle reaches outside the image there is no
// pixel to copy and the canvas keeps its own; nothing shifts. A width or height below 1 copies
// nothing.
void Blit(const CCanvas& target, const CImage& image, int srcX, int srcY, int srcW, int srcH, int x,
          int y);
void Blit(const CImage& image, int srcX, int srcY, int srcW, int srcH, int x, int y);

// The two Blits above with each canvas pixel d becoming BlendColor(s, d) instead of s, on any
// canvas.
void BlitBlended(const CCanvas& target, const CImage& image, int x, int y);
void BlitBlended(const CImage& image, int x, int y);
void BlitBlended(const CCanvas& target, const CImage& image, int srcX, int srcY, int srcW, int srcH,
                 int x, int y);
void BlitBlended(const CImage& image, int srcX, int srcY, int srcW, int srcH, int x, int y);

// Transformed blits ----------------------------------------------------------------------------

// How BlitTransformed draws: the source rectangle is first flipped (flipX mirrors it left to
// right, flipY top to bottom, each in the image's own axes), then turned clockwise by
// quarterTurns quarter turns (any int, taken modulo 4: -1 is a quarter turn counter-clockwise),
// then scaled to the destination rectangle; each pixel it takes is tinted, then stored, or
// blended when `blend` is set or the canvas blends.
//
// The tint multiplies each channel of a source pixel, alpha included, by the tint's:
//
//     (s * t + 127) / 255        (integer division, truncating)
//
// where s is the channel of the source pixel and t the same channel of the tint: s * t / 255
// rounded to the nearest integer (no tie can occur). A white opaque tint, the default, changes
// nothing; a tint's alpha of 128 halves every pixel's alpha.
struct CBlitOptions {
    bool flipX = false;
    bool flipY = false;
    int quarterTurns = 0;
    CColor tint = CColor(0xFFFFFFFFu);
    bool blend = false;
    float degrees = 0;    // rotation, clockwise, after everything else (see BlitTransformed)
    bool smooth = false;  // bilinear sampling instead of nearest

    // The same options with the flips toggled where asked.
    CBlitOptions Flipped(bool horizontally, bool vertically) const {
        CBlitOptions o = *this;
        o.flipX = o.flipX != horizontally;
        o.flipY = o.flipY != vertically;
        return o;
    }
    // The same options turned `turns` quarter turns further clockwise (modulo 4).
    CBlitOptions Turned(int turns) const {
        CBlitOptions o = *this;
        o.quarterTurns = (o.quarterTurns % 4 + turns % 4) % 4;
        return o;
    }
    // The same options with this tint.
    CBlitOptions Tinted(CColor c) const {
        CBlitOptions o = *this;
        o.tint = c;
        return o;
    }
    // The same options, blending.
    CBlitOptions Blended() const {
        CBlitOptions o = *this;
        o.blend = true;
        return o;
    }
    // The same options rotated `degrees` further clockwise (the two angles added as floats).
    CBlitOptions Rotated(float by) const {
        CBlitOptions o = *this;
        o.degrees = o.degrees + by;
        return o;
    }
    // The same options sampling bilinearly, for scaling and rotation alike.
    CBlitOptions Smooth() const {
        CBlitOptions o = *this;
        o.smooth = true;
        return o;
    }
};

// Draws the rectangle of srcW x srcH pixels whose top-left is (srcX, srcY) in the image, flipped
// and turned as `options` say, into the w x h rectangle whose top-left is (x, y) in the canvas,
// by nearest-neighbour sampling at pixel centres. The turned rectangle is W x H pixels: srcW x
// srcH after an even number of turns, srcH x srcW after an odd one. For 0 <= i < w and
// 0 <= j < h, the canvas's pixel (x + i, y + j) takes the turned rectangle's pixel (u, v) with
//
//     u = floor((2 * i + 1) * W / (2 * w)),   v = floor((2 * j + 1) * H / (2 * h))
//
// exactly, in integers, for any int sizes. So a factor k (w = k * W) gives each pixel exactly
// k columns, w = W gives each one column, and shrinking by k (W = k * w) takes every k-th pixel,
// from the one at k / 2. The turned rectangle's (u, v) is the flipped rectangle's (p, q):
//
//     0 turns: (u, v)    1 turn: (v, srcH - 1 - u)    2 turns: (srcW - 1 - u, srcH - 1 - v)
//     3 turns: (srcW - 1 - v, u)
//
// and the flipped rectangle's (p, q) is image pixel (srcX + a, srcY + b), where a is p, or
// srcW - 1 - p with flipX, and b is q, or srcH - 1 - q with flipY. Where that image pixel does not
// exist the canvas keeps its own, as Blit does. A width or height below 1, of either rectangle,
// draws nothing. With no flip, turn or tint and w x h = srcW x srcH, this is Blit (BlitBlended
// with `blend`).
//
// Rotation (Rotated) turns the result clockwise by the angle about the centre of the w x h
// rectangle, and Smooth samples bilinearly; both are worked out in integers, the same on every
// platform. The angle in degrees is taken modulo 360 into [0, 360) (exactly, in double precision),
// split into k = floor(angle / 90) quarter turns and a rest r in [0, 90), and
//
//     c = round(65536 cos r), s = round(65536 sin r)
//
// (half-way away from zero) with cos and sin of r * pi / 180 from their Taylor series to the x^16
// and x^17 terms, evaluated in double precision from the highest term down; then (C, S) is (c, s),
// (-s, c), (-c, -s) or (s, -c) for k = 0, 1, 2, 3. So 90, 180 and 270 degrees are exact quarter
// turns, and 0 is no rotation. For the canvas's pixel (px, py), with
//
//     dx = 2 px + 1 - (2 x + w),   dy = 2 py + 1 - (2 y + h)
//     A = dx C + dy S + 65536 w,   B = -dx S + dy C + 65536 h,
//
// the pixel is drawn when 0 <= A < 131072 w and 0 <= B < 131072 h (its centre, turned back, lies
// in the rectangle) and left alone otherwise. Nearest sampling takes the turned rectangle's pixel
//
//     u = floor(A W / (131072 w)),   v = floor(B H / (131072 h)),
//
// which without rotation is the rule above. Smooth sampling takes the point in 256ths of a pixel,
// tu = floor(256 A W / (131072 w)) - 128 and tv likewise, and mixes the four pixels u0 = floor(tu
// / 256), u0 + 1 by v0, v0 + 1 (each kept within the turned rectangle) with the weights
// (256 - fx)(256 - fy), fx (256 - fy), (256 - fx) fy, fx fy, where fx = tu - 256 u0 and fy
// likewise: with weights q times each pixel's alpha, the alpha becomes (sum of q alpha + 32768) /
// 65536 and each colour channel the nearest integer to sum(q alpha channel) / sum(q alpha)
// (half-way up; 0 where every weight's alpha is 0), so clear pixels lend no colour. Where an image
// pixel a sample needs does not exist, the canvas keeps its pixel. The result is then tinted,
// stored or blended as above. A NaN or infinite angle draws nothing; Rotated(0) without Smooth is
// exactly the blit without rotation, and on a square image Rotated(90) is exactly Turned(1) and
// Rotated(180) exactly Flipped(true, true), on any rectangle.
void BlitTransformed(const CCanvas& target, const CImage& image, int srcX, int srcY, int srcW,
                     int srcH, int x, int y, int w, int h, const CBlitOptions& options);
void BlitTransformed(const CImage& image, int srcX, int srcY, int srcW, int srcH, int x, int y,
                     int w, int h, const CBlitOptions& options);

// The whole image, transformed into the w x h rectangle at (x, y).
void BlitTransformed(const CCanvas& target, const CImage& image, int x, int y, int w, int h,
                     const CBlitOptions& options);
void BlitTransformed(const CImage& image, int x, int y, int w, int h, const CBlitOptions& options);

// The whole image, transformed at its own size: width x height at (x, y), or height x width after
// an odd number of quarter turns.
void BlitTransformed(const CCanvas& target, const CImage& image, int x, int y,
                     const CBlitOptions& options);
void BlitTransformed(const CImage& image, int x, int y, const CBlitOptions& options);

// The whole image, or its rectangle at (srcX, srcY), scaled to the w x h rectangle at (x, y) and
// copied (blended on a blending canvas): BlitTransformed with the default options.
void BlitScaled(const CCanvas& target, const CImage& image, int x, int y, int w, int h);
void BlitScaled(const CImage& image, int x, int y, int w, int h);
void BlitScaled(const CCanvas& target, const CImage& image, int srcX, int srcY, int srcW, int srcH,
                int x, int y, int w, int h);
void BlitScaled(const CImage& image, int srcX, int srcY, int srcW, int srcH, int x, int y, int w,
                int h);

// The whole image at (x, y), tinted and blended: BlitTransformed with the options tint and blend.
void BlitTinted(const CCanvas& target, const CImage& image, int x, int y, CColor tint);
void BlitTinted(const CImage& image, int x, int y, CColor tint);
