// floodsum's entry point for the host tests: the one linked in.
#include "entry_under_test.hpp"

fake_host::mex_function fake_host::floodsum_entry() { return &mexFunction; }
