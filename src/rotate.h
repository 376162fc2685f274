// The transformed blits that rotate by an angle or sample smoothly (CBlitOptions::Rotated and
// Smooth; the mapping is stated in image.h), and the angle's sine and cosine in 16 fractional
// bits by a rule that gives the same bits on every platform. Internal to the framework.
#pragma once

#include <cstdint>  // Required for: std::int64_t

#include "canvas.h"
#include "image.h"

// sin and cos of x radians, |x| <= pi / 2, by their Taylor series to the x^17 and x^16 terms in
// double precision, evaluated from the highest term down: the same bits on every platform, unlike
// the C library's, and within an ulp or two of the true values. The rotations and the arcs of
// paths take their angles from it.
void SinCos(double x, double& s, double& c);

// cos and sin of `degrees` clockwise, times 65536 and rounded, as image.h states; false for a
// NaN or infinite angle.
bool RotationOf(float degrees, std::int64_t& cosine, std::int64_t& sine);

// BlitTransformed for options that rotate or sample smoothly, on a canvas not in over mode. The
// sizes are at least 1 and the image has pixels.
void BlitRotated(const CCanvas& target, const CImage& image, int srcX, int srcY, int srcW, int srcH,
                 int x, int y, int w, int h, const CBlitOptions& options);
