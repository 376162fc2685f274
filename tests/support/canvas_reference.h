// Checks shared by the tests of every drawing operation on canvases: guarded pictures with a
// pitch wider than their width, a model of clipping views, a table of views cut at every kind of
// rectangle, and the three promises each operation keeps on any canvas:
//
//   1. drawn into a picture of its own size, it sets exactly what its global form sets in a
//      screen buffer of that size;
//   2. drawn into a view cut from a picture, it sets exactly what the same call moved by the
//      view's offset sets in the picture, inside the view's rectangle, and nothing outside it;
//   3. drawn into a blending canvas, every pixel the plain call sets becomes BlendColor(c, old),
//      once, and no other pixel changes.
//
// Shared by the unit tests and the fuzzer.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "canvas.h"
#include "shape_reference.h"
#include "view_model.h"

namespace qvtest {

// Whole-picture comparison, naming the first differing pixel.
inline testing::AssertionResult SamePixels(const std::vector<CColor>& got,
                                           const std::vector<CColor>& want, int w) {
    if (got.size() != want.size()) {
        return testing::AssertionFailure()
               << "sizes differ: " << got.size() << " pixels, " << want.size() << " expected";
    }
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] != want[i]) {
            return testing::AssertionFailure()
                   << "at (" << i % static_cast<size_t>(w) << ", " << i / static_cast<size_t>(w)
                   << ") got " << Hex(got[i]) << " expected " << Hex(want[i]);
        }
    }
    return testing::AssertionSuccess();
}

// One Sub call.
struct Cut {
    int x, y, w, h;
};
using Cuts = std::vector<Cut>;

inline std::string Describe(const Cuts& cuts) {
    std::string s = cuts.empty() ? "the whole picture" : "";
    for (const Cut& c : cuts) {
        s += ".Sub(" + std::to_string(c.x) + ", " + std::to_string(c.y) + ", " +
             std::to_string(c.w) + ", " + std::to_string(c.h) + ")";
    }
    return s;
}

// The view a chain of cuts makes of a canvas, and its model.
struct View {
    CCanvas canvas;
    ViewModel model;
};
inline View Cut(CCanvas whole, const Cuts& cuts) {
    View v{whole, ViewModel::Whole(whole.width, whole.height)};
    for (const struct Cut& c : cuts) {
        v.canvas = v.canvas.Sub(c.x, c.y, c.w, c.h);
        v.model = v.model.Sub(c.x, c.y, c.w, c.h);
    }
    return v;
}

// Views of a picture of about 60 x 40: inside, across each edge and corner, outside, empty,
// negative and huge sizes, at the ends of the int range, and nested two and three deep.
inline const std::vector<Cuts>& ViewCuts() {
    static const std::vector<Cuts> cuts = {
        {},
        {{0, 0, 61, 37}},
        {{7, 5, 30, 20}},
        {{-9, -6, 25, 18}},
        {{40, 25, 40, 40}},
        {{-100, 9, 1000, 7}},
        {{13, -100, 5, 1000}},
        {{61, 0, 5, 5}},
        {{0, 37, 5, 5}},
        {{-5, 0, 5, 5}},
        {{4, 4, 0, 5}},
        {{4, 4, 5, -3}},
        {{4, 4, INT_MIN, INT_MIN}},
        {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}},
        {{INT_MAX, INT_MAX, INT_MAX, INT_MAX}},
        {{-10, -10, INT_MAX, INT_MAX}},
        {{INT_MIN, 0, INT_MAX, 37}},
        {{3, 2, 50, 30}, {5, 4, 20, 12}},
        {{3, 2, 50, 30}, {-8, -6, 20, 20}},
        {{-7, -5, 40, 30}, {-3, -4, 20, 20}},
        {{-7, -5, 40, 30}, {20, 6, 100, 5}},
        {{10, 8, 30, 20}, {25, 15, 10, 10}},
        {{-3, -2, 70, 50}, {1, 1, 60, 40}, {-2, -3, 30, 25}},
        {{INT_MIN + 5, 0, INT_MAX, 37}, {INT_MAX - 40, 0, 60, 37}},
    };
    return cuts;
}

// An operation drawn for the checks: the call with every coordinate moved by (dx, dy), in
// colour c, into `target`. Returns false, drawing nothing, when a moved coordinate would leave
// the int range (that case is then skipped).
using MovedDraw = std::function<bool(const CCanvas& target, i64 dx, i64 dy, CColor c)>;

inline bool Fits(i64 v) {
    return v >= INT_MIN && v <= INT_MAX;
}

// Promise 1. `global(c)` is the operation's global form, drawn into the screen buffer that
// `Canvas` (shape_reference.h) installs; the canvas form draws into a picture of the same size
// with a wider pitch. Both start from the busy picture.
inline testing::AssertionResult SameAsGlobalForm(const std::function<void(CColor)>& global,
                                                 const MovedDraw& draw, int w, int h, CColor c) {
    Picture picture(w, h, w + 6, CColor());
    picture.FillBusy();
    std::vector<CColor> want;
    {
        qvtest::Canvas screenBuffer(w, h, CColor());
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                screen.pixels[x + y * w] = picture.At(x, y);
            }
        }
        global(c);
        if (!screenBuffer.GuardsIntact()) {
            return testing::AssertionFailure() << "the global form wrote outside the buffer";
        }
        want = screenBuffer.Actual();
    }
    draw(picture.Canvas(), 0, 0, c);
    if (!picture.GuardsIntact()) {
        return testing::AssertionFailure() << "wrote outside the canvas";
    }
    return SamePixels(picture.Pixels(), want, w) << " (canvas form against the global form)";
}

