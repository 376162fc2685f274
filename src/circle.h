// Circles into the global screen's pixel buffer: outlines and filled discs. The colour is stored
// as it is (alpha is not applied) and nothing is blended.
//
// Both operations clip to the buffer like those of draw.h: for any centre and any radius up to
// INT_MAX, they write exactly the pixels of the unclipped circle that lie inside the buffer and
// nothing else, and their cost follows the visible part, not the radius. Without a buffer (see
// CScreen::CreateBuffer) nothing is drawn.
#pragma once

#include "color.h"

// The outline of the circle of radius r around (cx, cy), in exact integer arithmetic: one
// octant walked from (0, r), x stepping by one and y stepping down by one once the next x has
// x² + y² > r², for as long as x <= y; then that octant mirrored eight ways about the centre.
// Every pixel lies on or just inside the ideal circle; the pixels (cx, cy ± r) and (cx ± r, cy)
// are always set. r = 0 sets the single pixel (cx, cy); r < 0 draws nothing.
void DrawCircle(int cx, int cy, int r, CColor c);

// The disc that DrawCircle(cx, cy, r) outlines: on every row the outline touches (cy - r to
// cy + r), every pixel from that row's leftmost to its rightmost outline pixel, each written once.
// The outline lies wholly inside the disc. These are exactly the pixels (x, y) with
// (x - cx)² + (y - cy)² <= r². r = 0 sets the single pixel (cx, cy); r < 0 draws nothing.
void FillCircle(int cx, int cy, int r, CColor c);
