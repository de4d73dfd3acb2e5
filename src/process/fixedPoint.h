// Multi-word fixed point, in integer arithmetic only: the arithmetic of the
// power's accurate path.
//
// Wide<F, W> is a signed number in two's complement with F 32-bit limbs of
// fraction and W limbs before the point, the least significant first, in
// storage of its own: no allocation, so nothing here can fail. Every
// product and quotient is truncated toward zero, an error of at most one
// unit u = 2^-32F; sums, differences and products by a 32-bit integer are
// exact while the value stays below 2^(32W - 1), which the callers' values
// never come near. The product of two limbs fits in 64 bits on every
// compiler.
#pragma once

#include <cstdint>

#include "process/ieeeDouble.h"

namespace quorvet::fixedPoint {

template <int F, int W = 2>
struct Wide {
    static constexpr int limbs = F + W;
    std::uint32_t limb[limbs];
};

template <int F, int W = 2>
Wide<F, W> wideInteger(std::uint32_t n) {
    Wide<F, W> w{};
    w.limb[F] = n;
    return w;
}

template <int F, int W>
bool isNegative(const Wide<F, W>& a) {
    return (a.limb[F + W - 1] >> 31) != 0;
}

template <int F, int W>
Wide<F, W> operator+(const Wide<F, W>& a, const Wide<F, W>& b) {
    Wide<F, W> sum{};
    std::uint64_t carry = 0;
    for (int i = 0; i < Wide<F, W>::limbs; ++i) {
        carry += std::uint64_t{a.limb[i]} + b.limb[i];
        sum.limb[i] = static_cast<std::uint32_t>(carry);
        carry >>= 32;
    }
    return sum;
}

template <int F, int W>
Wide<F, W> operator-(const Wide<F, W>& a) {
    Wide<F, W> negated{};
    std::uint64_t carry = 1;
    for (int i = 0; i < Wide<F, W>::limbs; ++i) {
        carry += static_cast<std::uint32_t>(~a.limb[i]);
        negated.limb[i] = static_cast<std::uint32_t>(carry);
        carry >>= 32;
    }
    return negated;
}

template <int F, int W>
Wide<F, W> operator-(const Wide<F, W>& a, const Wide<F, W>& b) {
    return a + -b;
}

template <int F, int W>
Wide<F, W> magnitudeOf(const Wide<F, W>& a) {
    return isNegative(a) ? -a : a;
}

// Every limb of x * y for nonnegative x and y: 2F of fraction, 2W whole.
template <int F, int W>
struct FullProduct {
    std::uint32_t limb[2 * (F + W)];
};

template <int F, int W>
FullProduct<F, W> fullProduct(const Wide<F, W>& x, const Wide<F, W>& y) {
    constexpr int limbs = Wide<F, W>::limbs;
    FullProduct<F, W> product{};
    for (int i = 0; i < limbs; ++i) {
        std::uint64_t carry = 0;
        for (int j = 0; j < limbs; ++j) {
            carry += std::uint64_t{x.limb[i]} * y.limb[j] + product.limb[i + j];
            product.limb[i + j] = static_cast<std::uint32_t>(carry);
            carry >>= 32;
        }
        product.limb[i + limbs] = static_cast<std::uint32_t>(carry);
    }
    return product;
}

template <int F, int W>
Wide<F, W> operator*(const Wide<F, W>& a, const Wide<F, W>& b) {
    const FullProduct<F, W> product = fullProduct(magnitudeOf(a), magnitudeOf(b));
    Wide<F, W> result{};
    for (int i = 0; i < Wide<F, W>::limbs; ++i) result.limb[i] = product.limb[i + F];
    return isNegative(a) != isNegative(b) ? -result : result;
}

// a * b without truncation, at twice the fraction limbs, for nonnegative a
// and b whose product stays below 2^(32W - 1).
template <int F, int W>
Wide<2 * F, W> exactProduct(const Wide<F, W>& a, const Wide<F, W>& b) {
    const FullProduct<F, W> product = fullProduct(a, b);
    Wide<2 * F, W> result{};
    for (int i = 0; i < Wide<2 * F, W>::limbs; ++i) result.limb[i] = product.limb[i];
    return result;
}

template <int F, int W>
Wide<F, W> operator*(const Wide<F, W>& a, std::uint32_t n) {
    const Wide<F, W> x = magnitudeOf(a);
    Wide<F, W> result{};
    std::uint64_t carry = 0;
    for (int i = 0; i < Wide<F, W>::limbs; ++i) {
        carry += std::uint64_t{x.limb[i]} * n;
        result.limb[i] = static_cast<std::uint32_t>(carry);
        carry >>= 32;
    }
    return isNegative(a) ? -result : result;
}

template <int F, int W>
Wide<F, W> operator/(const Wide<F, W>& a, std::uint32_t n) {
    const Wide<F, W> x = magnitudeOf(a);
    Wide<F, W> result{};
    std::uint64_t remainder = 0;
    for (int i = Wide<F, W>::limbs - 1; i >= 0; --i) {
        remainder = (remainder << 32) | x.limb[i];
        result.limb[i] = static_cast<std::uint32_t>(remainder / n);
        remainder %= n;
    }
    return isNegative(a) ? -result : result;
}

// a * 2^n, arithmetic for negative n (toward minus infinity, an error
// below u); no bit is shifted past the sign.
template <int F, int W>
Wide<F, W> scaledBy(const Wide<F, W>& a, int n) {
    constexpr int limbs = Wide<F, W>::limbs;
    const std::uint32_t fill = isNegative(a) ? 0xFFFF'FFFFu : 0u;
    const auto limbAt = [&](int i) { return i < 0 ? 0u : i >= limbs ? fill : a.limb[i]; };
    const int whole = (n >= 0 ? n : -n) / 32;
    const int bits = (n >= 0 ? n : -n) % 32;
    Wide<F, W> result{};
    for (int i = 0; i < limbs; ++i) {
        if (n >= 0) {
            const std::uint32_t high = limbAt(i - whole);
            const std::uint32_t low = limbAt(i - whole - 1);
            result.limb[i] = bits == 0 ? high : (high << bits) | (low >> (32 - bits));
        } else {
            const std::uint32_t low = limbAt(i + whole);
            const std::uint32_t high = limbAt(i + whole + 1);
            result.limb[i] = bits == 0 ? low : (low >> bits) | (high << (32 - bits));
        }
    }
    return result;
}

// 2^n for -32F <= n < 32W - 2.
template <int F, int W = 2>
Wide<F, W> powerOfTwo(int n) {
    Wide<F, W> w{};
    const int bit = n + 32 * F;
    w.limb[bit / 32] = std::uint32_t{1} << (bit % 32);
    return w;
}

// A finite double below 2^62 in magnitude; bits below u are dropped.
template <int F, int W = 2>
Wide<F, W> wideOf(double x) {
    const ieee::Bits bits = ieee::bitsOf(x);
    const int field = ieee::exponentField(bits);
    const ieee::Bits significand = ieee::fractionField(bits) | (field != 0 ? ieee::implicitBit : 0);
    Wide<F, W> w{};
    w.limb[0] = static_cast<std::uint32_t>(significand);
    w.limb[1] = static_cast<std::uint32_t>(significand >> 32);
    const int exponent = (field != 0 ? field : 1) - 1075;
    w = exponent + 32 * F < -64 ? Wide<F, W>{} : scaledBy(w, exponent + 32 * F);
    return ieee::isNegative(bits) ? -w : w;
}

// The 64 bits before the point (two's complement), for two whole limbs.
template <int F>
std::int64_t wholePart(const Wide<F, 2>& a) {
    return static_cast<std::int64_t>((std::uint64_t{a.limb[F + 1]} << 32) | a.limb[F]);
}

template <int F, int W>
Wide<F, W> fractionPart(const Wide<F, W>& a) {
    Wide<F, W> f = a;
    for (int i = F; i < Wide<F, W>::limbs; ++i) f.limb[i] = 0;
    return f;
}

// |a| < |b| for b >= 0.
template <int F, int W>
bool isBelow(const Wide<F, W>& a, const Wide<F, W>& b) {
    return isNegative(magnitudeOf(a) - b);
}

}  // namespace quorvet::fixedPoint
