#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "canvas.h"
#include "canvas_reference.h"
#include "circle.h"
#include "color.h"
#include "draw.h"
#include "image.h"
#include "path.h"
#include "polygon.h"
#include "text.h"
#include "triangle.h"

namespace {

using qvtest::Hex;
using qvtest::Picture;

// OverColor by its definition: the weighted mean of the two colours by the source's alpha and
// the destination's alpha times what the source leaves, rounded to the nearest (half-way up).
CColor OverByDefinition(CColor s, CColor d) {
    const int a = s.a;
    const int w = d.a * (255 - a);
    const int total = 255 * a + w;
    if (total == 0) {
        return d;
    }
    auto mean = [&](int sc, int dc) {
        // Nearest integer to (sc * a * 255 + dc * w) / total: the q with |2 (num - q total)| <=
        // total, the upper one on a tie.
        const int num = sc * a * 255 + dc * w;
        int q = num / total;
        while (2 * (num - q * total) >= total) {
            ++q;
        }
        return static_cast<Uint8>(q);
    };
    return CColor(mean(s.r, d.r), mean(s.g, d.g), mean(s.b, d.b),
                  static_cast<Uint8>(a + (d.a * (255 - a) + 127) / 255));
}

TEST(OverColorTest, IsTheRoundedWeightedMeanAndBlendColorOnOpaque) {
    std::mt19937 random(5);
    for (int i = 0; i < 2000000; ++i) {
        const CColor s(random()), d(random());
        ASSERT_EQ(OverColor(s, d), OverByDefinition(s, d)) << Hex(s) << " over " << Hex(d);
    }
    // Every source alpha and channel over every channel of an opaque destination: BlendColor.
    for (int a = 0; a < 256; ++a) {
        for (int sc = 0; sc < 256; ++sc) {
            for (int dc = 0; dc < 256; dc += 3) {
                const CColor s(static_cast<Uint8>(sc), static_cast<Uint8>(255 - sc),
                               static_cast<Uint8>(dc), static_cast<Uint8>(a));
                const CColor d(static_cast<Uint8>(dc), static_cast<Uint8>(sc), 7, 255);
                ASSERT_EQ(OverColor(s, d), BlendColor(s, d));
            }
        }
    }
    // The ends: a clear source keeps the destination, a clear destination takes the source.
    for (Uint32 v : {0x00000000u, 0x80FF0000u, 0x01020304u, 0xFFFFFFFFu}) {
        EXPECT_EQ(OverColor(CColor(0x00123456u), CColor(v)), CColor(v));
        EXPECT_EQ(OverColor(CColor(v), CColor(0x00000000u)), CColor(v));
        EXPECT_EQ(OverColor(CColor(v), CColor(0x00ABCDEFu)),
                  v >> 24 == 0 ? CColor(0x00ABCDEFu) : CColor(v));
    }
}

constexpr int kW = 61;
constexpr int kH = 37;

// A sprite with every kind of alpha, for the blits.
CImage& Sprite() {
    static CImage sprite;
    if (!sprite.HasPixels()) {
        sprite.Create(9, 7);
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 9; ++x) {
                sprite.SetPixel(x, y,
                                CColor(static_cast<Uint8>(x * 30), static_cast<Uint8>(y * 40), 200,
                                       static_cast<Uint8>((x * 7 + y * 37) * 3)));
            }
        }
    }
    return sprite;
}

struct Operation {
    const char* name;
    std::function<void(const CCanvas&, CColor)> draw;
};

