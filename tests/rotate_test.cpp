#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "canvas.h"
#include "canvas_reference.h"
#include "image.h"
#include "rotate.h"

namespace {

using qvtest::Hex;
using qvtest::Picture;
using i64 = std::int64_t;

constexpr int kW = 61;
constexpr int kH = 37;

// An image whose every pixel differs, with alphas of every kind.
CImage Pattern(int w, int h) {
    CImage image;
    image.Create(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            image.SetPixel(x, y,
                           CColor(static_cast<Uint8>(x * 37 + y), static_cast<Uint8>(y * 53),
                                  static_cast<Uint8>(x * y * 11),
                                  static_cast<Uint8>((x * 91 + y * 29) % 256)));
        }
    }
    return image;
}

std::vector<CColor> Draw(const CImage& image, const std::function<void(const CCanvas&)>& blit,
                         bool blended = false) {
    Picture picture(kW, kH, kW + 6, CColor());
    picture.FillBusy();
    const CCanvas canvas = blended ? picture.Canvas().Blended() : picture.Canvas();
    blit(canvas);
    EXPECT_TRUE(picture.GuardsIntact());
    (void)image;
    return picture.Pixels();
}

// The exact equalities, for an image drawn at its own size: 0 degrees is no rotation (at any
// size), 90 a quarter turn of a square image, 180 both flips, in any position and mode, with any
// flips, turns and tint.
TEST(RotateTest, QuarterTurnsAreExact) {
    const CColor tint(0xC0FF80FFu);
    const CBlitOptions bases[] = {CBlitOptions(), CBlitOptions().Tinted(tint),
                                  CBlitOptions().Flipped(true, false),
                                  CBlitOptions().Turned(3).Blended()};
    for (int side : {1, 2, 5, 9, 16}) {
        const CImage square = Pattern(side, side);
        const CImage wide = Pattern(side + 3, side);
        for (int x : {-3, 5, 40}) {
            for (bool blended : {false, true}) {
                for (const CBlitOptions& base : bases) {
                    auto with = [&](const CImage& img, const CBlitOptions& o, int w, int h) {
                        return Draw(
                            img,
                            [&](const CCanvas& c) { BlitTransformed(c, img, x, x / 2, w, h, o); },
                            blended);
                    };
                    const int ww = base.quarterTurns % 2 ? side : side + 3;
                    const int wh = base.quarterTurns % 2 ? side + 3 : side;
                    EXPECT_TRUE(qvtest::SamePixels(with(square, base.Rotated(90), side, side),
                                                   with(square, base.Turned(1), side, side), kW))
                        << "90 degrees, side " << side;
                    EXPECT_TRUE(qvtest::SamePixels(with(square, base.Rotated(-270), side, side),
                                                   with(square, base.Turned(1), side, side), kW));
                    EXPECT_TRUE(qvtest::SamePixels(with(wide, base.Rotated(180), ww, wh),
                                                   with(wide, base.Flipped(true, true), ww, wh),
                                                   kW))
                        << "180 degrees, side " << side;
                    for (int scale : {1, 3}) {
                        EXPECT_TRUE(
                            qvtest::SamePixels(with(wide, base.Rotated(0), ww * scale, wh + scale),
                                               with(wide, base, ww * scale, wh + scale), kW));
                        EXPECT_TRUE(
                            qvtest::SamePixels(with(wide, base.Rotated(720), ww * scale, wh),
                                               with(wide, base, ww * scale, wh), kW));
                    }
                }
            }
        }
    }
}

// The rule for the sine and cosine against the C library's in long double: the same rounded
// values (the rule is the stated one; its bits agree with a true sine to well under 1/65536).
TEST(RotateTest, SinesAndCosinesRoundAsStated) {
    for (float degrees = -720; degrees <= 720; degrees += 0.37f) {
        i64 c, s;
        ASSERT_TRUE(RotationOf(degrees, c, s));
        const long double r = static_cast<long double>(degrees) * 3.14159265358979323846264L / 180;
        EXPECT_EQ(c, std::llround(65536 * std::cos(r))) << degrees;
        EXPECT_EQ(s, std::llround(65536 * std::sin(r))) << degrees;
    }
    i64 c, s;
    EXPECT_FALSE(RotationOf(std::numeric_limits<float>::quiet_NaN(), c, s));
    EXPECT_FALSE(RotationOf(std::numeric_limits<float>::infinity(), c, s));
}

