#include <gtest/gtest.h>

#include <locale>
#include <string>

#include "util/progress_text.hpp"

namespace floodsum {
namespace {

// A numbering with a decimal comma and thousands grouped by dots, as many
// locales write numbers, made here so that no installed locale is needed.
struct comma_numbers : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

// The text of a progress line is the same whatever the global locale: every
// host writes it, and a caller reading it must not meet "33,3333%".
TEST(ProgressTextTest, WrittenAsTheClassicLocaleWritesADouble) {
    struct text_case {
        double percent;
        const char* text;
    };
    const text_case cases[] = {
        {0.0, "0%\n"},          {100.0 / 3.0, "33.3333%\n"}, {99.9001, "99.9001%\n"},
        {1e-5, "1e-05%\n"},     {12345.0, "12345%\n"},      {1234567.0, "1.23457e+06%\n"},
    };
    const std::locale before = std::locale::global(std::locale(std::locale::classic(), new comma_numbers));
    for (const text_case& c : cases) EXPECT_EQ(progress_text(c.percent), c.text) << c.text;
    std::locale::global(before);
    for (const text_case& c : cases) EXPECT_EQ(progress_text(c.percent), c.text) << c.text;
}

}  // namespace
}  // namespace floodsum
