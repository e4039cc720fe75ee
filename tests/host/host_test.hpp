// The fixture of the tests that call through the stand-in host: each starts
// with the host's settings as a fresh host has them, and must leave no
// array alive that was not alive before it, nor evaluate a statement in the
// caller's workspace.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

#include "fake_host.hpp"

namespace fake_host {

class host_test : public ::testing::Test {
protected:
    void SetUp() override {
        host_threads() = {};
        host_interrupt() = {};
        host_screen() = {};
        live_before = live_arrays();
    }
    void TearDown() override {
        EXPECT_EQ(live_arrays(), live_before);
        EXPECT_TRUE(host_screen().evaluated.empty());
    }
    std::size_t live_before = 0;
};

}  // namespace fake_host
