// The operations of the other units on a canvas in "over" mode (CCanvas::Over): each is drawn
// plain into a mask over the part of the canvas it may reach, and every pixel it set there is
// then put over the canvas's pixel with OverColor, once. Internal to the framework.
#pragma once

#include <cstdint>     // Required for: std::int64_t
#include <functional>  // Required for: std::function

#include "canvas.h"
#include "color.h"

// The pixels an operation may reach, both ends included, in view coordinates.
struct COverBox {
    std::int64_t x0, y0, x1, y1;
};

// A shape in one colour: draw(mask, mark) draws it plain in `mark` into `mask`, a plain canvas
// with the target's coordinates; every pixel it marks becomes OverColor(c, old) in the target.
// The mask covers the box within the target's visible part, a band of rows at a time (at most
// 64 Ki pixels, or one row), and draw is called once per band. Nothing is drawn when the memory
// for a band cannot be had.
void ShapeOver(const CCanvas& target, const COverBox& box, CColor c,
               const std::function<void(const CCanvas& mask, CColor mark)>& draw);

// Pixels of their own colours (a blit): draw(mask) draws them plain into the mask, and every
// pixel it sets to s becomes OverColor(s, old). Drawn twice per band, onto masks cleared to two
// different values, so that a pixel set to either value is told from one left alone. With
// `oneBand` the whole box is one band, for a draw that reads the target's own memory.
void PixelsOver(const CCanvas& target, const COverBox& box, bool oneBand,
                const std::function<void(const CCanvas& mask)>& draw);
