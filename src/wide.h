// CInt128: an exact signed 128-bit integer, for intermediate values that outgrow 64 bits, such
// as the product of two 64-bit numbers, sums and differences of such products, and their floor
// or ceiling division by a positive 64-bit number. Internal to the framework: the clipping of
// lines, circles, triangles and text works in it, and in InsideRange at the end of this file.
//
//     const CInt128 p = CInt128::Product(2 * a, k) - a;   // exact for any 64-bit a and k
//     const std::int64_t q = CeilDiv(p, 2 * b).ToInt64();  // b > 0; the quotient fits 64 bits
//
// The value is two's complement, high * 2^64 + low. Addition, subtraction and negation wrap
// modulo 2^128 like unsigned arithmetic, so no operation is undefined; they are exact whenever
// the true result lies in [-2^127, 2^127), which holds for any sum or difference of two products
// of 64-bit numbers other than INT64_MIN * INT64_MIN. Comparisons are signed.
//
// The same results come from the compiler's own 128-bit type where it has one and from plain
// 64-bit arithmetic where it does not; QUORVEL_PORTABLE selects the plain arithmetic everywhere.
#pragma once

#include <algorithm>  // Required for: std::max(), std::min(), the visible steps
#include <cstdint>    // Required for: std::int64_t, std::uint64_t

// Defined where CInt128 computes with the native type.
#if defined(__SIZEOF_INT128__) && !defined(QUORVEL_PORTABLE)
#define QUORVEL_NATIVE_INT128 1
#endif

class CInt128 {
public:
    // Construction -----------------------------------------------------------------------------

    // Zero.
    constexpr CInt128() = default;
    // The 64-bit value v, exactly; implicit, so that 64-bit values mix freely with wide ones.
    constexpr CInt128(std::int64_t v) : low(static_cast<std::uint64_t>(v)), high(v < 0 ? -1 : 0) {}
    // The value high * 2^64 + low.
    constexpr CInt128(std::int64_t highBits, std::uint64_t lowBits)
        : low(lowBits), high(highBits) {}

    // The exact product x * y, for any two 64-bit values.
    static CInt128 Product(std::int64_t x, std::int64_t y);

    // Queries ----------------------------------------------------------------------------------

    // -1, 0 or +1 as the value is negative, zero or positive.
    constexpr int Sign() const { return high < 0 ? -1 : (high > 0 || low != 0) ? 1 : 0; }
    // Whether the value lies in [INT64_MIN, INT64_MAX].
    constexpr bool FitsInt64() const {
        return high == (static_cast<std::int64_t>(low) < 0 ? -1 : 0);
    }
    // The value itself when FitsInt64(); otherwise its low 64 bits read as two's complement.
    constexpr std::int64_t ToInt64() const { return static_cast<std::int64_t>(low); }

    // Operations -------------------------------------------------------------------------------

    friend CInt128 operator+(CInt128 x, CInt128 y);
    friend CInt128 operator-(CInt128 x, CInt128 y);
    friend CInt128 operator-(CInt128 x);
    CInt128& operator+=(CInt128 y) { return *this = *this + y; }
    CInt128& operator-=(CInt128 y) { return *this = *this - y; }

    friend constexpr bool operator==(CInt128 x, CInt128 y) {
        return x.high == y.high && x.low == y.low;
    }
    friend constexpr bool operator!=(CInt128 x, CInt128 y) { return !(x == y); }
    friend constexpr bool operator<(CInt128 x, CInt128 y) {
        return x.high < y.high || (x.high == y.high && x.low < y.low);
    }
    friend constexpr bool operator>(CInt128 x, CInt128 y) { return y < x; }
    friend constexpr bool operator<=(CInt128 x, CInt128 y) { return !(y < x); }
    friend constexpr bool operator>=(CInt128 x, CInt128 y) { return !(x < y); }

    // Data: the two halves of the two's complement value ---------------------------------------
    std::uint64_t low = 0;  // bits 0..63
    std::int64_t high = 0;  // bits 64..127; the sign is its top bit
};

// The floor of n / d, the greatest integer q with q * d <= n, exactly for any n. Needs d > 0.
CInt128 FloorDiv(CInt128 n, std::int64_t d);

// The ceiling of n / d, the least integer q with q * d >= n, exactly for any n. Needs d > 0.
CInt128 CeilDiv(CInt128 n, std::int64_t d);

// The same two for a 64-bit n, in one native division. Need d > 0.
constexpr std::int64_t FloorDiv(std::int64_t n, std::int64_t d) {
    const std::int64_t q = n / d;  // truncated toward zero; cannot overflow with d > 0
    return q * d != n && n < 0 ? q - 1 : q;
}
constexpr std::int64_t CeilDiv(std::int64_t n, std::int64_t d) {
    const std::int64_t q = n / d;
    return q * d != n && n > 0 ? q + 1 : q;
}

// Inline definitions -----------------------------------------------------------------------------

namespace quorvel_wide {

constexpr std::uint64_t kLow32 = 0xFFFFFFFFu;

#if defined(QUORVEL_NATIVE_INT128)
__extension__ typedef unsigned __int128 Native;

inline Native ToNative(CInt128 x) {
    return static_cast<Native>(static_cast<std::uint64_t>(x.high)) << 64 | x.low;
}
inline CInt128 FromNative(Native v) {
    return {static_cast<std::int64_t>(static_cast<std::uint64_t>(v >> 64)),
            static_cast<std::uint64_t>(v)};
}
#endif

}  // namespace quorvel_wide

