// CInt128 against the compiler's own 128-bit integers. Built with QUORVEL_PORTABLE, CInt128 is
// plain 64-bit arithmetic and these tests compare it with the native type; built without, they
// check the native path and its 64-bit shortcuts.
#include "wide.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

#if defined(__SIZEOF_INT128__)

using i64 = std::int64_t;
using u64 = std::uint64_t;
// __extension__ keeps pedantic builds from warning about a type that is not in ISO C++.
__extension__ typedef __int128 Ref;
__extension__ typedef unsigned __int128 URef;

constexpr i64 kMin = INT64_MIN;
constexpr i64 kMax = INT64_MAX;

Ref ToRef(CInt128 x) {
    // The high half passes through u64 before widening, so its sign bits do not smear and no
    // negative value is shifted left. CInt128(-1, 0) becomes 64 ones above 64 zeros, which is
    // -2^64.
    return static_cast<Ref>(static_cast<URef>(static_cast<u64>(x.high)) << 64 | x.low);
}
CInt128 FromRef(Ref v) {
    // The inverse of ToRef: the narrowing cast keeps the low 64 bits and the shift brings down the
    // high ones, which are then read as signed.
    const URef u = static_cast<URef>(v);
    return CInt128(static_cast<i64>(static_cast<u64>(u >> 64)), static_cast<u64>(u));
}

std::string Hex(CInt128 x) {
    std::ostringstream out;
    // The halves are printed separately and the low one is not zero-padded, so 2^64 + 1 reads
    // 0x1'1.
    out << std::hex << "0x" << static_cast<u64>(x.high) << "'" << x.low;
    return out.str();
}

// Compares in the native type, so a wrong CInt128 operator== cannot hide a wrong result. A plain
// i64 expectation widens to Ref with its sign.
testing::AssertionResult Same(CInt128 got, Ref want) {
    if (ToRef(got) == want) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "got " << Hex(got) << " expected " << Hex(FromRef(want));
}

// Floor and ceiling from truncating division and the remainder's sign.
Ref RefFloor(Ref n, Ref d) {
    // Holds for d > 0 only, since the remainder takes the sign of n. For -7 / 2 the quotient
    // truncates to -3 with remainder -1, so the floor is -4; 7 / 2 stays at 3.
    const Ref q = n / d;
    return n % d != 0 && n < 0 ? q - 1 : q;
}
Ref RefCeil(Ref n, Ref d) {
    // The mirror case, again for d > 0: 7 / 2 truncates to 3 with remainder 1 and goes up to 4,
    // while -7 / 2 is already at its ceiling, -3.
    const Ref q = n / d;
    return n % d != 0 && n > 0 ? q + 1 : q;
}

// 64-bit values of every magnitude and sign, the extremes and the 32-bit boundaries among them.
std::vector<i64> Factors(std::mt19937_64& random) {
    std::vector<i64> v = {0,
                          1,
                          -1,
                          2,
                          -2,
                          3,
                          kMax,
                          kMin,
                          kMin + 1,
                          kMax - 1,
                          i64{1} << 32,
                          (i64{1} << 32) - 1,
                          (i64{1} << 32) + 1,
                          -(i64{1} << 32),
                          i64{1} << 31,
                          -(i64{1} << 31),
                          i64{1} << 62,
                          -(i64{1} << 62),
                          0x5555555555555555,
                          -0x5555555555555555,
                          static_cast<i64>(0xAAAAAAAAAAAAAAAAu)};
    // Each pass keeps the top `bits` bits of a draw, so m lies in 0 to 2^bits - 1. With bits at
    // most 63 it is never negative and -m cannot overflow.
    for (int bits = 1; bits < 64; ++bits) {
        const i64 m = static_cast<i64>(random() >> (64 - bits));
        v.push_back(m);
        v.push_back(-m);
    }
    return v;
}

// 128-bit values of every magnitude and sign, the extremes among them.
std::vector<CInt128> Values(std::mt19937_64& random) {
    std::vector<CInt128> v = {
        CInt128(),           CInt128(1),     CInt128(-1),   CInt128(kMax),          CInt128(kMin),
        CInt128(0, ~u64{0}), CInt128(-1, 0), CInt128(1, 0), CInt128(kMax, ~u64{0}),  // the maximum
        CInt128(kMin, 0),                                                            // the minimum
        CInt128(kMin, 1)};
    // bits runs 1, 4, ... 127, so the shift is at least 1: the sign bit of m stays clear and
    // negating it is defined.
    for (int bits = 1; bits < 128; bits += 3) {
        const Ref m =
            static_cast<Ref>((static_cast<URef>(random()) << 64 | random()) >> (128 - bits));
        v.push_back(FromRef(m));
        v.push_back(FromRef(-m));
    }
    return v;
}

