#include "rotate.h"

#include <algorithm>  // Required for: std::max(), std::min()
#include <cmath>      // Required for: std::isfinite(), std::fmod(), std::floor(), std::llround()

#include "blend.h"  // Required for: BlendPacked(), DivideBy255Pairs()
#include "wide.h"   // Required for: CInt128, the mapping of large rectangles; FloorDiv()

namespace {

using i64 = std::int64_t;
using u32 = std::uint32_t;

constexpr i64 kOne = 65536;  // 1 in the mapping's 16 fractional bits

// Each channel of s times the tint's: (s * t + 127) / 255.
u32 Tint(u32 s, u32 t) {
    const u32 rb = (s & 0xFFu) * (t & 0xFFu) | ((s >> 16 & 0xFFu) * (t >> 16 & 0xFFu)) << 16;
    const u32 ga = (s >> 8 & 0xFFu) * (t >> 8 & 0xFFu) | ((s >> 24) * (t >> 24)) << 16;
    return DivideBy255Pairs(rb + 0x007F007Fu) | DivideBy255Pairs(ga + 0x007F007Fu) << 8;
}

// floor(a * n / (2 * m * kOne)): a position in the destination rectangle's doubled, fixed-point
// units as a position in the source's n pixels (or 256ths of them) across m.
i64 Scale(i64 a, i64 n, i64 m) {
    if (n == m) {  // the same size: a / (2 kOne), as a shift (a >= 0 where it is asked)
        return a >> 17;
    }
    if (n == 256 * m) {
        return a >> 9;
    }
    const i64 d = 2 * m * kOne;
    if (a < (i64{1} << 40) && a > -(i64{1} << 40) && n < (i64{1} << 22)) {
        return FloorDiv(a * n, d);
    }
    return FloorDiv(CInt128::Product(a, n), d).ToInt64();
}

// n / d for 0 <= n / d < 2^32, exactly: a quotient from the reciprocal in double precision,
// corrected by at most a step or two (the result does not depend on how the reciprocal rounds).
u32 Quotient(std::uint64_t n, std::uint64_t d, double reciprocal) {
    std::uint64_t q = static_cast<std::uint64_t>(static_cast<double>(n) * reciprocal);
    while (q * d > n) {
        --q;
    }
    while ((q + 1) * d <= n) {
        ++q;
    }
    return static_cast<u32>(q);
}

// The smooth sample of four pixels (top-left, top-right, bottom-left, bottom-right) at the
// fractions fx, fy in 256ths, by the rule of image.h.
u32 Mix(const u32 (&p)[4], u32 fx, u32 fy) {
    const u32 weights[4] = {(256 - fx) * (256 - fy), fx * (256 - fy), (256 - fx) * fy, fx * fy};
    const u32 a0 = p[0] >> 24, a1 = p[1] >> 24, a2 = p[2] >> 24, a3 = p[3] >> 24;
    if ((((a0 + 1) | (a1 + 1) | (a2 + 1) | (a3 + 1)) & 0xFEu) == 0) {
        // Every alpha 0 or 255, as in most sprites: each weight's alpha is the weight times 255
        // or 0, and the 255 cancels from every quotient, so the sums are the opaque pixels'
        // weights times their channels, blue and red side by side in one word (each sum below
        // 2^24 in its 32 bits) and green in another.
        std::uint64_t blueRed = 0, green = 0;
        u32 total = 0;
        for (int k = 0; k < 4; ++k) {
            const std::uint64_t q = p[k] >> 24 == 0 ? 0 : weights[k];
            total += static_cast<u32>(q);
            blueRed += q * ((p[k] & 0xFFu) | std::uint64_t{p[k] >> 16 & 0xFFu} << 32);
            green += q * (p[k] >> 8 & 0xFFu);
        }
        const u32 sums[3] = {static_cast<u32>(blueRed >> 32), static_cast<u32>(green),
                             static_cast<u32>(blueRed)};
        // floor((2 sum + total) / (2 total)), the same steps whatever the pixels (a branch here
        // would follow the sprite's pattern of clear pixels, and miss), by one reciprocal: the
        // numerator is below 2^25 and the divisor at most 2^17, so a quotient that is not an
        // integer lies at least 2^-17 from one, far more than the product's rounding (below
        // 2^-43 at 256), and its truncation is exact; one that is an integer may come out a step
        // low, which the exact test adds back. With no opaque pixel every sum is 0, and so is
        // every quotient, by any divisor.
        const u32 d = total == 0 ? 1 : 2 * total;
        const double reciprocal = 1.0 / d;
        u32 channels[3];
        for (int k = 0; k < 3; ++k) {
            const u32 n = 2 * sums[k] + total;
            u32 q = static_cast<u32>(n * reciprocal);
            q += (q + 1) * d <= n;
            channels[k] = q;
        }
        return ((255 * total + 32768) >> 16) << 24 | channels[0] << 16 | channels[1] << 8 |
               channels[2];
    }
    std::uint64_t alpha = 0, sums[3] = {0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        const std::uint64_t wa = std::uint64_t{weights[k]} * (p[k] >> 24);
        alpha += wa;
        sums[0] += wa * (p[k] >> 16 & 0xFFu);
        sums[1] += wa * (p[k] >> 8 & 0xFFu);
        sums[2] += wa * (p[k] & 0xFFu);
    }
    u32 channels[3] = {0, 0, 0};
    if (alpha != 0) {
        const double reciprocal = 1.0 / static_cast<double>(2 * alpha);
        for (int k = 0; k < 3; ++k) {
            channels[k] = Quotient(2 * sums[k] + alpha, 2 * alpha, reciprocal);
        }
    }
    return static_cast<u32>((alpha + 32768) >> 16) << 24 | channels[0] << 16 | channels[1] << 8 |
           channels[2];
}

// Narrows [from, to] to the steps k with 0 <= v0 + step * k <= high.
void StepsWithin(i64 v0, i64 step, i64 high, i64& from, i64& to) {
    if (step == 0) {
        if (v0 < 0 || v0 > high) {
            to = from - 1;
        }
        return;
    }
    // lo <= k <= hi from the two bounds, whichever way the value moves.
    const i64 lo = step > 0 ? CeilDiv(-v0, step) : CeilDiv(v0 - high, -step);
    const i64 hi = step > 0 ? FloorDiv(high - v0, step) : FloorDiv(v0, -step);
    from = std::max(from, lo);
    to = std::min(to, hi);
}

// The turned rectangle's pixel (u, v) as an image pixel, by the flips and turns of image.h.
struct CTurns {
    int turns;
    bool flipX, flipY;
    i64 srcX, srcY, srcW, srcH;

