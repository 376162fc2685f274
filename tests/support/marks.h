// Which pixels of a canvas are marked, that is hold the one colour a shape is drawn in, and the
// whole-canvas comparison against them, for the unit tests of the shapes drawn in one colour.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "canvas_reference.h"
#include "color.h"
#include "shape_reference.h"

namespace qvtest {

// One flag a pixel, row by row: set where the colour should be.
using Marks = std::vector<bool>;

// The marks of a picture whose rows read '#' for set and anything else for not.
inline Marks MarksOf(const std::vector<std::string>& rows) {
    Marks ink;
    for (const std::string& row : rows) {
        for (char p : row) {
            ink.push_back(p == '#');
        }
    }
    return ink;
}

// The marks of a w x h window of the canvas whose top left is at (left, top): set where the canvas
// holds `color`.
inline Marks MarksIn(const Canvas& canvas, CColor color, int left, int top, int w, int h) {
    Marks ink(static_cast<size_t>(w) * static_cast<size_t>(h), false);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            ink[static_cast<size_t>(x + y * w)] = canvas.At(x + left, y + top) == color;
        }
    }
    return ink;
}

// The marks of a w x h canvas set at the given points (x, y), all inside it.
inline Marks MarksAt(const std::set<std::pair<int, int>>& points, int w, int h) {
    Marks ink(static_cast<size_t>(w) * static_cast<size_t>(h), false);
    for (const auto& [x, y] : points) {
        ink[static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(w)] = true;
    }
    return ink;
}

// Whole-canvas comparison: `color` where `marks` is set, the canvas's paper elsewhere, the guards
// intact; the first differing pixel named.
inline testing::AssertionResult Matches(const Canvas& canvas, const Marks& ink, CColor color) {
    if (!canvas.GuardsIntact()) {
        return testing::AssertionFailure() << "wrote outside the buffer";
    }
    std::vector<CColor> want(ink.size(), canvas.Paper());
    for (size_t i = 0; i < ink.size(); ++i) {
        if (ink[i]) {
            want[i] = color;
        }
    }
    return SamePixels(canvas.Actual(), want, canvas.Width());
}

}  // namespace qvtest