TEST(WideTest, ProductIsExactForEveryPairOfFactors) {
    // A fixed seed, different in each test, makes the generated operands repeat from run to run.
    std::mt19937_64 random(11);
    const std::vector<i64> factors = Factors(random);
    for (i64 x : factors) {
        for (i64 y : factors) {
            // Both factors are widened before multiplying. The largest product, kMin * kMin =
            // 2^126, still fits in Ref.
            ASSERT_TRUE(Same(CInt128::Product(x, y), Ref{x} * Ref{y}))
                << "Product(" << x << ", " << y << ")";
        }
    }
    for (int i = 0; i < 100000; ++i) {
        // The second draw picks a shift of 0 to 63, which spreads the magnitudes; unshifted draws
        // would nearly all be close to 64 bits long. The sign survives the shift.
        const i64 x = static_cast<i64>(random()) >> (random() % 64);
        const i64 y = static_cast<i64>(random()) >> (random() % 64);
        ASSERT_TRUE(Same(CInt128::Product(x, y), Ref{x} * Ref{y}))
            << "Product(" << x << ", " << y << ")";
    }
}

TEST(WideTest, ConversionsFromAndTo64Bits) {
    std::mt19937_64 random(12);
    for (i64 x : Factors(random)) {
        const CInt128 w(x);
        EXPECT_TRUE(Same(w, Ref{x})) << x;
        EXPECT_TRUE(w.FitsInt64()) << x;
        EXPECT_EQ(w.ToInt64(), x);
        EXPECT_EQ(w.Sign(), (x > 0) - (x < 0)) << x;
    }
    // Here the values go beyond 64 bits, so FitsInt64 must also say no. CInt128(0, ~0) has a zero
    // high half and still does not fit, being 2^64 - 1. ToInt64 is checked only above, where the
    // value fits.
    for (CInt128 w : Values(random)) {
        const Ref v = ToRef(w);
        EXPECT_EQ(w.FitsInt64(), v >= Ref{kMin} && v <= Ref{kMax}) << Hex(w);
        EXPECT_EQ(w.Sign(), (v > 0) - (v < 0)) << Hex(w);
    }
}

// Sums, differences and negations wrap modulo 2^128 as the unsigned native type does.
TEST(WideTest, AdditionSubtractionNegationAndComparisonsMatchTheNativeType) {
    std::mt19937_64 random(13);
    const std::vector<CInt128> values = Values(random);
    for (CInt128 x : values) {
        // The expected results are computed unsigned because signed overflow is undefined.
        // Negating the minimum wraps back to the minimum.
        const URef ux = static_cast<URef>(ToRef(x));
        ASSERT_TRUE(Same(-x, static_cast<Ref>(URef{0} - ux))) << "-" << Hex(x);
        for (CInt128 y : values) {
            const URef uy = static_cast<URef>(ToRef(y));
            const Ref rx = ToRef(x);
            const Ref ry = ToRef(y);
            const std::string call = Hex(x) + ", " + Hex(y);
            ASSERT_TRUE(Same(x + y, static_cast<Ref>(ux + uy))) << "+ " << call;
            ASSERT_TRUE(Same(x - y, static_cast<Ref>(ux - uy))) << "- " << call;
            // z goes up by y and back down, so it must return to x even when the sum wrapped.
            CInt128 z = x;
            z += y;
            ASSERT_TRUE(Same(z, static_cast<Ref>(ux + uy))) << "+= " << call;
            z -= y;
            ASSERT_TRUE(Same(z, rx)) << "-= " << call;
            // Order is checked against the signed type: CInt128(-1, 0) must sort below zero
            // although its low half equals zero's.
            ASSERT_EQ(x < y, rx < ry) << call;
            ASSERT_EQ(x <= y, rx <= ry) << call;
            ASSERT_EQ(x > y, rx > ry) << call;
            ASSERT_EQ(x >= y, rx >= ry) << call;
            ASSERT_EQ(x == y, rx == ry) << call;
            ASSERT_EQ(x != y, rx != ry) << call;
        }
    }
}

