// Triangles: outlines and filled triangles, into a canvas (see canvas.h) or into the global
// screen's pixel buffer.
//
// Each operation comes in two forms with the same rules. The one taking a canvas first draws in
// that canvas's coordinates and clips to its visible part; on a blending canvas (Blended) every
// pixel the triangle sets becomes BlendColor(c, old), exactly once, even where an outline's edges
// meet or overlap. The global form is the same operation on screen.Canvas(): the colour is stored
// as it is (alpha is not applied) and nothing is blended.
//
// Both operations clip like those of draw.h: for any vertices at all, including INT_MIN and
// INT_MAX, they write exactly the pixels of the unclipped triangle that lie inside the canvas (or
// the screen's buffer) and nothing else, and their cost follows the visible part, not the size of
// the triangle. An empty canvas, or the screen without a buffer (see CScreen::CreateBuffer), gets
// nothing drawn.
#pragma once

#include "canvas.h"
#include "color.h"

// The outline of the triangle (x1, y1), (x2, y2), (x3, y3): exactly the pixels of
// DrawLine(x1, y1, x2, y2), DrawLine(x2, y2, x3, y3) and DrawLine(x3, y3, x1, y1), so each edge
// follows DrawLine's rules, direction included, and an edge whose ends coincide adds nothing
// (three equal vertices draw nothing). On a blending canvas each pixel of that union is blended
// once, however the edges meet or overlap (shared vertices, collinear or very acute triangles).
void DrawTriangle(const CCanvas& target, int x1, int y1, int x2, int y2, int x3, int y3, CColor c);
// The same on the screen's buffer, stored.
void DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, CColor c);

// The filled triangle (x1, y1), (x2, y2), (x3, y3): the pixels whose centres (x + 1/2, y + 1/2)
// lie inside it, by the top-left rule where a centre lies exactly on an edge: it belongs to the
// triangle when that edge is a left edge (the inside lies to its right) or a top edge
// (horizontal, the inside below it), and not otherwise. With integer vertices no centre lies on a
// vertex or a horizontal edge, so in effect centres on left edges are in and centres on right
// edges are out. Triangles that share an edge, and fans around a shared vertex, thus cover every
// pixel along it exactly once. Decided exactly for any vertices, in either winding; a triangle of
// zero area (vertices equal or on one line) draws nothing.
void FillTriangle(int x1, int y1, int x2, int y2, int x3, int y3, CColor c);

// FillTriangle into `target`, in the target's coordinates: the same pixels, clipped to its
// visible part, for any vertices at all, at a cost that follows that part. An empty canvas draws
// nothing. On a blending canvas each of those pixels becomes BlendColor(c, old), once.
void FillTriangle(const CCanvas& target, int x1, int y1, int x2, int y2, int x3, int y3, CColor c);
