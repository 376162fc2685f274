// Shape drawing into the global screen's pixel buffer: rectangle outlines, filled rectangles and
// lines. The colour is stored as it is (alpha is not applied) and nothing is blended.
//
// Every operation clips to the buffer: for any coordinates at all, including INT_MIN and INT_MAX,
// it writes exactly the pixels of the unclipped shape that lie inside the buffer and nothing
// else, and its cost follows the visible part, not the size asked for. Without a buffer
// (see CScreen::CreateBuffer) nothing is drawn.
#pragma once

#include "color.h"

// Outline of the rectangle with corners (x1, y1) and (x2, y2), both included. The top and
// bottom rows (y1 and y2) cover columns x1..x2 and are drawn only when x1 <= x2; the left and
// right columns (x1 and x2) cover only the rows strictly between y1 and y2. Corners are not
// swapped into order: with x1 > x2 only the two columns are drawn, with y1 > y2 only the two rows,
// with both reversed nothing.
void DrawRect(int x1, int y1, int x2, int y2, CColor c);

// The half-open area x1 <= x < x2, y1 <= y < y2: x2 - x1 columns by y2 - y1 rows. Reversed or
// empty ranges draw nothing.
void FillRect(int x1, int y1, int x2, int y2, CColor c);

// The line from (x1, y1) to (x2, y2), both ends included, one pixel per step of the longer axis
// (Bresenham). Where the ideal line passes exactly half-way between two pixels, the one toward
// the end point is taken, so A->B and B->A can differ. A line whose ends coincide draws nothing.
void DrawLine(int x1, int y1, int x2, int y2, CColor c);
