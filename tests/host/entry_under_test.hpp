// The floodsum entry point that the host tests call: the mexFunction linked
// into the test program (host_tests), or the one of the floodsum module
// file, loaded as a host loads it (module_tests).
#pragma once

#include "mex.h"

namespace fake_host {

using mex_function = void (*)(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

mex_function floodsum_entry();

}  // namespace fake_host
