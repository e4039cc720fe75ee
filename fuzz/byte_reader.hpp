// Turns a fuzzer's bytes into the numbers the targets feed to the code under
// test. Every value is biased toward the ones that break arithmetic and
// index conversions (NaN, infinities, signed zeros, fractions, huge values),
// and reading past the end yields zeros, so every input decodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace floodsum::fuzzing {

class byte_reader {
public:
    byte_reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    bool empty() const { return pos_ >= size_; }

    // The next eight bytes as a double, any bit pattern.
    double raw_double() {
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = (bits << 8) | byte();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // Any double: one of the special values, a small multiple of 1/16 near
    // zero, or (rarely) any bit pattern.
    double any_double() {
        const std::uint8_t k = byte();
        if (k < special_count) return special(k);
        if (k < 248) return (static_cast<double>(k) - 136.0) / 16.0;
        return raw_double();
    }

    // A triangle corner as a host passes it: one-based, mostly naming a
    // vertex of n, else a value at or beyond the edges of the valid range.
    double corner(std::int32_t n) {
        const std::uint8_t k = byte();
        if (k < 200 && n > 0) return 1.0 + static_cast<double>(k % n);
        const double nd = static_cast<double>(n);
        switch (k % 24) {
            case 0: return 0.0;
            case 1: return -0.0;
            case 2: return nd;
            case 3: return nd + 1.0;
            case 4: return nd + 0.999;  // truncates to n - 1, the last vertex
            case 5: return 0.5;         // -0.5 truncates to 0
            case 6: return 2.7;
            case 7: return -0.5;
            case 8: return -1.0;
            case 9: return 1e300;
            case 10: return -1e300;
            case 11: return std::numeric_limits<double>::quiet_NaN();
            case 12: return std::numeric_limits<double>::infinity();
            case 13: return -std::numeric_limits<double>::infinity();
            case 14: return 2147483648.0;   // 2^31: zero-based 2^31 - 1
            case 15: return 2147483649.0;   // zero-based 2^31, beyond int32
            case 16: return -2147483647.0;  // zero-based -2^31
            case 17: return -2147483647.5;  // zero-based just below -2^31
            case 18: return 4294967297.0;   // wraps to 0 if converted carelessly
            case 19: return std::numeric_limits<double>::denorm_min();
            case 20: return 1.0 - 0x1.0p-53;  // zero-based tiny negative: vertex 0
            case 21: return -nd;
            default: return raw_double();
        }
    }

private:
    static constexpr std::uint8_t special_count = 24;

    static double special(std::uint8_t k) {
        constexpr double inf = std::numeric_limits<double>::infinity();
        const double values[special_count] = {
            std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
            inf, -inf, 0.0, -0.0, 0.5, -0.5, 1.0, -1.0, 2.7, -2.7, 1e300, -1e300, 1e-300,
            std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(),
            std::numeric_limits<double>::lowest(), std::numeric_limits<double>::epsilon(),
            1e154,  // squares to about 1e308; 1e155 squares to infinity
            1e155, 0.9999999999999999, 1.0000000000000002, 3.0};
        return values[k];
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace floodsum::fuzzing
