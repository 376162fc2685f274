// Shape drawing: rectangle outlines, filled rectangles and lines, into a canvas (see canvas.h) or
// into the global screen's pixel buffer.
//
// Each operation comes in two forms with the same rules. The one taking a canvas first draws in
// that canvas's coordinates and clips to its visible part; on a blending canvas (Blended) every
// pixel the shape sets becomes BlendColor(c, old), exactly once, even where the shape's parts
// meet (a rectangle outline's corners, its rows when y1 == y2, its columns when x1 == x2). The
// global form is the same operation on screen.Canvas(): the colour is stored as it is (alpha is
// not applied) and nothing is blended.
//
// Every operation clips: for any coordinates at all, including INT_MIN and INT_MAX, it writes
// exactly the pixels of the unclipped shape that lie inside the canvas (or the screen's buffer)
// and nothing else, and its cost follows the visible part, not the size asked for. An empty
// canvas, or the screen without a buffer (see CScreen::CreateBuffer), gets nothing drawn.
#pragma once

#include "canvas.h"
#include "color.h"

// Rectangles ----------------------------------------------------------------------------------

// Outline of the rectangle with corners (x1, y1) and (x2, y2), both included. The top and
// bottom rows (y1 and y2) cover columns x1..x2 and are drawn only when x1 <= x2; the left and
// right columns (x1 and x2) cover only the rows strictly between y1 and y2. Corners are not
// swapped into order: with x1 > x2 only the two columns are drawn, with y1 > y2 only the two rows,
// with both reversed nothing. A pixel shared by two edges is one pixel of the outline.
void DrawRect(const CCanvas& target, int x1, int y1, int x2, int y2, CColor c);
// The same on the screen's buffer, stored.
void DrawRect(int x1, int y1, int x2, int y2, CColor c);

// The half-open area x1 <= x < x2, y1 <= y < y2: x2 - x1 columns by y2 - y1 rows. Reversed or
// empty ranges draw nothing.
void FillRect(const CCanvas& target, int x1, int y1, int x2, int y2, CColor c);
// The same on the screen's buffer, stored.
void FillRect(int x1, int y1, int x2, int y2, CColor c);

// Lines ---------------------------------------------------------------------------------------

// The line from (x1, y1) to (x2, y2), both ends included, one pixel per step of the longer axis
// (Bresenham). Where the ideal line passes exactly half-way between two pixels, the one toward
// the end point is taken, so A->B and B->A can differ. A line whose ends coincide draws nothing.
void DrawLine(const CCanvas& target, int x1, int y1, int x2, int y2, CColor c);
// The same on the screen's buffer, stored.
void DrawLine(int x1, int y1, int x2, int y2, CColor c);