TEST(WideTest, SumsOfProductsAreExact) {
    std::mt19937_64 random(14);
    const std::vector<i64> factors = Factors(random);
    // The distribution includes both ends, hence size() - 1.
    std::uniform_int_distribution<size_t> pick(0, factors.size() - 1);
    for (int i = 0; i < 20000; ++i) {
        const i64 a = factors[pick(random)], b = factors[pick(random)];
        const i64 c = factors[pick(random)], d = factors[pick(random)];
        // Without kMin each product is at most (2^63 - 1)^2, so two of them together stay below
        // 2^127. One kMin among the four is enough to skip the round.
        if (a == kMin || b == kMin || c == kMin || d == kMin) {
            continue;  // INT64_MIN squared twice over does not fit
        }
        ASSERT_TRUE(Same(CInt128::Product(a, b) - CInt128::Product(c, d), Ref{a} * b - Ref{c} * d))
            << a << " * " << b << " - " << c << " * " << d;
        ASSERT_TRUE(Same(CInt128::Product(a, b) + CInt128::Product(c, d), Ref{a} * b + Ref{c} * d))
            << a << " * " << b << " + " << c << " * " << d;
    }
}

// d must be positive, as RefFloor and RefCeil need. A failing ASSERT leaves only this function, so
// callers test HasFatalFailure() to stop their own loops.
void CheckDivision(CInt128 n, i64 d) {
    const Ref v = ToRef(n);
    ASSERT_TRUE(Same(FloorDiv(n, d), RefFloor(v, d))) << "FloorDiv(" << Hex(n) << ", " << d << ")";
    ASSERT_TRUE(Same(CeilDiv(n, d), RefCeil(v, d))) << "CeilDiv(" << Hex(n) << ", " << d << ")";
}

TEST(WideTest, FloorAndCeilingDivisionOfEveryMagnitudeAndSign) {
    std::mt19937_64 random(15);
    std::vector<i64> divisors = {1, 2, 3, 7, kMax, kMax - 1, i64{1} << 62, (i64{1} << 32) - 1,
                                 i64{1} << 32, (i64{1} << 32) + 1, i64{1} << 31,
                                 // top halves at the normalisation boundary, low halves extreme
                                 (i64{1} << 62) + ((i64{1} << 32) - 1),
                                 kMax - ((i64{1} << 32) - 1)};
    for (int bits = 1; bits < 64; ++bits) {
        // Setting the lowest bit keeps the divisor from being zero; the shift has already cleared
        // the sign bit.
        divisors.push_back(static_cast<i64>(random() >> (64 - bits)) | 1);
    }
    const std::vector<CInt128> numerators = Values(random);
    for (i64 d : divisors) {
        for (CInt128 n : numerators) {
            CheckDivision(n, d);
            if (HasFatalFailure()) {
                return;
            }
        }
    }
    for (int i = 0; i < 200000; ++i) {
        // The high half varies in size and sign while the low half is a full 64-bit draw, so many
        // quotients need more than 64 bits.
        const CInt128 n(static_cast<i64>(random()) >> (random() % 64), random());
        // The shift is 1 to 63, so d lies between 1 and 2^63 - 1 and is odd.
        const i64 d = static_cast<i64>(random() >> (1 + random() % 63)) | 1;
        CheckDivision(n, d);
        if (HasFatalFailure()) {
            return;
        }
    }
}

// Numerators that are exact multiples, and one off them either way: where the remainder is
// zero floor and ceiling agree, and one step off they part.
TEST(WideTest, DivisionNextToExactMultiples) {
    std::mt19937_64 random(16);
    for (int i = 0; i < 100000; ++i) {
        const i64 d = static_cast<i64>(random() >> (1 + random() % 63)) | 1;
        const i64 q = static_cast<i64>(random()) >> (random() % 64);
        // n is below 2^126 in magnitude, which leaves room for the offsets of up to d - 1 added
        // below.
        const CInt128 n = CInt128::Product(q, d);
        ASSERT_TRUE(Same(FloorDiv(n, d), q)) << "FloorDiv(" << Hex(n) << ", " << d << ")";
        ASSERT_TRUE(Same(CeilDiv(n, d), q)) << "CeilDiv(" << Hex(n) << ", " << d << ")";
        // With q = 3 and d = 7, n is 21: 22 must give floor 3 and ceiling 4, and 20 must give 2
        // and 3. When d is 1 these are exact multiples again, which the reference handles too.
        CheckDivision(n + 1, d);
        CheckDivision(n - 1, d);
        // The far ends of the same intervals: 27 still has floor 3 and ceiling 4, and 15 has floor
        // 2 and ceiling 3.
        CheckDivision(n + (d - 1), d);
        CheckDivision(n - (d - 1), d);
        if (HasFatalFailure()) {
            return;
        }
    }
}

#else

// Stands in for the whole suite on such compilers, so the run shows a skip instead of silently
// having no tests.
TEST(WideTest, NeedsANative128BitTypeAsReference) {
    GTEST_SKIP() << "this compiler has no 128-bit integer type to compare CInt128 with";
}

#endif

}  // namespace
