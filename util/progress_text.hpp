// The text of a progress line, as every host writes it.
#pragma once

#include <string>

namespace floodsum {

// `percent` as a stream in its default state writes a double (general
// notation, precision 6, "C" locale: "0", "33.3333", "1e-05"), then "%" and
// a line feed, whatever the global locale.
std::string progress_text(double percent);

}  // namespace floodsum
