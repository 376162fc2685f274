// Paths: outlines of straight lines and curves in fractional pixels, filled or stroked with
// anti-aliased edges into any canvas (see canvas.h).
//
//     CPath star;
//     star.MoveTo(50, 10).LineTo(62, 45).LineTo(95, 45).LineTo(68, 65).LineTo(78, 98)
//         .LineTo(50, 77).LineTo(22, 98).LineTo(32, 65).LineTo(5, 45).LineTo(38, 45).Close();
//     FillPath(screen.Canvas(), star, CColor(255, 200, 0, 255));
//     StrokePath(screen.Canvas(), star, CStroke{3, CJoin::kRound}, CColor(0, 0, 0, 160));
//     StrokeLine(screen.Canvas(), 10.5f, 10.5f, 200.25f, 80, 1.5f, CColor(255, 255, 255, 255));
//
// Coordinates are float pixels in the canvas's coordinates: pixel (i, j) is the square
// [i, i + 1) x [j, j + 1), its centre (i + 0.5, j + 0.5).
//
// The grid. Every coordinate a path is given is converted at once to a multiple of 1/256 pixel,
// the nearest one (a value half-way between two goes away from zero), so a multiple of 1/256 is
// taken exactly. A finite coordinate beyond +-2^30 pixels becomes +-2^30. From there on every
// computation the fill makes is in integers, so every platform draws the same pixels.
//
// Curves. QuadTo and CubicTo are replaced at once by n straight segments between the curve's
// points at t = k / n, each point computed exactly from the control points on the grid and
// rounded to the grid as above. n is the least count for which the chords lie within 1/128 pixel
// of the curve (from the control points' second differences: M / (4 n^2) for a quadratic and
// 3 M / (4 n^2) for a cubic, with M their largest |dx| + |dy|), at most 65536; with the rounding of
// the points the polyline lies within 1/64 pixel of the true curve (for curves no larger than 2^16
// pixels, where n stays below its cap). AddCircle, AddEllipse and AddRoundedRect's corners are
// cubic arcs of 45 degrees each, whose largest distance from the true circle or ellipse is below
// 4.3e-6 times the radius, then flattened by the same rule.
//
// Bad input. A contour with a NaN or infinite coordinate anywhere is skipped whole by the fill
// and the stroke; the path's other contours are drawn. A negative or NaN radius, width or height
// given to a shape adds nothing; a zero one adds a contour of no area, which fills nothing. A
// path of any number of points costs memory for its points only (16 bytes each); where that
// memory cannot be had, the points that did not fit are dropped, the contour they belonged to is
// skipped, and OutOfMemory() says so.
#pragma once

#include <cstddef>  // Required for: std::size_t
#include <cstdint>  // Required for: std::int64_t

#include "canvas.h"
#include "color.h"

// A point in float pixels.
struct CPointF {
    float x, y;
};

// Which pixels a fill covers where contours overlap or cross. The winding number of a point is
// how many times the path's contours go around it, counted with their direction.
enum class CFillRule {
    kNonZero,  // covered where the winding number is not 0
    kEvenOdd,  // covered where it is odd
};

class CPath {
public:
    // A point on the path's grid: x and y in 1/256 pixel.
    struct CFixed {
        std::int64_t x, y;
    };
    // One contour: `count` points from `first` on, and whether it was closed.
    struct CContour {
        std::size_t first, count;
        bool closed;
        bool skipped;  // it had a NaN or infinite coordinate, or lost points to memory
    };

    // Construction ----------------------------------------------------------------------------

    // An empty path.
    CPath() = default;
    // Takes the contours of `other`, which is left empty.
    CPath(CPath&& other) noexcept;
    CPath& operator=(CPath&& other) noexcept;
    // Paths are not copied by accident.
    CPath(const CPath&) = delete;
    CPath& operator=(const CPath&) = delete;
    ~CPath() { Clear(); }

    // Building --------------------------------------------------------------------------------

    // Starts a new contour at (x, y).
    CPath& MoveTo(float x, float y);
    // A straight segment from the current point to (x, y). With no current point (a new path, or
    // after a shape), it starts a contour at (x, y) instead.
    CPath& LineTo(float x, float y);
    // A quadratic Bezier curve from the current point through control point (cx, cy) to (x, y).
    // With no current point, it starts from (cx, cy).
    CPath& QuadTo(float cx, float cy, float x, float y);
    // A cubic Bezier curve from the current point with control points (c1x, c1y), (c2x, c2y) to
    // (x, y). With no current point, it starts from (c1x, c1y).
    CPath& CubicTo(float c1x, float c1y, float c2x, float c2y, float x, float y);
    // Closes the current contour back to its start: a stroke joins its ends. The current point
    // becomes that start, and a segment drawn from it begins a new contour there. Without a
    // current contour it does nothing.
    CPath& Close();

    // Shapes: each adds a closed contour of its own, wound clockwise on the screen (x right, y
    // down), and leaves no current point.

    // The rectangle from (x, y), w wide and h high.
    CPath& AddRect(float x, float y, float w, float h);
    // The same rectangle with its corners rounded by quarter circles of radius r, at most half
    // the shorter side (a larger r is taken as that); r <= 0 gives the plain rectangle.
    CPath& AddRoundedRect(float x, float y, float w, float h, float r);
    // The circle of radius r around (cx, cy).
    CPath& AddCircle(float cx, float cy, float r);
    // The ellipse around (cx, cy) with radii rx across and ry down.
    CPath& AddEllipse(float cx, float cy, float rx, float ry);
    // The closed polygon through count points (nothing for count < 1 or a null pointer).
    CPath& AddPolygon(const CPointF* points, int count);