// Any angle, nearest and smooth, against the mapping built pixel by pixel from its statement.
std::vector<CColor> Reference(const CImage& image, int x, int y, int w, int h, float degrees,
                              bool smooth, CColor tint) {
    Picture picture(kW, kH, kW + 6, CColor());
    picture.FillBusy();
    i64 C, S;
    RotationOf(degrees, C, S);
    const i64 W = image.GetWidth(), H = image.GetHeight();
    auto tinted = [&](CColor p) {
        auto m = [](int a, int b) { return static_cast<Uint8>((a * b + 127) / 255); };
        return CColor(m(p.r, tint.r), m(p.g, tint.g), m(p.b, tint.b), m(p.a, tint.a));
    };
    for (int py = 0; py < kH; ++py) {
        for (int px = 0; px < kW; ++px) {
            const i64 dx = 2 * px + 1 - (2 * i64{x} + w), dy = 2 * py + 1 - (2 * i64{y} + h);
            const i64 A = dx * C + dy * S + 65536 * i64{w};
            const i64 B = -dx * S + dy * C + 65536 * i64{h};
            if (A < 0 || A >= 131072 * i64{w} || B < 0 || B >= 131072 * i64{h}) {
                continue;
            }
            auto floorDiv = [](i64 n, i64 d) { return n >= 0 ? n / d : -((-n + d - 1) / d); };
            CColor out;
            if (!smooth) {
                out = image.GetPixel(static_cast<int>(floorDiv(A * W, 131072 * i64{w})),
                                     static_cast<int>(floorDiv(B * H, 131072 * i64{h})));
            } else {
                const i64 tu = floorDiv(256 * A * W, 131072 * i64{w}) - 128;
                const i64 tv = floorDiv(256 * B * H, 131072 * i64{h}) - 128;
                const i64 u0 = floorDiv(tu, 256), v0 = floorDiv(tv, 256);
                const i64 fx = tu - 256 * u0, fy = tv - 256 * v0;
                double alpha = 0, sum[3] = {0, 0, 0};
                long long qa = 0;
                long long qs[3] = {0, 0, 0};
                for (int k = 0; k < 4; ++k) {
                    const i64 u = std::min(std::max(u0 + (k & 1), i64{0}), W - 1);
                    const i64 v = std::min(std::max(v0 + (k >> 1), i64{0}), H - 1);
                    const i64 q = ((k & 1) ? fx : 256 - fx) * ((k >> 1) ? fy : 256 - fy);
                    const CColor p = image.GetPixel(static_cast<int>(u), static_cast<int>(v));
                    qa += q * p.a;
                    qs[0] += q * p.a * p.r;
                    qs[1] += q * p.a * p.g;
                    qs[2] += q * p.a * p.b;
                }
                (void)alpha;
                (void)sum;
                auto nearest = [&](long long n) {
                    return qa == 0 ? 0 : static_cast<int>((2 * n + qa) / (2 * qa));
                };
                out = CColor(static_cast<Uint8>(nearest(qs[0])), static_cast<Uint8>(nearest(qs[1])),
                             static_cast<Uint8>(nearest(qs[2])),
                             static_cast<Uint8>((qa + 32768) / 65536));
            }
            picture.At(px, py) = tinted(out);
        }
    }
    return picture.Pixels();
}

TEST(RotateTest, AnyAngleFollowsTheStatedMapping) {
    const CImage image = Pattern(13, 8);
    struct Case {
        int x, y, w, h;
        float degrees;
    };
    const Case cases[] = {{20, 10, 13, 8, 30},   {20, 10, 13, 8, -17.5f}, {5, 5, 40, 25, 123.4f},
                          {-6, 20, 26, 16, 211}, {30, 2, 13, 8, 359.9f},  {10, 10, 7, 30, 45},
                          {40, 25, 60, 40, 300}, {1, 1, 13, 8, 90.0001f}, {20, 10, 13, 8, 1e9f}};
    const CColor tints[] = {CColor(0xFFFFFFFFu), CColor(0x80FF40C0u)};
    for (const Case& c : cases) {
        for (bool smooth : {false, true}) {
            for (CColor tint : tints) {
                CBlitOptions o = CBlitOptions().Rotated(c.degrees).Tinted(tint);
                if (smooth) {
                    o = o.Smooth();
                }
                const std::vector<CColor> got = Draw(image, [&](const CCanvas& canvas) {
                    BlitTransformed(canvas, image, c.x, c.y, c.w, c.h, o);
                });
                EXPECT_TRUE(qvtest::SamePixels(
                    got, Reference(image, c.x, c.y, c.w, c.h, c.degrees, smooth, tint), kW))
                    << c.degrees << " degrees" << (smooth ? ", smooth" : "") << " tint "
                    << Hex(tint);
            }
        }
    }
}

// A rotated blit keeps the canvas promises: clipped to every view, blended once, and drawn from
// a copy when the image is drawn into itself.
TEST(RotateTest, KeepsThePromisesOfEveryCanvas) {
    const CImage image = Pattern(13, 8);
    for (bool smooth : {false, true}) {
        const CBlitOptions o =
            smooth ? CBlitOptions().Rotated(33).Smooth() : CBlitOptions().Rotated(33);
        const qvtest::MovedDraw draw = [&](const CCanvas& target, i64 dx, i64 dy, CColor) {
            if (!qvtest::Fits(20 + dx) || !qvtest::Fits(10 + dy)) {
                return false;
            }
            BlitTransformed(target, image, static_cast<int>(20 + dx), static_cast<int>(10 + dy), 30,
                            20, o);
            return true;
        };
        EXPECT_TRUE(qvtest::SameInEveryView(draw, CColor()));
    }
    CImage self = Pattern(20, 20);
    CImage copy;
    ASSERT_TRUE(copy.CopyFrom(self));
    BlitTransformed(self.Canvas(), self, 2, 3, 18, 18, CBlitOptions().Rotated(20));
    CImage want;
    ASSERT_TRUE(want.CopyFrom(copy));
    BlitTransformed(want.Canvas(), copy, 2, 3, 18, 18, CBlitOptions().Rotated(20));
    for (int i = 0; i < 400; ++i) {
        ASSERT_EQ(self.GetPixels()[i], want.GetPixels()[i]) << i;
    }
}

TEST(RotateTest, BadAnglesDrawNothing) {
    const CImage image = Pattern(5, 5);
    Picture picture(kW, kH, kW + 6, CColor(0xFF000000u));
    for (float degrees :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity()}) {
        BlitTransformed(picture.Canvas(), image, 3, 3, 20, 20, CBlitOptions().Rotated(degrees));
        BlitTransformed(picture.Canvas(), image, 3, 3, 20, 20,
                        CBlitOptions().Rotated(degrees).Smooth());
    }
    for (CColor p : picture.Pixels()) {
        ASSERT_EQ(p, CColor(0xFF000000u));
    }
}

}  // namespace
