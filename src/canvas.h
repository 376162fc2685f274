// CCanvas: a view of pixels to draw into. Every drawing operation of the kit takes one as its
// first argument: the screen's buffer (screen.Canvas()), an image (image.Canvas()), or a clipping
// view cut from either (Sub), plain or blending (Blended).
//
//     CCanvas panel = screen.Canvas().Sub(20, 20, 200, 100);  // (0, 0) is the screen's (20, 20)
//     FillRect(panel, 0, 0, 200, 100, CColor(0, 0, 64, 255));
//     DrawLine(panel, -50, 50, 250, 50, white);               // clipped to the panel
//     FillCircle(panel.Blended(), 100, 50, 40, CColor(255, 0, 0, 128));  // translucent
//
// A canvas owns nothing: it is four numbers, a pointer and two flags, cheap to copy and to pass by
// value or const reference. It stays valid as long as the memory it views does (a screen's
// buffer until Destroy, an image's pixels until it is destroyed, re-created or moved from).
//
// Coordinates are those of the view: (0, 0) is the view's top-left, x to the right, y down, any
// int. What a canvas may write is the rectangle of `width` x `height` pixels starting at `pixels`,
// rows `pitch` pixels apart; that rectangle sits at (originX, originY) in the view's coordinates.
// So drawing at (x, y) writes
//
//     pixels[(y - originY) * pitch + (x - originX)]
//
// when originX <= x < originX + width and originY <= y < originY + height, and nothing otherwise.
// For a whole buffer, and for any view that lies wholly inside its parent, originX and originY
// are 0 and width x height is the view's own size; a view that reaches past its parent's left or
// top edge keeps its coordinates, and its visible part starts further in (originX or originY
// above 0). An empty canvas (width or height 0) draws nothing.
//
// Plain canvases store the colour as it is, alpha included. A blending canvas (Blended) replaces
// every pixel an operation sets by BlendColor(c, old) instead, where old is what the pixel held
// before the operation: each pixel of the shape exactly once, even where the shape's own parts
// meet (a rectangle outline's corners, a circle's octant seams, a triangle's edges).
#pragma once

#include <cassert>  // Required for: assert() on pixel coordinates in debug builds

#include "color.h"

class CCanvas {
public:
    // Construction ----------------------------------------------------------------------------

    // The empty canvas: draws nothing.
    constexpr CCanvas() = default;

    // The whole w x h picture at `memory`, rows `pitchPixels` apart, plain, with (0, 0) at
    // memory[0]. Empty when memory is null, w or h is below 1, or pitchPixels is below w.
    CCanvas(CColor* memory, int w, int h, int pitchPixels) {
        if (memory != nullptr && w >= 1 && h >= 1 && pitchPixels >= w) {
            pixels = memory;
            width = w;
            height = h;
            pitch = pitchPixels;
        }
    }

    // Views -----------------------------------------------------------------------------------

    // The view whose (0, 0) is this canvas's (x, y) and which clips to the rectangle
    // [x, x + w) x [y, y + h) of this canvas: drawing into it at (u, v) sets exactly what drawing
    // into this canvas at (x + u, y + v) would set inside that rectangle, and nothing outside it.
    // Any int arguments: a rectangle partly or wholly outside this canvas's visible part, or a
    // width or height below 1, gives the part that remains, possibly empty. Keeps the blend mode.
    // Views nest: a view of a view clips to both.
    CCanvas Sub(int x, int y, int w, int h) const;

    // The same view, blending every pixel an operation sets (see above).
    CCanvas Blended() const {
        CCanvas c = *this;
        c.blended = true;
        c.over = false;
        return c;
    }
    // The same view in "over" mode, for layers with an alpha of their own: every pixel an
    // operation sets becomes OverColor(c, old) (color.h) instead, once, as on a blending canvas.
    // Drawing shapes and blits onto a clear image through Over() and then blending that image
    // onto an opaque picture gives what drawing them onto the picture through Blended() gives,
    // within the bound docs/guide.md states.
    CCanvas Over() const {
        CCanvas c = *this;
        c.blended = true;
        c.over = true;
        return c;
    }
    // The same view, storing colours as they are.
    CCanvas Plain() const {
        CCanvas c = *this;
        c.blended = false;
        c.over = false;
        return c;
    }

    // Queries ---------------------------------------------------------------------------------

    // True when there is nothing to draw into.
    bool IsEmpty() const { return pixels == nullptr || width <= 0 || height <= 0; }

    // Whether drawing at (x, y) reaches a pixel.
    bool Contains(int x, int y) const {
        return !IsEmpty() && x >= originX && x - originX < width && y >= originY &&
               y - originY < height;
    }

    // The pixel at (x, y). Needs Contains(x, y); checked by an assertion in debug builds only.
    CColor GetPixel(int x, int y) const {
        assert(Contains(x, y));
        return *At(x, y);
    }

    // Operations ------------------------------------------------------------------------------

    // Sets the pixel at (x, y) to c, blended on a blending canvas. Outside the canvas nothing.
    void Plot(int x, int y, CColor c) const;

    // Every pixel of the canvas becomes c (on a blending canvas, BlendColor(c, old)).
    void Clear(CColor c) const;

    // Data ------------------------------------------------------------------------------------
    CColor* pixels = nullptr;  // the first visible pixel: view coordinates (originX, originY)
    int width = 0;             // visible pixels per row
    int height = 0;            // visible rows
    int pitch = 0;             // pixels from one row to the next, >= width
    int originX = 0;           // the view's x of pixels[0], >= 0
    int originY = 0;           // the view's y of pixels[0], >= 0
    bool blended = false;      // BlendColor instead of a store (OverColor with `over`)
    bool over = false;         // OverColor instead of BlendColor; only with `blended`

private:
    // The address of view pixel (x, y), which must be visible.
    CColor* At(int x, int y) const {
        return pixels + (static_cast<long long>(y) - originY) * pitch +
               (static_cast<long long>(x) - originX);
    }
};