const std::vector<Operation>& Operations() {
    static const std::vector<Operation> ops = {
        {"Plot", [](const CCanvas& t, CColor c) { t.Plot(10, 10, c); }},
        {"Clear", [](const CCanvas& t, CColor c) { t.Clear(c); }},
        {"FillRect", [](const CCanvas& t, CColor c) { FillRect(t, 5, 4, 40, 30, c); }},
        {"DrawRect", [](const CCanvas& t, CColor c) { DrawRect(t, 8, 3, 50, 33, c); }},
        {"DrawLine", [](const CCanvas& t, CColor c) { DrawLine(t, -5, 2, 70, 30, c); }},
        {"DrawCircle", [](const CCanvas& t, CColor c) { DrawCircle(t, 30, 18, 14, c); }},
        {"FillCircle", [](const CCanvas& t, CColor c) { FillCircle(t, 25, 15, 12, c); }},
        {"DrawTriangle",
         [](const CCanvas& t, CColor c) { DrawTriangle(t, 2, 2, 58, 10, 20, 35, c); }},
        {"FillTriangle",
         [](const CCanvas& t, CColor c) { FillTriangle(t, 2, 30, 58, 2, 40, 36, c); }},
        {"DrawString", [](const CCanvas& t, CColor c) { DrawString(t, 3, 12, "Over\tA~", c); }},
        {"DrawString scaled", [](const CCanvas& t, CColor c) { DrawString(t, 6, 2, "Q", c, 3); }},
        {"FillPolygon",
         [](const CCanvas& t, CColor c) {
             const CPoint p[] = {{3, 3}, {55, 8}, {20, 15}, {50, 33}, {6, 30}};
             FillPolygon(t, p, 5, c);
         }},
        {"DrawPolygon",
         [](const CCanvas& t, CColor c) {
             const CPoint p[] = {{30, 1}, {41, 34}, {13, 14}, {47, 14}, {19, 34}};
             DrawPolygon(t, p, 5, c);
         }},
        {"FillEllipse", [](const CCanvas& t, CColor c) { FillEllipse(t, 35, 20, 22, 9, c); }},
        {"DrawEllipse", [](const CCanvas& t, CColor c) { DrawEllipse(t, 30, 18, 8, 16, c); }},
        {"FillPath",
         [](const CCanvas& t, CColor c) {
             CPath p;
             p.AddCircle(30.5f, 18.25f, 13.3f).AddRect(5.5f, 5.25f, 20, 10);
             FillPath(t, p, c);
         }},
        {"StrokePath",
         [](const CCanvas& t, CColor c) {
             CPath p;
             p.MoveTo(4, 30).LineTo(30, 3).LineTo(56, 33).LineTo(20, 20);
             StrokePath(t, p, CStroke{4.5f, CJoin::kRound, CCap::kRound, 4}, c);
         }},
        {"Blit", [](const CCanvas& t, CColor) { Blit(t, Sprite(), 20, 10); }},
        {"BlitBlended", [](const CCanvas& t, CColor) { BlitBlended(t, Sprite(), 30, 20); }},
        {"BlitTransformed",
         [](const CCanvas& t, CColor c) {
             BlitTransformed(t, Sprite(), 10, 5, 30, 21,
                             CBlitOptions().Turned(1).Flipped(true, false).Tinted(c));
         }},
        {"BlitScaled", [](const CCanvas& t, CColor) { BlitScaled(t, Sprite(), -4, 12, 50, 30); }},
    };
    return ops;
}

std::vector<CColor> Opaque(std::vector<CColor> pixels) {
    for (CColor& p : pixels) {
        p.a = 255;
    }
    return pixels;
}

// Each operation drawn through Over() onto a clear layer and that layer blended onto an opaque
// picture gives exactly what the operation gives drawn onto the picture through Blended(): a
// clear pixel takes the colour as it is, once.
TEST(OverTest, OneOperationOnALayerIsTheOperationBlended) {
    const CColor colours[] = {CColor(0x9C20C0E0u), CColor(0x01FFFFFFu), CColor(0xFE102030u),
                              CColor(0xFF3366CCu)};
    for (const Operation& op : Operations()) {
        for (CColor c : colours) {
            Picture direct(kW, kH, kW + 6, CColor());
            direct.FillBusy();
            direct.SetPixels(Opaque(direct.Pixels()));
            Picture layered(kW, kH, kW + 6, CColor());
            layered.SetPixels(direct.Pixels());
            op.draw(direct.Canvas().Blended(), c);
            CImage layer;
            ASSERT_TRUE(layer.Create(kW, kH));
            op.draw(layer.Canvas().Over(), c);
            BlitBlended(layered.Canvas(), layer, 0, 0);
            ASSERT_TRUE(layered.GuardsIntact());
            EXPECT_TRUE(qvtest::SamePixels(layered.Pixels(), direct.Pixels(), kW))
                << op.name << " in " << Hex(c);
        }
    }
}

// Operations drawn in turn onto two layers, two onto each, the layers stacked on an opaque
// picture: within 2 of each channel of drawing them all directly, the bound docs/guide.md
// states for pixels that at most two operations set on each layer. (Not 1: the layer keeps its
// colour and alpha in 8 bits each, and with c1 = 0xE7D5F903 then c2 = 0x4F4AB285 over a clear
// layer, blended onto 0xFF001591, the green differs by 2 from the two colours blended directly.)
TEST(OverTest, TwoStackedLayersMatchDrawingDirectly) {
    std::mt19937 random(11);
    int worst = 0;
    for (int round = 0; round < 200; ++round) {
        Picture direct(kW, kH, kW + 6, CColor());
        direct.FillBusy();
        direct.SetPixels(Opaque(direct.Pixels()));
        Picture layered(kW, kH, kW + 6, CColor());
        layered.SetPixels(direct.Pixels());
        CImage layers[2];
        ASSERT_TRUE(layers[0].Create(kW, kH) && layers[1].Create(kW, kH));
        const std::vector<Operation>& ops = Operations();
        for (int k = 0; k < 4; ++k) {
            const Operation& op = ops[random() % ops.size()];
            CColor c(static_cast<Uint32>(random()));
            op.draw(direct.Canvas().Blended(), c);
            op.draw(layers[k < 2 ? 0 : 1].Canvas().Over(), c);
        }
        BlitBlended(layered.Canvas(), layers[0], 0, 0);
        BlitBlended(layered.Canvas(), layers[1], 0, 0);
        const std::vector<CColor> got = layered.Pixels(), want = direct.Pixels();
        for (size_t i = 0; i < got.size(); ++i) {
            for (int shift = 0; shift < 32; shift += 8) {
                const int a = got[i].argb >> shift & 0xFF, b = want[i].argb >> shift & 0xFF;
                worst = std::max(worst, std::abs(a - b));
            }
        }
    }
    EXPECT_LE(worst, 2);
}

}  // namespace
