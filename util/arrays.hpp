// The caller's arrays, read in place in the element type the caller holds:
// real values as double or float, triangle corners as double or any integer
// type. Each is one pointer of the type it points at, so that the code that
// reads it is one template, instantiated once per type.
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>
#include <variant>

namespace floodsum {

// Positions, normals, areas: doubles, or floats read as the doubles they
// convert to exactly.
using real_array = std::variant<const double*, const float*>;

// Triangle corners as vertex numbers counted from `base` (1 for MATLAB and
// Octave, 0 for numpy; a negative base makes every corner name no vertex).
struct corner_array {
    using values_type =
        std::variant<const double*, const std::int8_t*, const std::uint8_t*, const std::int16_t*,
                     const std::uint16_t*, const std::int32_t*, const std::uint32_t*,
                     const std::int64_t*, const std::uint64_t*>;

    template <class T, class = std::enable_if_t<std::is_constructible_v<values_type, const T*>>>
    corner_array(const T* corners, std::int32_t base = 1) : values(corners), base(base) {}

    values_type values;
    std::int32_t base;
};

// The zero-based vertex that a corner value names among n vertices, or -1
// when it names none. A double is (value - base) truncated toward zero, so
// 2.7 names vertex 1 and 0.5 vertex 0 when base is 1; NaN, infinities and
// values beyond the vertices name none. An integer names value - base.
template <class T>
std::int32_t corner_vertex(T value, std::int32_t base, std::int32_t n) {
    if constexpr (std::is_floating_point_v<T>) {
        const double zero_based = static_cast<double>(value) - static_cast<double>(base);
        if (base < 0 || n <= 0 || !(zero_based > -1.0 && zero_based < static_cast<double>(n))) return -1;
        return static_cast<std::int32_t>(zero_based);
    } else if constexpr (std::is_signed_v<T>) {
        const std::int64_t v = value;
        if (base < 0 || v < base || v - base >= n) return -1;  // v >= base >= 0: no overflow
        return static_cast<std::int32_t>(v - base);
    } else {
        const std::uint64_t v = value;
        if (base < 0 || n < 0 || v < static_cast<std::uint64_t>(base) ||
            v - static_cast<std::uint64_t>(base) >= static_cast<std::uint64_t>(n))
            return -1;
        return static_cast<std::int32_t>(v - static_cast<std::uint64_t>(base));
    }
}

}  // namespace floodsum