    void ImagePixel(i64 u, i64 v, i64& ix, i64& iy) const {
        i64 p, q;
        switch (turns) {
            case 0:
                p = u;
                q = v;
                break;
            case 1:
                p = v;
                q = srcH - 1 - u;
                break;
            case 2:
                p = srcW - 1 - u;
                q = srcH - 1 - v;
                break;
            default:
                p = srcW - 1 - v;
                q = u;
                break;
        }
        ix = srcX + (flipX ? srcW - 1 - p : p);
        iy = srcY + (flipY ? srcH - 1 - q : q);
    }
};

}  // namespace

void SinCos(double x, double& s, double& c) {
    const double x2 = x * x;
    double ts = 1.0, tc = 1.0;
    for (int k = 16; k >= 2; k -= 2) {
        ts = 1.0 - ts * x2 / ((k + 1) * k);
        tc = 1.0 - tc * x2 / (k * (k - 1));
    }
    s = x * ts;
    c = tc;
}

bool RotationOf(float degrees, i64& cosine, i64& sine) {
    if (!std::isfinite(degrees)) {
        return false;
    }
    double d = std::fmod(static_cast<double>(degrees), 360.0);  // exact
    if (d < 0) {
        d += 360.0;  // exact: a float's value plus 360 needs no more than a double's bits
    }
    const int quadrant = static_cast<int>(std::floor(d / 90.0)) % 4;
    const double rest = d - 90.0 * quadrant;  // exact, in [0, 90)
    double s, c;
    SinCos(rest * (3.14159265358979323846 / 180.0), s, c);
    const i64 cs = std::llround(c * kOne), sn = std::llround(s * kOne);
    switch (quadrant) {
        case 0:
            cosine = cs;
            sine = sn;
            break;
        case 1:
            cosine = -sn;
            sine = cs;
            break;
        case 2:
            cosine = -cs;
            sine = -sn;
            break;
        default:
            cosine = sn;
            sine = -cs;
            break;
    }
    return true;
}

