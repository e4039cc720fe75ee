// A minimal stand-in for the host's extension interface, for testing the
// entry point without a host: the handful of calls it uses, with the same
// signatures, over arrays made by the tests (see fake_host.hpp).
#pragma once

#include <cstddef>
#include <cstdint>

struct mxArray;
typedef std::int64_t mwSize;
typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;
typedef enum {
    mxUNKNOWN_CLASS, mxCELL_CLASS, mxSTRUCT_CLASS, mxLOGICAL_CLASS, mxCHAR_CLASS, mxVOID_CLASS,
    mxDOUBLE_CLASS, mxSINGLE_CLASS, mxINT8_CLASS, mxUINT8_CLASS, mxINT16_CLASS, mxUINT16_CLASS,
    mxINT32_CLASS, mxUINT32_CLASS, mxINT64_CLASS, mxUINT64_CLASS, mxFUNCTION_CLASS
} mxClassID;

std::size_t mxGetM(const mxArray* a);
std::size_t mxGetN(const mxArray* a);
std::size_t mxGetNumberOfElements(const mxArray* a);
bool mxIsDouble(const mxArray* a);
mxClassID mxGetClassID(const mxArray* a);
void* mxGetData(const mxArray* a);
bool mxIsComplex(const mxArray* a);
bool mxIsSparse(const mxArray* a);
double* mxGetPr(const mxArray* a);
mxArray* mxCreateDoubleMatrix(mwSize rows, mwSize cols, mxComplexity flag);
mxArray* mxCreateString(const char* text);
void mxDestroyArray(mxArray* a);
mxArray* mexCallMATLABWithTrap(int nargout, mxArray* argout[], int nargin, mxArray* argin[],
                               const char* name);
int mexPrintf(const char* format, ...);
int mexEvalString(const char* command);
mxArray* mexEvalStringWithTrap(const char* command);
[[noreturn]] void mexErrMsgIdAndTxt(const char* id, const char* format, ...);
extern "C" bool utIsInterruptPending(void);

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