inline CInt128 CInt128::Product(std::int64_t x, std::int64_t y) {
#if defined(QUORVEL_NATIVE_INT128)
    __extension__ typedef __int128 Signed;
    return quorvel_wide::FromNative(
        static_cast<quorvel_wide::Native>(static_cast<Signed>(x) * static_cast<Signed>(y)));
#else
    // The unsigned product of the two bit patterns from 32-bit halves, then the correction that
    // turns it into the signed one: a negative factor f reads as f + 2^64, which adds the other
    // factor times 2^64 to the product.
    using quorvel_wide::kLow32;
    const std::uint64_t ux = static_cast<std::uint64_t>(x);
    const std::uint64_t uy = static_cast<std::uint64_t>(y);
    const std::uint64_t x0 = ux & kLow32, x1 = ux >> 32;
    const std::uint64_t y0 = uy & kLow32, y1 = uy >> 32;
    const std::uint64_t p00 = x0 * y0;
    const std::uint64_t p01 = x0 * y1;
    const std::uint64_t p10 = x1 * y0;
    const std::uint64_t p11 = x1 * y1;
    const std::uint64_t middle = (p00 >> 32) + (p01 & kLow32) + (p10 & kLow32);  // < 3 * 2^32
    const std::uint64_t low = (middle << 32) | (p00 & kLow32);
    std::uint64_t high = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
    if (x < 0) {
        high -= uy;
    }
    if (y < 0) {
        high -= ux;
    }
    return {static_cast<std::int64_t>(high), low};
#endif
}

inline CInt128 operator+(CInt128 x, CInt128 y) {
#if defined(QUORVEL_NATIVE_INT128)
    using namespace quorvel_wide;
    return FromNative(ToNative(x) + ToNative(y));
#else
    const std::uint64_t low = x.low + y.low;
    const std::uint64_t carry = low < x.low ? 1 : 0;
    return {static_cast<std::int64_t>(static_cast<std::uint64_t>(x.high) +
                                      static_cast<std::uint64_t>(y.high) + carry),
            low};
#endif
}

inline CInt128 operator-(CInt128 x, CInt128 y) {
#if defined(QUORVEL_NATIVE_INT128)
    using namespace quorvel_wide;
    return FromNative(ToNative(x) - ToNative(y));
#else
    const std::uint64_t borrow = x.low < y.low ? 1 : 0;
    return {static_cast<std::int64_t>(static_cast<std::uint64_t>(x.high) -
                                      static_cast<std::uint64_t>(y.high) - borrow),
            x.low - y.low};
#endif
}

inline CInt128 operator-(CInt128 x) {
    return CInt128() - x;
}

// The steps of a walk that keep one coordinate inside a range: the counts n in [lo, hi] for which
// start + sign * n lies in [low, high], for sign +1 or -1 (lo > hi where there are none). Exact
// while the differences fit 64 bits, as they do for int coordinates and sizes.
inline void InsideRange(std::int64_t start, std::int64_t sign, std::int64_t low, std::int64_t high,
                        std::int64_t& lo, std::int64_t& hi) {
    if (sign > 0) {
        lo = low - start;
        hi = high - start;
    } else {
        lo = start - high;
        hi = start - low;
    }
}

// One axis of a line's walk: its coordinate at step 0, its direction (+1 or -1), and the range
// [low, high] it must stay in to be visible.
struct CWalkAxis {
    std::int64_t start, sign, low, high;
};

// The visible steps of a line walked along its major axis, step i from 0 to a, which has moved
// k(i) = floor((2b*i + a) / 2a) times on its minor axis by step i (a >= b >= 1): the steps first
// to last whose pixels keep both coordinates inside their ranges, one run of steps since k never
// falls. False where there are none. Every line that clips by steps (DrawLine's, a triangle's
// edges) finds them here.
inline bool VisibleSteps(const CWalkAxis& major, const CWalkAxis& minor, std::int64_t a,
                         std::int64_t b, std::int64_t& first, std::int64_t& last) {
    InsideRange(major.start, major.sign, major.low, major.high, first, last);
    first = std::max<std::int64_t>(first, 0);
    last = std::min<std::int64_t>(last, a);
    // Minor moves k that keep the minor coordinate inside, within the 0..b the line makes.
    std::int64_t kLo = 0;
    std::int64_t kHi = 0;
    InsideRange(minor.start, minor.sign, minor.low, minor.high, kLo, kHi);
    kLo = std::max<std::int64_t>(kLo, 0);
    kHi = std::min<std::int64_t>(kHi, b);
    if (kLo > kHi) {
        return false;
    }
    // k(i) >= kLo  <=>  i >= (2a*kLo - a) / 2b;   k(i) <= kHi  <=>  i < (2a*kHi + a) / 2b.
    // Both quotients lie within -a..2a.
    first = std::max(first, CeilDiv(CInt128::Product(2 * a, kLo) - a, 2 * b).ToInt64());
    last = std::min(last, CeilDiv(CInt128::Product(2 * a, kHi) + a, 2 * b).ToInt64() - 1);
    return first <= last;
}
