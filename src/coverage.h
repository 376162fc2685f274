// The coverage rasteriser behind FillPath and StrokePath: closed outlines of straight segments on
// the 1/256-pixel grid, accumulated per pixel as the integral of their winding number over the
// pixel's square (see FillPath in path.h for the rule), then blended once into a canvas. Internal
// to the framework.
//
// The outline is handed over by a source that can be asked for its segments more than once: the
// pixels are worked in bands of rows, each band with its own accumulation cells, and the source
// is walked once per band, so that memory follows the visible part, not the outline's extent.
#pragma once

#include <cstdint>  // Required for: std::int64_t

#include "canvas.h"
#include "color.h"
#include "path.h"  // Required for: CFillRule

// Where the segments go: Line for each directed segment of closed outlines, in view coordinates
// of 1/256 pixel, each coordinate within +-2^38.
class CEdgeSink {
public:
    virtual void Line(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) = 0;

protected:
    ~CEdgeSink() = default;
};

// An outline: Emit hands every segment to the sink, the same ones each time it is called.
class CEdgeSource {
public:
    virtual void Emit(CEdgeSink& sink) const = 0;

protected:
    ~CEdgeSource() = default;
};

// The bounding box of an outline in 1/256 pixel: every point lies in [x0, x1] x [y0, y1].
struct CFixedBox {
    std::int64_t x0, y0, x1, y1;
};

// Fills the outline into the canvas by the rule, each covered pixel blended once with c's alpha
// scaled by its coverage (see FillPath). The box need only contain the outline.
void FillCoverage(const CCanvas& target, const CFixedBox& box, CFillRule rule, CColor c,
                  const CEdgeSource& source);
