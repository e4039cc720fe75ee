// Comparing results to the last bit.
#pragma once

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace floodsum::testing {

// The bits of x, so that results compare exactly (NaN payloads and the sign
// of zero included).
inline std::uint64_t bits(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// Empty when `got` equals `want` to the last bit; else names the first
// index that differs, with both values and their bits.
inline std::string first_difference(const std::vector<double>& got, const std::vector<double>& want) {
    if (got.size() != want.size()) return "sizes differ";
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (bits(got[i]) != bits(want[i])) {
            std::ostringstream s;
            s.precision(17);
            s << "index " << i << ": got " << got[i] << " (0x" << std::hex << bits(got[i])
              << "), want " << std::dec << want[i] << " (0x" << std::hex << bits(want[i]) << ")";
            return s.str();
        }
    }
    return "";
}

}  // namespace floodsum::testing