    // Empties the path and releases its memory.
    void Clear();

    // Queries ---------------------------------------------------------------------------------

    bool IsEmpty() const { return contourCount == 0; }
    // Whether memory ran out while building: some points were dropped (see above).
    bool OutOfMemory() const { return outOfMemory; }

    // The path as the fill sees it: its contours, and their points on the grid.
    std::size_t ContourCount() const { return contourCount; }
    const CContour& Contour(std::size_t i) const { return contours[i]; }
    const CFixed& Point(std::size_t i) const { return points[i]; }

private:
    bool Push(CFixed p);
    bool BeginContour(CFixed p, bool bad);
    bool Start(float x, float y);
    void Cubic(CFixed p1, CFixed p2, CFixed p3);
    void Arcs(CFixed centre, std::int64_t rx, std::int64_t ry, int first, int count);
    CFixed Last() const { return points[pointCount - 1]; }
    void MarkBad() { contours[contourCount - 1].skipped = true; }
    void EndShape();

    CFixed* points = nullptr;
    std::size_t pointCount = 0, pointCapacity = 0;
    CContour* contours = nullptr;
    std::size_t contourCount = 0, contourCapacity = 0;
    bool current = false;      // the last contour takes segments
    bool closedStart = false;  // the last contour was closed: a segment starts a new one there
    bool outOfMemory = false;
};

// Filling ----------------------------------------------------------------------------------------

// Fills the path, every contour closed by a straight segment back to its start, anti-aliased.
//
// A pixel's coverage is worked out from the winding number w(p) over its square S. Let
// A = |integral of w over S| (in pixel areas): for the non-zero rule the coverage is min(A, 1);
// for the even-odd rule it is A folded into [0, 1] (A modulo 2, and 2 minus that when it is above
// 1). Where contours do not overlap, A is the area of the filled region inside the square, so the
// coverage is that area; where they overlap, a pixel wholly inside is covered 1 by the non-zero
// rule and by whatever parity the even-odd rule gives, and a pixel on an edge inside an overlap
// may count the overlap more than once. The area is found exactly on the grid but for the points
// where edges cross pixel boundaries, rounded to 1/4096 pixel, so the 8-bit coverage
// k = round(255 * coverage) is within 1 of the exact value, is exactly 255 for a pixel wholly
// covered, and a pixel the region does not touch is left as it was.
//
// Each covered pixel is then blended once, on any canvas, plain ones included: it becomes
// BlendColor(c', old) with c' = c but for its alpha (c.a * k + 127) / 255 (integer division), or
// OverColor(c', old) on a canvas in over mode (CCanvas::Over). Clipped exactly for any
// coordinates; the memory it takes is bounded by the visible part's width (at most 64 Ki cells of
// 8 bytes and a bit each, or one row of the visible width where that is wider, kept for the next
// fill) and its cost follows the visible rows and the path's segments.
void FillPath(const CCanvas& target, const CPath& path, CColor c,
              CFillRule rule = CFillRule::kNonZero);

// Stroking ---------------------------------------------------------------------------------------

// How a stroke turns at a corner between two segments, on its outer side.
enum class CJoin {
    kMiter,  // the outer edges extended to their meeting point, up to the miter limit
    kRound,  // a circular arc around the corner
    kBevel,  // a straight edge across the corner
};
// How a stroke ends at an open contour's ends.
enum class CCap {
    kButt,    // square, at the end point itself
    kRound,   // a half circle around the end point
    kSquare,  // square, half the width beyond the end point
};

// A stroke's shape. A miter whose length from the corner exceeds miterLimit times half the width
// (the ratio 1 / sin(angle / 2)) is drawn as a bevel; a limit below 1 or NaN is taken as 1.
struct CStroke {
    float width = 1;
    CJoin join = CJoin::kMiter;
    CCap cap = CCap::kButt;
    float miterLimit = 4;
};

// Strokes every contour of the path with a band `width` wide centred on it, anti-aliased. The
// band of each segment is the rectangle on it; closed contours are joined at every point, open
// ones at their inner points and capped at their ends; a contour of two or more points that all
// coincide is a dot: a circle (round cap), a square (square cap) or nothing (butt cap). Round joins
// and caps are polygons whose points lie on the circle of radius width / 2, at most 1/128 pixel
// from it for widths up to 13000 pixels.
//
// A stroke is one shape: its whole outline is filled once by the non-zero rule (see FillPath),
// where every part winds the same way, so where its own parts overlap (joins, a contour crossing
// itself, a closed contour's seam) each pixel is blended once, fully inside an overlap by
// coverage 1. A width that is NaN, infinite or not above 0 draws nothing; a width above 2^30 is
// taken as 2^30.
void StrokePath(const CCanvas& target, const CPath& path, const CStroke& stroke, CColor c);

// The segment from (x1, y1) to (x2, y2) stroked `width` wide with butt caps.
void StrokeLine(const CCanvas& target, float x1, float y1, float x2, float y2, float width,
                CColor c);
