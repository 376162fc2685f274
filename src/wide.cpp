#include "wide.h"

namespace {

using i64 = std::int64_t;
using u64 = std::uint64_t;

#if !defined(QUORVEL_NATIVE_INT128)

using quorvel_wide::kLow32;

// The number of leading zero bits of v, which must not be zero.
int LeadingZeros(u64 v) {
    int n = 0;
    for (int width = 32; width > 0; width /= 2) {
        if (v >> (64 - width) == 0) {
            n += width;
            v <<= width;
        }
    }
    return n;
}

// (high * 2^64 + low) / d and its remainder, for high < d, where the quotient fits 64 bits.
// Long division in base 2^32 (Knuth's algorithm D): with the divisor shifted until its top bit
// is set, each of the two quotient digits estimated from the leading digits is at most two too
// large, and the next digits tell when it is.
u64 DivideNarrow(u64 high, u64 low, u64 d, u64& remainder) {
    if (high == 0) {
        remainder = low % d;
        return low / d;
    }
    constexpr u64 kBase = u64{1} << 32;
    const int shift = LeadingZeros(d);
    d <<= shift;
    const u64 d1 = d >> 32;
    const u64 d0 = d & kLow32;
    const u64 n32 = shift == 0 ? high : high << shift | low >> (64 - shift);
    const u64 n10 = low << shift;
    const u64 n1 = n10 >> 32;
    const u64 n0 = n10 & kLow32;

    u64 q1 = n32 / d1;
    u64 rest = n32 - q1 * d1;
    while (q1 >= kBase || q1 * d0 > (rest << 32 | n1)) {
        --q1;
        rest += d1;
        if (rest >= kBase) {
            break;
        }
    }
    // What remains after the first digit is less than d, so arithmetic modulo 2^64 is exact.
    const u64 n21 = (n32 << 32 | n1) - q1 * d;

    u64 q0 = n21 / d1;
    rest = n21 - q0 * d1;
    while (q0 >= kBase || q0 * d0 > (rest << 32 | n0)) {
        --q0;
        rest += d1;
        if (rest >= kBase) {
            break;
        }
    }
    remainder = ((n21 << 32 | n0) - q0 * d) >> shift;
    return q1 << 32 | q0;
}

// The magnitude of n (2^127 for the most negative value) divided by d: quotient and remainder.
struct Division {
    CInt128 quotient;
    u64 remainder;
};

Division DivideMagnitude(CInt128 n, i64 d) {
    const CInt128 m = n.high < 0 ? -n : n;
    const u64 high = static_cast<u64>(m.high);  // read unsigned: 2^63 when n is the minimum
    const u64 divisor = static_cast<u64>(d);
    u64 remainder = 0;
    const u64 low = DivideNarrow(high % divisor, m.low, divisor, remainder);
    return {CInt128(static_cast<i64>(high / divisor), low), remainder};
}

#else

__extension__ typedef __int128 Signed;

Signed ToSigned(CInt128 n) {
    return static_cast<Signed>(quorvel_wide::ToNative(n));
}
CInt128 FromSigned(Signed v) {
    return quorvel_wide::FromNative(static_cast<quorvel_wide::Native>(v));
}

#endif

}  // namespace

CInt128 FloorDiv(CInt128 n, std::int64_t d) {
    if (n.FitsInt64()) {
        return FloorDiv(n.ToInt64(), d);  // one native division, the common case
    }
#if defined(QUORVEL_NATIVE_INT128)
    const Signed v = ToSigned(n);
    const Signed q = v / d;
    return FromSigned(q * d != v && v < 0 ? q - 1 : q);
#else
    const Division division = DivideMagnitude(n, d);
    if (n.high >= 0) {
        return division.quotient;
    }
    return -division.quotient - (division.remainder != 0 ? 1 : 0);
#endif
}

CInt128 CeilDiv(CInt128 n, std::int64_t d) {
    if (n.FitsInt64()) {
        return CeilDiv(n.ToInt64(), d);
    }
#if defined(QUORVEL_NATIVE_INT128)
    const Signed v = ToSigned(n);
    const Signed q = v / d;
    return FromSigned(q * d != v && v > 0 ? q + 1 : q);
#else
    const Division division = DivideMagnitude(n, d);
    if (n.high < 0) {
        return -division.quotient;
    }
    return division.quotient + (division.remainder != 0 ? 1 : 0);
#endif
}
