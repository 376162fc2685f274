// Aliased polygons and ellipses for pixel art, exact like the triangles and circles: into a
// canvas (see canvas.h) or, in the forms without one, into the global screen's pixel buffer.
//
// Each operation comes in two forms with the same rules. The one taking a canvas first draws in
// that canvas's coordinates and clips to its visible part; on a blending canvas (Blended) every
// pixel the shape sets becomes BlendColor(c, old), exactly once, even where its parts meet or
// overlap (a polygon's edges at its corners or where they cross, an ellipse's mirrored quarters).
// On a canvas in over mode (CCanvas::Over) it becomes OverColor(c, old) instead, also once. The
// global form is the same operation on screen.Canvas(): the colour is stored as it is.
//
// Every operation clips: for any int coordinates and radii, it writes exactly the pixels of the
// unclipped shape that lie inside the canvas (or the screen's buffer) and nothing else, at a cost
// that follows the visible rows (and, for polygons, the number of points). An empty canvas, the
// screen without a buffer, a null point list or a count below 1 draws nothing.
#pragma once

#include "canvas.h"
#include "color.h"

// A point in whole pixels.
struct CPoint {
    int x, y;
};

// Polygons -------------------------------------------------------------------------------------

// The filled polygon through points[0], ..., points[count - 1] and back: the pixels whose centres
// (x + 1/2, y + 1/2) it encloses by the non-zero rule (the edges' winding number around the centre
// is not 0), where a centre exactly on an edge is taken as lying just right of it: the top-left
// rule of FillTriangle, by which polygons that share an edge, however they are wound, set each
// pixel along it exactly once. With int vertices no centre lies on a vertex or a horizontal
// edge. A polygon of fewer than three points, or of no area, draws nothing.
void FillPolygon(const CCanvas& target, const CPoint* points, int count, CColor c);
void FillPolygon(const CPoint* points, int count, CColor c);

// The outline: exactly the pixels of DrawLine(points[i], points[i + 1]) for every i and of
// DrawLine(points[count - 1], points[0]), each with DrawLine's rules (an edge whose ends coincide
// adds nothing). On a blending canvas each pixel of that union is blended once.
void DrawPolygon(const CCanvas& target, const CPoint* points, int count, CColor c);
void DrawPolygon(const CPoint* points, int count, CColor c);

// Ellipses -------------------------------------------------------------------------------------

// The filled ellipse around (cx, cy) with radii rx across and ry down, in exact integer
// arithmetic: the pixels (x, y) with |x - cx| <= rx, |y - cy| <= ry and
//
//     (x - cx)² ry² + (y - cy)² rx² <= rx² ry²,
//
// which for rx = ry are exactly FillCircle(cx, cy, rx)'s. A zero radius gives a line of pixels
// (both zero: the single pixel (cx, cy)); a negative one draws nothing.
void FillEllipse(const CCanvas& target, int cx, int cy, int rx, int ry, CColor c);
void FillEllipse(int cx, int cy, int rx, int ry, CColor c);

// The outline of that ellipse: in each of its columns the topmost and bottommost pixel of the
// filled ellipse, and in each of its rows the leftmost and rightmost one. For rx = ry these are
// exactly DrawCircle(cx, cy, rx)'s pixels. Zero and negative radii as FillEllipse.
void DrawEllipse(const CCanvas& target, int cx, int cy, int rx, int ry, CColor c);
void DrawEllipse(int cx, int cy, int rx, int ry, CColor c);
