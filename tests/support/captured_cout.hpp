// Catching what the code under test writes to std::cout.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

namespace floodsum::testing {

// Sends std::cout to a string for as long as it lives.
class captured_cout {
public:
    captured_cout() : old_(std::cout.rdbuf(text_.rdbuf())) {}
    ~captured_cout() { std::cout.rdbuf(old_); }
    captured_cout(const captured_cout&) = delete;
    captured_cout& operator=(const captured_cout&) = delete;
    std::string text() const { return text_.str(); }

private:
    std::ostringstream text_;
    std::streambuf* old_;
};

}  // namespace floodsum::testing
