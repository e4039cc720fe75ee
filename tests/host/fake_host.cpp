#include "fake_host.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

struct mxArray {
    fake_host::array_spec spec;
};

namespace fake_host {
namespace {

std::mutex live_mutex;
std::size_t live_count = 0;
std::thread::id host_thread_id;

// The host may only be called from the thread that called the entry point;
// a call from anywhere else is a fault of the caller, and aborts the tests.
void check_thread() {
    static std::once_flag once;
    std::call_once(once, [] { host_thread_id = std::this_thread::get_id(); });
    if (std::this_thread::get_id() != host_thread_id) {
        std::fprintf(stderr, "host interface called from a worker thread\n");
        std::abort();
    }
}

mxArray* new_array(array_spec spec) {
    auto* a = new mxArray{std::move(spec)};
    std::lock_guard<std::mutex> lock(live_mutex);
    ++live_count;
    return a;
}

}  // namespace

array_ptr make_array(const array_spec& spec) { return array_ptr(new_array(spec)); }

array_ptr make_matrix(std::size_t rows, std::size_t cols, std::vector<double> values) {
    array_spec spec;
    spec.rows = rows;
    spec.cols = cols;
    spec.values = std::move(values);
    return make_array(spec);
}

std::size_t live_arrays() {
    std::lock_guard<std::mutex> lock(live_mutex);
    return live_count;
}

thread_setting& host_threads() {
    static thread_setting setting;
    return setting;
}

}  // namespace fake_host

using fake_host::array_class;

std::size_t mxGetM(const mxArray* a) { return fake_host::check_thread(), a->spec.rows; }
std::size_t mxGetN(const mxArray* a) { return fake_host::check_thread(), a->spec.cols; }
std::size_t mxGetNumberOfElements(const mxArray* a) {
    fake_host::check_thread();
    return a->spec.rows * a->spec.cols;
}
bool mxIsDouble(const mxArray* a) {
    fake_host::check_thread();
    return a->spec.kind == array_class::double_class;
}
bool mxIsComplex(const mxArray* a) { return fake_host::check_thread(), a->spec.complex; }
bool mxIsSparse(const mxArray* a) { return fake_host::check_thread(), a->spec.sparse; }

double* mxGetPr(const mxArray* a) {
    fake_host::check_thread();
    auto& values = const_cast<mxArray*>(a)->spec.values;
    if (values.empty() || values.size() < a->spec.rows * a->spec.cols) return nullptr;
    return values.data();
}

mxArray* mxCreateDoubleMatrix(mwSize rows, mwSize cols, mxComplexity flag) {
    fake_host::check_thread();
    fake_host::array_spec spec;
    spec.rows = static_cast<std::size_t>(rows);
    spec.cols = static_cast<std::size_t>(cols);
    spec.complex = flag == mxCOMPLEX;
    spec.values.assign(spec.rows * spec.cols, 0.0);
    return fake_host::new_array(std::move(spec));
}

void mxDestroyArray(mxArray* a) {
    if (a == nullptr) return;
    delete a;
    std::lock_guard<std::mutex> lock(fake_host::live_mutex);
    --fake_host::live_count;
}

mxArray* mexCallMATLABWithTrap(int nargout, mxArray* argout[], int nargin, mxArray* argin[],
                               const char* name) {
    fake_host::check_thread();
    fake_host::thread_setting& setting = fake_host::host_threads();
    ++setting.calls;
    (void)argin;
    if (setting.fails || nargout != 1 || nargin != 0 || std::strcmp(name, "maxNumCompThreads") != 0)
        return fake_host::make_matrix(1, 1, {1.0}).release();  // stands for the error object
    argout[0] = fake_host::make_matrix(1, 1, {setting.value}).release();
    return nullptr;
}

void mexErrMsgIdAndTxt(const char* id, const char* format, ...) {
    fake_host::check_thread();
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    throw fake_host::host_error(id, message);
}
