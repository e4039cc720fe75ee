/*
 * Formats a percentage through a fresh stream, its locale set before the number is written.
 */
#include "util/progress_text.hpp"

#include <locale>
#include <sstream>

namespace floodsum {

std::string progress_text(double percent) {
    std::ostringstream line;
    line.imbue(std::locale::classic());
    line << percent << "%\n";
    return line.str();
}

}  // namespace floodsum
