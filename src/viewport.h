// CViewport: where a buffer of fixed size appears in a window of any size, and which buffer pixel
// lies under a point of that window.
//
// Three sizes meet here. The buffer has bufferW x bufferH pixels. The window has windowW x
// windowH points, the unit of SDL's mouse events. The output (the renderer's drawable) has
// outputW x outputH pixels; it equals the window size except on a HiDPI screen, where one point
// covers several output pixels. The picture is the rectangle `rect` of the output, centred, with
// black bars around it where it does not fill the output.
//
//     CViewport v;
//     v.Fit(320, 240, windowW, windowH, outputW, outputH, CViewport::kInteger);
//     v.rect;                            // the picture, in output pixels
//     v.ToBuffer(mouseX, mouseY, &x, &y);  // a window point to a buffer pixel
//
// A plain value: no SDL objects, nothing to release.
#pragma once

#include <SDL.h>

class CViewport {
public:
    // Types and constants ----------------------------------------------------------------------

    // How the buffer is scaled to the output.
    enum Mode {
        // The largest whole scale at which the buffer fits (crisp pixels, each s x s output
        // pixels); at least 1, so an output smaller than the buffer shows its centre, cropped.
        kInteger = 0,
        // The largest picture with the buffer's aspect ratio that fits, at any scale; pixels may
        // then differ in size by one output pixel.
        kBestFit = 1,
    };

    // Sizes are clamped to 1 ... kMaxSize before use, so any input gives a usable layout.
    static constexpr int kMaxSize = 1 << 20;

    // Construction and set-up ------------------------------------------------------------------

    // A 1 x 1 buffer in a 1 x 1 window, shown at scale 1.
    constexpr CViewport() = default;

    // Lays the buffer out in the window: computes `rect` and keeps the sizes for ToBuffer.
    // Sizes below 1 count as 1 (a minimised window), sizes above kMaxSize as kMaxSize.
    // In kInteger mode `scale` is the whole scale used; in kBestFit mode it is the largest whole
    // scale that would fit, for information only.
    void Fit(int bufferW, int bufferH, int windowW, int windowH, int outputW, int outputH,
             Mode mode);

    // Queries ----------------------------------------------------------------------------------

    // The buffer pixel shown under window point (wx, wy): the output pixel that holds the
    // point's centre (on a tie between two output pixels, the right or lower one), then the
    // buffer pixel whose picture covers that output pixel's centre. Points on the bars or outside
    // the window give coordinates outside 0 ... bufferW - 1 (0 ... bufferH - 1), continuing the
    // buffer's grid: one scaled pixel to the left of the picture is x = -1. Exact for every int
    // input; results are clamped to +-2^30 only for points more than 2^24 output pixels away.
    // With kInteger the picture holds whole s x s blocks, so this is exactly the block under the
    // point. With kBestFit an output pixel's centre can fall exactly on the boundary between two
    // buffer pixels; renderers differ in which one they show there (Mesa shows the left or upper
    // one), and ToBuffer takes the right or lower one.
    void ToBuffer(int wx, int wy, int* bx, int* by) const;

    // True when ToBuffer's result for (wx, wy) lies inside the buffer.
    bool Contains(int wx, int wy) const;

    // Data: set by Fit -------------------------------------------------------------------------
    int bufferW = 1;               // buffer size, pixels
    int bufferH = 1;               //
    int windowW = 1;               // window size, points
    int windowH = 1;               //
    int outputW = 1;               // output size, pixels
    int outputH = 1;               //
    Mode mode = kInteger;          // how the buffer is scaled
    int scale = 1;                 // the whole scale (see Fit)
    SDL_Rect rect = {0, 0, 1, 1};  // the picture in the output; x, y may be negative (cropped)
};
