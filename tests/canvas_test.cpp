// CCanvas: whole pictures, clipping views cut at any int rectangle and nested, and the plain and
// blending modes, each checked against a model of a view as an offset and a clip rectangle in the
// coordinates of the memory it views.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "blend.h"
#include "canvas.h"
#include "canvas_reference.h"
#include "image.h"
#include "screen.h"

namespace {

using qvtest::Cuts;
using qvtest::Describe;
using qvtest::Hex;
using qvtest::Picture;
using qvtest::View;
using qvtest::ViewCuts;
using i64 = std::int64_t;

// Two opaque colours that differ in every channel, so a pixel that was written can't be mistaken
// for one that was not.
constexpr CColor kPaper(0xFF102030u);
constexpr CColor kInk(0xFFE0C0A0u);

// A colour of its own for each pixel of the picture and of the ring around it.
CColor CodeOf(int x, int y) {
    // The offset of 8 keeps both parts positive in the ring, where coordinates go down to -3, and
    // y + 8 stays below 4096, so the parts never overlap: (0, 0) gives 0xFF008008. kPaper would
    // need x = 250, so no code used here equals the background.
    return CColor(0xFF000000u | static_cast<Uint32>((x + 8) << 12 | (y + 8)));
}

TEST(CanvasTest, WholePictureIsItsMemory) {
    // The pitch is larger than the width, so a canvas that mixed up the two would fail here.
    Picture memory(23, 17, 29, kPaper);
    const CCanvas c = memory.Canvas();
    EXPECT_FALSE(c.IsEmpty());
    EXPECT_EQ(c.width, 23);
    EXPECT_EQ(c.height, 17);
    EXPECT_EQ(c.pitch, 29);
    EXPECT_EQ(c.originX, 0);
    EXPECT_EQ(c.originY, 0);
    EXPECT_FALSE(c.blended);
    EXPECT_EQ(c.pixels, &memory.At(0, 0));
}

TEST(CanvasTest, BadMemoryIsEmpty) {
    CColor cell[4] = {};
    // Each triple breaks one rule: a zero width, a zero height, a pitch shorter than the row, then
    // a negative width and a negative height.
    for (const auto& [w, h, pitch] :
         {std::array<int, 3>{0, 2, 2}, {2, 0, 2}, {2, 2, 1}, {-1, 2, 2}, {2, -1, 2}}) {
        const CCanvas c(cell, w, h, pitch);
        EXPECT_TRUE(c.IsEmpty()) << w << " x " << h << " pitch " << pitch;
        // Drawing on an empty canvas has to be a harmless no-op; the loop at the end of the test
        // checks that the cells kept their initial value.
        c.Plot(0, 0, kInk);
        c.Clear(kInk);
    }
    EXPECT_TRUE(CCanvas(nullptr, 2, 2, 2).IsEmpty());
    EXPECT_TRUE(CCanvas().IsEmpty());
    // Cutting a view out of an empty canvas can't bring pixels back.
    EXPECT_TRUE(CCanvas().Sub(0, 0, 5, 5).IsEmpty());
    for (const CColor& c : cell) {
        EXPECT_EQ(c, CColor());
    }
}

// Plot at the view coordinates of every pixel of the picture and of a ring around it, each in a
// colour of its own: afterwards exactly the pixels the model says the view writes hold their own
// colour, and nothing else changed.
TEST(CanvasTest, ViewsWriteExactlyTheirRectangle) {
    Picture memory(61, 37, 67, kPaper);
    for (const Cuts& cuts : ViewCuts()) {
        // Every view starts from fresh paper, otherwise pixels plotted through the previous one
        // would count as stray writes.
        memory.Fill(kPaper);
        // Cut returns the canvas together with the model of the same cuts, and the two are
        // compared from here on.
        const View v = qvtest::Cut(memory.Canvas(), cuts);
        EXPECT_EQ(v.canvas.IsEmpty(), v.model.Empty()) << Describe(cuts);
        for (int py = -3; py < 40; ++py) {
            for (int px = -3; px < 64; ++px) {
                // The loop runs in picture coordinates, while the canvas takes view coordinates,
                // so the model's offset is subtracted: with ox = 10, picture column 12 is view
                // column 2. The difference is taken in 64 bits because it may not fit an int.
                const i64 u = px - v.model.ox;
                const i64 w = py - v.model.oy;
                // Such a pixel has no int coordinate in this view, and a cast would name a
                // different one.
                if (!qvtest::Fits(u) || !qvtest::Fits(w)) {
                    continue;
                }
                const bool writes = v.model.Writes(px, py);
                ASSERT_EQ(v.canvas.Contains(static_cast<int>(u), static_cast<int>(w)), writes)
                    << Describe(cuts) << " at (" << px << ", " << py << ")";
                // Plot is called for pixels outside the view too, since ignoring them is part of
                // what is tested; only the read back is limited to pixels the view writes.
                v.canvas.Plot(static_cast<int>(u), static_cast<int>(w), CodeOf(px, py));
                if (writes) {
                    ASSERT_EQ(v.canvas.GetPixel(static_cast<int>(u), static_cast<int>(w)),
                              CodeOf(px, py));
                }
            }
        }
        ASSERT_TRUE(memory.GuardsIntact()) << Describe(cuts);
        // Compared only after all plots are done, so a plot that landed on a pixel outside the
        // view still shows.
        for (int y = 0; y < 37; ++y) {
            for (int x = 0; x < 61; ++x) {
                const CColor want = v.model.Writes(x, y) ? CodeOf(x, y) : kPaper;
                ASSERT_EQ(memory.At(x, y), want) << Describe(cuts) << ": pixel (" << x << ", " << y
                                                 << ") got " << Hex(memory.At(x, y));
            }
        }
    }
}

TEST(CanvasTest, FieldsDescribeTheVisiblePart) {
    Picture memory(61, 37, 67, kPaper);
    for (const Cuts& cuts : ViewCuts()) {
        const View v = qvtest::Cut(memory.Canvas(), cuts);
        // An empty view has no first visible pixel to take an address of.
        if (v.model.Empty()) {
            continue;
        }
        // The model's right and bottom are exclusive. A view that begins 5 columns left of the
        // picture and is 10 wide has ox = -5, left = 0 and right = 5, so width is 5 and originX,
        // the view coordinate of the first visible column, is also 5.
        EXPECT_EQ(v.canvas.width, v.model.right - v.model.left) << Describe(cuts);
        EXPECT_EQ(v.canvas.height, v.model.bottom - v.model.top) << Describe(cuts);
        EXPECT_EQ(v.canvas.pitch, 67) << Describe(cuts);
        EXPECT_EQ(v.canvas.originX, v.model.left - v.model.ox) << Describe(cuts);
        EXPECT_EQ(v.canvas.originY, v.model.top - v.model.oy) << Describe(cuts);
        EXPECT_EQ(v.canvas.pixels,
                  &memory.At(static_cast<int>(v.model.left), static_cast<int>(v.model.top)))
            << Describe(cuts);
    }
}

// Far-off coordinates never reach a pixel, whatever the view.
TEST(CanvasTest, PlotFarOffSetsNothing) {
    Picture memory(61, 37, 67, kPaper);
    // 61 and 37 lie just past the right and bottom edges of the whole picture; the values near
    // INT_MIN and INT_MAX would expose an overflow when an origin is subtracted.
    const int far[] = {INT_MIN, INT_MIN + 1, -1, 61, 37, 1 << 30, INT_MAX - 1, INT_MAX};
    for (const Cuts& cuts : ViewCuts()) {
        const View v = qvtest::Cut(memory.Canvas(), cuts);
        memory.Fill(kPaper);
        for (int x : far) {
            for (int y : far) {
                // A shifted view may really hold one of these points, for instance (-1, -1), so
                // those are left out.
                if (!v.canvas.Contains(x, y)) {
                    v.canvas.Plot(x, y, kInk);
                }
            }
        }
        for (int y = 0; y < 37; ++y) {
            for (int x = 0; x < 61; ++x) {
                ASSERT_EQ(memory.At(x, y), kPaper) << Describe(cuts);
            }
        }
        ASSERT_TRUE(memory.GuardsIntact()) << Describe(cuts);
    }
}

TEST(CanvasTest, ClearSetsTheViewAndNothingElse) {
    Picture memory(61, 37, 67, kPaper);
    for (bool blend : {false, true}) {
        for (const Cuts& cuts : ViewCuts()) {
            const View v = qvtest::Cut(memory.Canvas(), cuts);
            memory.Fill(kPaper);
            // The blended pass needs a partly transparent colour: with an opaque one, blending and
            // storing could not be told apart. It also shows a pixel visited twice, as the
            // expected value is a single blend over paper.
            const CColor c = blend ? CColor(0x80FF0000u) : kInk;
            (blend ? v.canvas.Blended() : v.canvas).Clear(c);
            ASSERT_TRUE(memory.GuardsIntact()) << Describe(cuts);
            for (int y = 0; y < 37; ++y) {
                for (int x = 0; x < 61; ++x) {
                    const CColor want =
                        v.model.Writes(x, y) ? (blend ? BlendColor(c, kPaper) : c) : kPaper;
                    ASSERT_EQ(memory.At(x, y), want) << Describe(cuts) << (blend ? " blended" : "")
                                                     << " at (" << x << ", " << y << ")";
                }
            }
        }
    }
}

// A blending Clear blends over a canvas whose rows follow each other without a gap (the screen's
// buffer and an image are such canvases) as over any other, opaque, clear and translucent colours
// alike; plain, it stores the colour.
TEST(CanvasTest, ClearOfAContiguousCanvasBlendsOnABlendingOne) {
    const CColor colours[] = {CColor(0x80FF0000u), CColor(0x00FFFFFFu), CColor(0xFF00FF00u),
                              CColor(0x01808080u), CColor(0xFE102030u)};
    const struct {
        const char* name;
        int x, y, w, h;  // the view cut from the 23 x 17 picture, full rows
    } views[] = {{"Whole", 0, 0, 23, 17}, {"Rows", 0, 4, 23, 6}, {"OneRow", 0, 16, 23, 1}};
    for (const auto& v : views) {
        for (const CColor c : colours) {
            for (bool blend : {false, true}) {
                Picture memory(23, 17, 23, kPaper);
                memory.FillBusy();
                const std::vector<CColor> before = memory.Pixels();
                const CCanvas view = memory.Canvas().Sub(v.x, v.y, v.w, v.h);
                ASSERT_EQ(view.pitch, view.width) << v.name;
                (blend ? view.Blended() : view).Clear(c);
                ASSERT_TRUE(memory.GuardsIntact()) << v.name;
                for (int y = 0; y < 17; ++y) {
                    for (int x = 0; x < 23; ++x) {
                        const CColor old = before[static_cast<size_t>(y * 23 + x)];
                        const bool inside = y >= v.y && y < v.y + v.h;
                        const CColor want = inside ? (blend ? BlendColor(c, old) : c) : old;
                        ASSERT_EQ(memory.At(x, y), want)
                            << v.name << (blend ? " blended" : "") << " with " << Hex(c) << " at ("
                            << x << ", " << y << ")";
                    }
                }
            }
        }
    }
    // An image's own canvas and the screen's buffer, each contiguous.
    CImage image;
    ASSERT_TRUE(image.Create(9, 5));
    for (int i = 0; i < 45; ++i) {
        image.GetPixels()[i] = kPaper;
    }
    image.Canvas().Blended().Clear(CColor(0x80FF0000u));
    for (int i = 0; i < 45; ++i) {
        ASSERT_EQ(image.GetPixels()[i], BlendColor(CColor(0x80FF0000u), kPaper)) << i;
    }
    qvtest::Canvas buffer(7, 4, kPaper);
    screen.Canvas().Blended().Clear(CColor(0x40000000u));
    EXPECT_EQ(buffer.Actual(), std::vector<CColor>(28, BlendColor(CColor(0x40000000u), kPaper)));
    EXPECT_TRUE(buffer.GuardsIntact());
}

TEST(CanvasTest, ModesAreKeptByViewsAndChangedByBlendedAndPlain) {
    Picture memory(23, 17, 29, kPaper);
    const CCanvas plain = memory.Canvas();
    // Blended returns another canvas over the same pixels and leaves plain in its own mode, which
    // the plots below rely on.
    const CCanvas blending = plain.Blended();
    EXPECT_TRUE(blending.blended);
    EXPECT_TRUE(blending.Sub(2, 2, 5, 5).blended);
    // This view lies wholly outside the 23 x 17 picture, yet even an empty view keeps the mode.
    EXPECT_TRUE(blending.Sub(100, 100, 5, 5).blended);
    EXPECT_FALSE(blending.Plain().blended);
    EXPECT_FALSE(plain.Sub(2, 2, 5, 5).blended);

    const CColor c(0x40FFFFFFu);
    blending.Plot(1, 1, c);
    EXPECT_EQ(memory.At(1, 1), BlendColor(c, kPaper));
    blending.Plot(1, 1, c);  // a second operation blends again
    EXPECT_EQ(memory.At(1, 1), BlendColor(c, BlendColor(c, kPaper)));
    plain.Plot(2, 1, c);
    EXPECT_EQ(memory.At(2, 1), c);  // stored as it is, alpha included
}

TEST(CanvasTest, ScreenAndImageCanvases) {
    CImage image;
    EXPECT_TRUE(image.Canvas().IsEmpty());
    ASSERT_TRUE(image.Create(61, 37));
    const CCanvas c = image.Canvas();
    EXPECT_EQ(c.pixels, image.GetPixels());
    EXPECT_EQ(c.width, 61);
    EXPECT_EQ(c.height, 37);
    EXPECT_EQ(c.pitch, 61);
    c.Plot(60, 36, kInk);
    EXPECT_EQ(image.GetPixel(60, 36), kInk);
    image.Destroy();

    CScreen bare;
    EXPECT_TRUE(bare.Canvas().IsEmpty());
    std::vector<CColor> buffer(40 * 30);
    bare.pixels = buffer.data();
    bare.width = 40;
    bare.height = 30;
    const CCanvas s = bare.Canvas();
    EXPECT_EQ(s.pixels, buffer.data());
    EXPECT_EQ(s.width, 40);
    EXPECT_EQ(s.height, 30);
    EXPECT_EQ(s.pitch, 40);
    bare.pixels = nullptr;
}

// The span and run kernels that blending canvases use: every alpha, lengths around each vector
// width, and destinations of every byte value, against BlendColor pixel by pixel.
TEST(BlendKernelTest, SpanAndRunEqualBlendColorPerPixel) {
    // 40 pixels leave one in front of the longest run of 33 and six behind it, to catch writes
    // past either end.
    std::vector<CColor> dst(40);
    std::vector<CColor> src(40);
    for (int a = 0; a < 256; ++a) {
        for (int count : {0, 1, 3, 4, 5, 8, 13, 16, 17, 33}) {
            for (size_t i = 0; i < dst.size(); ++i) {
                // All the multipliers are odd, so as a goes from 0 to 255 each channel at each
                // position takes all 256 byte values.
                const Uint32 v = static_cast<Uint32>(i * 37 + a * 11);
                dst[i] = CColor(static_cast<Uint8>(v), static_cast<Uint8>(v * 3),
                                static_cast<Uint8>(v * 7), static_cast<Uint8>(v * 5));
                // The source alpha changes from pixel to pixel, modulo 256: for a = 250 it is 250
                // at i = 0 and 23 at i = 1. A run that used one alpha for a whole group would
                // fail.
                src[i] = CColor(static_cast<Uint8>(v * 13), static_cast<Uint8>(v * 17),
                                static_cast<Uint8>(v * 19), static_cast<Uint8>(a + i * 29));
            }
            const CColor c(static_cast<Uint8>(a * 3), static_cast<Uint8>(255 - a),
                           static_cast<Uint8>(a * 7), static_cast<Uint8>(a));
            std::vector<CColor> span = dst;
            // Starting at index 1 moves the pointer one pixel off the start of the buffer, so the
            // kernels can't count on an aligned destination.
            BlendSpan(span.data() + 1, count, c);
            std::vector<CColor> run = dst;
            BlendRun(run.data() + 1, src.data() + 1, count);
            for (size_t i = 0; i < dst.size(); ++i) {
                // For count 3 this is true for pixels 1 to 3; for count 0 it is never true, and
                // the whole buffer must stay as it was.
                const bool in = i >= 1 && i < static_cast<size_t>(count) + 1;
                const CColor wantSpan = in ? BlendColor(c, dst[i]) : dst[i];
                const CColor wantRun = in ? BlendColor(src[i], dst[i]) : dst[i];
                ASSERT_EQ(span[i], wantSpan)
                    << "span of " << count << ", alpha " << a << ", pixel " << i << ": got "
                    << Hex(span[i]) << " expected " << Hex(wantSpan);
                ASSERT_EQ(run[i], wantRun) << "run of " << count << ", pixel " << i << ": got "
                                           << Hex(run[i]) << " expected " << Hex(wantRun);
            }
        }
    }
}

}  // namespace
