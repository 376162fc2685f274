// Circles: outlines and filled discs, into any canvas (see canvas.h) or, in the forms without
// one, into the global screen's pixel buffer. Into the screen's buffer and into plain canvases
// the colour is stored as it is (alpha is not applied); a blending canvas blends it instead.
//
// Every operation clips to its target like those of draw.h: for any centre and any radius up to
// INT_MAX, it writes exactly the pixels of the unclipped circle that lie inside the target (a
// canvas's visible part, or the screen's buffer) and nothing else, and its cost follows the
// visible part, not the radius. An empty canvas, or the screen without a buffer (see
// CScreen::CreateBuffer), draws nothing.
//
// On a blending canvas every pixel the plain operation would set becomes BlendColor(c, old), once,
// even where the outline's mirrored octants meet (on the axes through the centre and on the
// diagonals) and where a small circle's mirrored points coincide.
#pragma once

#include "canvas.h"
#include "color.h"

// The outline of the circle of radius r around (cx, cy), in exact integer arithmetic: one
// octant walked from (0, r), x stepping by one and y stepping down by one once the next x has
// x² + y² > r², for as long as x <= y; then that octant mirrored eight ways about the centre.
// Every pixel lies on or just inside the ideal circle; the pixels (cx, cy ± r) and (cx ± r, cy)
// are always set. r = 0 sets the single pixel (cx, cy); r < 0 draws nothing.
void DrawCircle(int cx, int cy, int r, CColor c);

// DrawCircle into `target`, in the target's coordinates: the same pixels, clipped to its visible
// part; blended once each on a blending canvas.
void DrawCircle(const CCanvas& target, int cx, int cy, int r, CColor c);

// The disc that DrawCircle(cx, cy, r) outlines: on every row the outline touches (cy - r to
// cy + r), every pixel from that row's leftmost to its rightmost outline pixel, each written once.
// The outline lies wholly inside the disc. These are exactly the pixels (x, y) with
// (x - cx)² + (y - cy)² <= r². r = 0 sets the single pixel (cx, cy); r < 0 draws nothing.
void FillCircle(int cx, int cy, int r, CColor c);

// FillCircle into `target`, in the target's coordinates: the same pixels, clipped to its visible
// part; blended once each on a blending canvas.
void FillCircle(const CCanvas& target, int cx, int cy, int r, CColor c);
