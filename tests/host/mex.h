// A minimal stand-in for the host's extension interface, for testing the
// entry points without a host: the calls they use, with the same
// signatures and, as the host's own libraries export them, C names: the mx*
// functions from libmx, the mex* functions from libmex, utIsInterruptPending
// from libut (see tests/host/CMakeLists.txt). The test side of these
// libraries is in fake_host.hpp.
#pragma once

#include <cstddef>
#include <cstdint>

// Built as shared libraries, each of the three exports its own part (the
// library's build defines STAND_IN_BUILDING_MX, _MEX or _UT); the rest of a
// program imports it by name, on Windows through the library's import
// library, as from the host's own.
#if defined(_WIN32)
#define STAND_IN_EXPORT __declspec(dllexport)
#else
#define STAND_IN_EXPORT __attribute__((visibility("default")))
#endif
#if defined(STAND_IN_BUILDING_MX)
#define STAND_IN_MX_API STAND_IN_EXPORT
#else
#define STAND_IN_MX_API
#endif
#if defined(STAND_IN_BUILDING_MEX)
#define STAND_IN_MEX_API STAND_IN_EXPORT
#else
#define STAND_IN_MEX_API
#endif
#if defined(STAND_IN_BUILDING_UT)
#define STAND_IN_UT_API STAND_IN_EXPORT
#else
#define STAND_IN_UT_API
#endif

struct mxArray;
typedef std::int64_t mwSize;
typedef std::int64_t mwIndex;
typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;
typedef enum {
    mxUNKNOWN_CLASS, mxCELL_CLASS, mxSTRUCT_CLASS, mxLOGICAL_CLASS, mxCHAR_CLASS, mxVOID_CLASS,
    mxDOUBLE_CLASS, mxSINGLE_CLASS, mxINT8_CLASS, mxUINT8_CLASS, mxINT16_CLASS, mxUINT16_CLASS,
    mxINT32_CLASS, mxUINT32_CLASS, mxINT64_CLASS, mxUINT64_CLASS, mxFUNCTION_CLASS
} mxClassID;

extern "C" {

STAND_IN_MX_API std::size_t mxGetM(const mxArray* a);
STAND_IN_MX_API std::size_t mxGetN(const mxArray* a);
STAND_IN_MX_API std::size_t mxGetNumberOfElements(const mxArray* a);
STAND_IN_MX_API bool mxIsDouble(const mxArray* a);
STAND_IN_MX_API mxClassID mxGetClassID(const mxArray* a);
STAND_IN_MX_API void* mxGetData(const mxArray* a);
STAND_IN_MX_API bool mxIsComplex(const mxArray* a);
STAND_IN_MX_API bool mxIsSparse(const mxArray* a);
STAND_IN_MX_API bool mxIsChar(const mxArray* a);
// A char array's characters as a new zero-terminated UTF-8 text, to be freed
// with mxFree; null for any other array.
STAND_IN_MX_API char* mxArrayToUTF8String(const mxArray* a);
STAND_IN_MX_API void mxFree(void* p);
STAND_IN_MX_API double* mxGetPr(const mxArray* a);
STAND_IN_MX_API mxArray* mxCreateDoubleMatrix(mwSize rows, mwSize cols, mxComplexity flag);
STAND_IN_MX_API mxArray* mxCreateNumericMatrix(mwSize rows, mwSize cols, mxClassID kind,
                                               mxComplexity flag);
// As mxCreateNumericMatrix, but the elements hold whatever bytes happen to
// be there, as the host's own leaves them: here a pattern no reader should
// see.
STAND_IN_MX_API mxArray* mxCreateUninitNumericMatrix(std::size_t rows, std::size_t cols, mxClassID kind,
                                                     mxComplexity flag);
STAND_IN_MX_API mxArray* mxCreateLogicalScalar(bool value);
STAND_IN_MX_API mxArray* mxCreateString(const char* text);
STAND_IN_MX_API mxArray* mxCreateStructMatrix(mwSize rows, mwSize cols, int field_count,
                                              const char** field_names);
// Stores `value` in the field; the array it held before is not freed, as
// the host's own mxSetField does not free it.
STAND_IN_MX_API void mxSetField(mxArray* a, mwIndex index, const char* field, mxArray* value);
// The field's array, or null when `a` has no such field or none was set.
STAND_IN_MX_API mxArray* mxGetField(const mxArray* a, mwIndex index, const char* field);
STAND_IN_MX_API void mxDestroyArray(mxArray* a);

STAND_IN_MEX_API mxArray* mexCallMATLABWithTrap(int nargout, mxArray* argout[], int nargin,
                                                mxArray* argin[], const char* name);
STAND_IN_MEX_API int mexPrintf(const char* format, ...);
STAND_IN_MEX_API int mexEvalString(const char* command);
STAND_IN_MEX_API mxArray* mexEvalStringWithTrap(const char* command);
[[noreturn]] STAND_IN_MEX_API void mexErrMsgIdAndTxt(const char* id, const char* format, ...);

STAND_IN_UT_API bool utIsInterruptPending(void);

// What a module defines and the host calls.
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

}  // extern "C"