// Promise 2, for every view of `views` (by default ViewCuts()) of a 61 x 37 picture of pitch 67.
inline testing::AssertionResult SameInEveryView(const MovedDraw& draw, CColor c,
                                                const std::vector<Cuts>& views = ViewCuts()) {
    constexpr int kW = 61;
    constexpr int kH = 37;
    Picture whole(kW, kH, kW + 6, CColor());
    Picture viewed(kW, kH, kW + 6, CColor());
    for (const Cuts& cuts : views) {
        const View v = Cut(viewed.Canvas(), cuts);
        whole.FillBusy();
        viewed.FillBusy();
        if (!draw(whole.Canvas(), v.model.ox, v.model.oy, c)) {
            continue;  // the moved call does not exist
        }
        draw(v.canvas, 0, 0, c);
        if (!viewed.GuardsIntact()) {
            return testing::AssertionFailure()
                   << "in " << Describe(cuts) << ": wrote outside the picture";
        }
        Picture before(kW, kH, kW + 6, CColor());
        before.FillBusy();
        std::vector<CColor> want = before.Pixels();
        const std::vector<CColor> moved = whole.Pixels();
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                if (v.model.Writes(x, y)) {
                    want[static_cast<size_t>(y * kW + x)] = moved[static_cast<size_t>(y * kW + x)];
                }
            }
        }
        const testing::AssertionResult same = SamePixels(viewed.Pixels(), want, kW);
        if (!same) {
            return testing::AssertionFailure() << "in " << Describe(cuts) << ": " << same.message();
        }
    }
    return testing::AssertionSuccess();
}

// The views promise 3 is checked in unless told others: the whole picture, one across its top
// left corner and one nested inside.
inline const std::vector<Cuts>& BlendViews() {
    static const std::vector<Cuts> views = {
        {}, {{-9, -6, 25, 18}}, {{3, 2, 50, 30}, {5, 4, 20, 12}}};
    return views;
}

// Promise 3, in the views of `views` of a 61 x 37 picture: `c` should be translucent. The pixels
// the plain call sets are those it turns to an opaque ink on a paper of another colour; the
// blending call must blend c over exactly those, once each.
inline testing::AssertionResult BlendsOncePerPixel(const MovedDraw& draw, CColor c,
                                                   const std::vector<Cuts>& views = BlendViews()) {
    constexpr int kW = 61;
    constexpr int kH = 37;
    constexpr CColor kPaper(0xFF000000u);
    constexpr CColor kMark(0xFFFFFFFFu);
    for (const Cuts& cuts : views) {
        Picture plain(kW, kH, kW + 6, kPaper);
        draw(Cut(plain.Canvas(), cuts).canvas, 0, 0, kMark);
        Picture blended(kW, kH, kW + 6, CColor());
        blended.FillBusy();
        std::vector<CColor> want = blended.Pixels();
        draw(Cut(blended.Canvas(), cuts).canvas.Blended(), 0, 0, c);
        if (!blended.GuardsIntact()) {
            return testing::AssertionFailure()
                   << "in " << Describe(cuts) << ": blending wrote outside the picture";
        }
        const std::vector<CColor> set = plain.Pixels();
        for (size_t i = 0; i < want.size(); ++i) {
            if (set[i] == kMark) {
                want[i] = BlendColor(c, want[i]);
            }
        }
        const testing::AssertionResult same = SamePixels(blended.Pixels(), want, kW);
        if (!same) {
            return testing::AssertionFailure()
                   << "blended in " << Describe(cuts) << ": " << same.message();
        }
    }
    return testing::AssertionSuccess();
}

// Translucent, nearly clear, nearly opaque, opaque and clear: the blending forms take the last
// three as shortcuts (nearly, and exactly, what is there or the colour itself), so each is checked.
constexpr CColor kBlendColors[] = {CColor(0x9C20C0E0u), CColor(0x01FFFFFFu), CColor(0xFE102030u),
                                   CColor(0xFF3366CCu), CColor(0x00FFFFFFu)};

// The three promises in turn, for a call whose global form is `global` and whose canvas form,
// moved, is `draw`: the first failure, with the colour it blended where that was the third's.
inline testing::AssertionResult KeepsEveryPromise(const std::function<void(CColor)>& global,
                                                  const MovedDraw& draw, CColor ink) {
    testing::AssertionResult result = SameAsGlobalForm(global, draw, 61, 37, ink);
    if (result) {
        result = SameInEveryView(draw, ink);
    }
    for (CColor c : kBlendColors) {
        if (result) {
            result = BlendsOncePerPixel(draw, c);
            if (!result) {
                result << " with " << Hex(c);
            }
        }
    }
    return result;
}

}  // namespace qvtest