void BlitRotated(const CCanvas& target, const CImage& source, int srcX, int srcY, int srcW,
                 int srcH, int x, int y, int w, int h, const CBlitOptions& options) {
    i64 cosine, sine;
    if (!RotationOf(options.degrees, cosine, sine) || target.IsEmpty()) {
        return;
    }
    // An image drawn into its own canvas is read from a copy of itself.
    const CColor* const end =
        source.GetPixels() + std::size_t(source.GetWidth()) * source.GetHeight();
    CImage copy;
    const bool own = !(target.pixels < source.GetPixels()) && target.pixels < end;
    if (own && !copy.CopyFrom(source)) {
        return;
    }
    const CImage& image = own ? copy : source;
    const int turns = (options.quarterTurns % 4 + 4) % 4;
    const i64 W = turns % 2 == 1 ? srcH : srcW;  // the turned rectangle
    const i64 H = turns % 2 == 1 ? srcW : srcH;
    const CTurns map{turns, options.flipX, options.flipY, srcX, srcY, srcW, srcH};
    const bool blend = options.blend || target.blended;
    const u32 tint = options.tint.argb;

    // The rotated rectangle's box, in doubled coordinates about its centre, clipped to the
    // visible part.
    const i64 centreX = 2 * i64{x} + w, centreY = 2 * i64{y} + h;
    const i64 ac = cosine < 0 ? -cosine : cosine, as = sine < 0 ? -sine : sine;
    const i64 reachX = (ac * w + as * h) / kOne + 2, reachY = (as * w + ac * h) / kOne + 2;
    const i64 left = std::max<i64>(FloorDiv(centreX - reachX, 2), target.originX);
    const i64 right =
        std::min<i64>(FloorDiv(centreX + reachX, 2), i64{target.originX} + target.width - 1);
    const i64 top = std::max<i64>(FloorDiv(centreY - reachY, 2), target.originY);
    const i64 bottom =
        std::min<i64>(FloorDiv(centreY + reachY, 2), i64{target.originY} + target.height - 1);
    if (left > right || top > bottom) {
        return;
    }
    const i64 limitA = 2 * i64{w} * kOne, limitB = 2 * i64{h} * kOne;
    auto pixel = [&](i64 ix, i64 iy) { return image.GetPixels()[iy * image.GetWidth() + ix].argb; };
    auto exists = [&](i64 ix, i64 iy) {
        return ix >= 0 && iy >= 0 && ix < image.GetWidth() && iy < image.GetHeight();
    };
    // Unscaled, nearest, from a rectangle wholly inside the image: each row's pixels whose
    // centres turn back into the rectangle are found at once, and read by an index that is
    // linear in (u, v).
    const bool inside = srcX >= 0 && srcY >= 0 && i64{srcX} + srcW <= image.GetWidth() &&
                        i64{srcY} + srcH <= image.GetHeight();
    if (W == w && H == h && inside) {
        i64 x00, y00, x10, y10, x01, y01;
        map.ImagePixel(0, 0, x00, y00);
        map.ImagePixel(1, 0, x10, y10);
        map.ImagePixel(0, 1, x01, y01);
        const i64 base = y00 * image.GetWidth() + x00;
        const i64 du = (y10 - y00) * image.GetWidth() + (x10 - x00);
        const i64 dv = (y01 - y00) * image.GetWidth() + (x01 - x00);
        const i64 columns = right - left + 1;
        for (i64 py = top; py <= bottom; ++py) {
            const i64 dy = 2 * py + 1 - centreY;
            const i64 dx0 = 2 * left + 1 - centreX;
            const i64 a0 = dx0 * cosine + dy * sine + w * kOne;
            const i64 b0 = -dx0 * sine + dy * cosine + h * kOne;
            i64 from = 0, to = columns - 1;
            StepsWithin(a0, 2 * cosine, limitA - 1, from, to);
            StepsWithin(b0, -2 * sine, limitB - 1, from, to);
            CColor* out =
                target.pixels + (py - target.originY) * target.pitch + (left - target.originX);
            i64 a = a0 + 2 * cosine * from, b = b0 - 2 * sine * from;
            auto put = [&](i64 k, u32 v) {
                if (tint != 0xFFFFFFFFu) {
                    v = Tint(v, tint);
                }
                if (!blend) {
                    out[k].argb = v;
                } else {
                    PutOver(out + k, v);
                }
            };
            if (!options.smooth) {
                for (i64 k = from; k <= to; ++k, a += 2 * cosine, b -= 2 * sine) {
                    put(k, image.GetPixels()[base + (a >> 17) * du + (b >> 17) * dv].argb);
                }
                continue;
            }
            for (i64 k = from; k <= to; ++k, a += 2 * cosine, b -= 2 * sine) {
                const i64 tu = (a >> 9) - 128, tv = (b >> 9) - 128;
                const i64 u0 = tu >> 8, v0 = tv >> 8;
                const i64 us[2] = {std::max<i64>(u0, 0), std::min<i64>(u0 + 1, W - 1)};
                const i64 vs[2] = {std::max<i64>(v0, 0), std::min<i64>(v0 + 1, H - 1)};
                const u32 p[4] = {image.GetPixels()[base + us[0] * du + vs[0] * dv].argb,
                                  image.GetPixels()[base + us[1] * du + vs[0] * dv].argb,
                                  image.GetPixels()[base + us[0] * du + vs[1] * dv].argb,
                                  image.GetPixels()[base + us[1] * du + vs[1] * dv].argb};
                put(k, Mix(p, static_cast<u32>(tu & 255), static_cast<u32>(tv & 255)));
            }
        }
        return;
    }
    for (i64 py = top; py <= bottom; ++py) {
        const i64 dy = 2 * py + 1 - centreY;
        const i64 dx0 = 2 * left + 1 - centreX;
        i64 a = dx0 * cosine + dy * sine + w * kOne;
        i64 b = -dx0 * sine + dy * cosine + h * kOne;
        CColor* out =
            target.pixels + (py - target.originY) * target.pitch + (left - target.originX);
        for (i64 px = left; px <= right; ++px, ++out, a += 2 * cosine, b -= 2 * sine) {
            if (a < 0 || a >= limitA || b < 0 || b >= limitB) {
                continue;
            }
            u32 s;
            if (!options.smooth) {
                i64 ix, iy;
                map.ImagePixel(Scale(a, W, w), Scale(b, H, h), ix, iy);
                if (!exists(ix, iy)) {
                    continue;
                }
                s = pixel(ix, iy);
            } else {
                // The sample point in 256ths of the turned rectangle's pixels, from the centres.
                const i64 tu = Scale(a, 256 * W, w) - 128, tv = Scale(b, 256 * H, h) - 128;
                const i64 u0 = tu >> 8, v0 = tv >> 8;
                const u32 fx = static_cast<u32>(tu & 255), fy = static_cast<u32>(tv & 255);
                const i64 us[2] = {std::max<i64>(u0, 0), std::min<i64>(u0 + 1, W - 1)};
                const i64 vs[2] = {std::max<i64>(v0, 0), std::min<i64>(v0 + 1, H - 1)};
                u32 p[4];
                bool missing = false;
                for (int k = 0; k < 4; ++k) {
                    i64 ix, iy;
                    map.ImagePixel(us[k & 1], vs[k >> 1], ix, iy);
                    if (!exists(ix, iy)) {
                        missing = true;
                        break;
                    }
                    p[k] = pixel(ix, iy);
                }
                if (missing) {
                    continue;
                }
                s = Mix(p, fx, fy);
            }
            if (tint != 0xFFFFFFFFu) {
                s = Tint(s, tint);
            }
            out->argb = blend ? (s >> 24 == 255 ? s : BlendPacked(s, out->argb)) : s;
        }
    }
}
