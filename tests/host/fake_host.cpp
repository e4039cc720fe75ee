/*
 * Plays the host that a MEX entry point talks to, with arrays, printing, errors and settings held
 * in ordinary C++ objects. An array starts as an array_spec; new_array converts its values to
 * element bytes and counts it as alive, the mx calls read it back, and mxDestroyArray takes it off
 * the count. The mex calls answer from the settings objects and record into the screen, which
 * tests set up before a call and inspect after it. Failures reach the caller as error objects from
 * the trapped calls or as C++ exceptions from the error call and the printer.
 */
#include "fake_host.hpp"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <limits>
#include <type_traits>
#include <mutex>
#include <thread>

struct mxArray {
    // Shape and values are independent here: rows and cols may claim more elements than
    // spec.values holds, and mxGetData checks for that.
    fake_host::array_spec spec;
    std::vector<unsigned char> bytes;  // the values in the class's element type
    std::string text;                  // a char array's characters
};

namespace fake_host {
namespace {

// Guards the two counters below. mxDestroyArray makes no thread check, so the counters can't rely
// on check_thread to keep threads apart.
std::mutex live_mutex;
std::size_t live_count = 0;
std::size_t destroyed_while_unwinding = 0;
std::thread::id host_thread_id;

// The host may only be called from the thread that called the entry point;
// a call from anywhere else is a fault of the caller, and aborts the tests.
void check_thread() {
    // Whichever thread gets here first becomes the host thread for the rest of the program.
    // call_once also ensures that a thread arriving later sees the finished id before comparing
    // with it.
    static std::once_flag once;
    std::call_once(once, [] { host_thread_id = std::this_thread::get_id(); });
    if (std::this_thread::get_id() != host_thread_id) {
        std::fprintf(stderr, "host interface called from a worker thread\n");
        std::abort();
    }
}

// The value as a T: exactly, when it fits; integer classes saturate as the
// host's conversions do (NaN becomes 0).
template <class T>
T converted(double value) {
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(value);
    } else {
        // NaN has to be handled first: it fails both range comparisons below and would reach the
        // cast, which is undefined for it.
        if (std::isnan(value)) return 0;
        if (value <= static_cast<double>(std::numeric_limits<T>::min()))
            return std::numeric_limits<T>::min();
        // The limit is compared as a double. For int64 the maximum 2^63-1 rounds up to 2^63, so >=
        // also catches 2^63 itself, which the cast could not represent. With int8, 200 gives 127
        // and -200 gives -128.
        if (value >= static_cast<double>(std::numeric_limits<T>::max()))
            return std::numeric_limits<T>::max();
        return static_cast<T>(value);
    }
}

template <class T>
void store_as(const std::vector<double>& values, std::vector<unsigned char>& bytes) {
    // Sizes the buffer by the values given, not by the shape: three values stored as int16 take 6
    // bytes, even if the array claims to be 3 x 4.
    bytes.resize(values.size() * sizeof(T));
    for (std::size_t i = 0; i < values.size(); ++i) {
        const T value = converted<T>(values[i]);
        // Copied bytewise because the buffer is made of unsigned char; no T object is assumed to
        // exist in it.
        std::memcpy(bytes.data() + i * sizeof(T), &value, sizeof(T));
    }
}

std::vector<unsigned char> element_bytes(const array_spec& spec) {
    std::vector<unsigned char> bytes;
    switch (spec.kind) {
        case array_class::double_class: store_as<double>(spec.values, bytes); break;
        case array_class::single_class: store_as<float>(spec.values, bytes); break;
        case array_class::int8_class: store_as<std::int8_t>(spec.values, bytes); break;
        case array_class::uint8_class: store_as<std::uint8_t>(spec.values, bytes); break;
        case array_class::int16_class: store_as<std::int16_t>(spec.values, bytes); break;
        case array_class::uint16_class: store_as<std::uint16_t>(spec.values, bytes); break;
        case array_class::int32_class: store_as<std::int32_t>(spec.values, bytes); break;
        case array_class::uint32_class: store_as<std::uint32_t>(spec.values, bytes); break;
        case array_class::int64_class: store_as<std::int64_t>(spec.values, bytes); break;
        case array_class::uint64_class: store_as<std::uint64_t>(spec.values, bytes); break;
        // Logical, char, cell and struct arrays get no element bytes, whatever their values, so
        // mxGetData answers null for them.
        default: break;
    }
    return bytes;
}

mxArray* new_array(array_spec spec) {
    // The bytes must be made before the spec is moved into the array on the next line. The count
    // rises only once the array exists, so a failed allocation leaves it unchanged. The caller
    // owns the returned pointer.
    std::vector<unsigned char> bytes = element_bytes(spec);
    auto* a = new mxArray{std::move(spec), std::move(bytes), {}};
    std::lock_guard<std::mutex> lock(live_mutex);
    ++live_count;
    return a;
}

}  // namespace

array_ptr make_array(const array_spec& spec) { return array_ptr(new_array(spec)); }

// Uses the same conversion as store_as, so a test can predict what an array will hold: 300 as
// uint8 gives 255, -3 gives 0. The 64-bit results may round again on the way back to double, which
// is why those casts are explicit.
double stored_value(array_class kind, double value) {
    switch (kind) {
        case array_class::single_class: return converted<float>(value);
        case array_class::int8_class: return converted<std::int8_t>(value);
        case array_class::uint8_class: return converted<std::uint8_t>(value);
        case array_class::int16_class: return converted<std::int16_t>(value);
        case array_class::uint16_class: return converted<std::uint16_t>(value);
        case array_class::int32_class: return converted<std::int32_t>(value);
        case array_class::uint32_class: return converted<std::uint32_t>(value);
        case array_class::int64_class: return static_cast<double>(converted<std::int64_t>(value));
        case array_class::uint64_class: return static_cast<double>(converted<std::uint64_t>(value));
        default: return value;
    }
}

array_ptr make_matrix(std::size_t rows, std::size_t cols, std::vector<double> values) {
    array_spec spec;
    spec.rows = rows;
    spec.cols = cols;
    // The number of values isn't compared with rows x cols; a shorter list gives an array whose
    // data is null.
    spec.values = std::move(values);
    return make_array(spec);
}

std::size_t live_arrays() {
    std::lock_guard<std::mutex> lock(live_mutex);
    return live_count;
}

std::size_t arrays_destroyed_while_unwinding() {
    std::lock_guard<std::mutex> lock(live_mutex);
    return destroyed_while_unwinding;
}

thread_setting& host_threads() {
    // One object for the whole program, handed out by reference, so changes last from one call to
    // the next until a test resets them, as host_test does in SetUp.
    static thread_setting setting;
    return setting;
}

screen& host_screen() {
    static screen setting;
    return setting;
}

interrupt_setting& host_interrupt() {
    static interrupt_setting setting;
    return setting;
}

}  // namespace fake_host

using fake_host::array_class;

// The comma operator runs the thread check first and then yields the field.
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
mxClassID mxGetClassID(const mxArray* a) {
    fake_host::check_thread();
    switch (a->spec.kind) {
        case array_class::double_class: return mxDOUBLE_CLASS;
        case array_class::single_class: return mxSINGLE_CLASS;
        case array_class::int8_class: return mxINT8_CLASS;
        case array_class::uint8_class: return mxUINT8_CLASS;
        case array_class::int16_class: return mxINT16_CLASS;
        case array_class::uint16_class: return mxUINT16_CLASS;
        case array_class::int32_class: return mxINT32_CLASS;
        case array_class::uint32_class: return mxUINT32_CLASS;
        case array_class::int64_class: return mxINT64_CLASS;
        case array_class::uint64_class: return mxUINT64_CLASS;
        case array_class::logical_class: return mxLOGICAL_CLASS;
        case array_class::char_class: return mxCHAR_CLASS;
        case array_class::cell_class: return mxCELL_CLASS;
        case array_class::struct_class: return mxSTRUCT_CLASS;
    }
    // Each enumerator returns above, so this is reached only by a value outside the enumeration.
    return mxUNKNOWN_CLASS;
}

void* mxGetData(const mxArray* a) {
    fake_host::check_thread();
    const std::size_t count = a->spec.rows * a->spec.cols;
    // Null covers an array without elements, a class without element bytes, and a shape larger
    // than its values: a 3 x 4 array with 5 values claims 12 elements and gets null. The interface
    // takes a const array but returns writable memory, hence the const_cast.
    if (a->bytes.empty() || a->spec.values.size() < count) return nullptr;
    return const_cast<mxArray*>(a)->bytes.data();
}

bool mxIsComplex(const mxArray* a) { return fake_host::check_thread(), a->spec.complex; }
bool mxIsSparse(const mxArray* a) { return fake_host::check_thread(), a->spec.sparse; }

double* mxGetPr(const mxArray* a) {
    if (a->spec.kind != array_class::double_class) return nullptr;
    return static_cast<double*>(mxGetData(a));
}

mxArray* mxCreateDoubleMatrix(mwSize rows, mwSize cols, mxComplexity flag) {
    fake_host::check_thread();
    fake_host::array_spec spec;
    spec.rows = static_cast<std::size_t>(rows);
    spec.cols = static_cast<std::size_t>(cols);
    // Complexity is only a flag; the zeros below are the real part, and no imaginary part is
    // stored.
    spec.complex = flag == mxCOMPLEX;
    spec.values.assign(spec.rows * spec.cols, 0.0);
    return fake_host::new_array(std::move(spec));
}

mxArray* mxCreateString(const char* text) {
    fake_host::check_thread();
    fake_host::array_spec spec;
    spec.kind = array_class::char_class;
    spec.rows = 1;
    spec.cols = std::strlen(text);
    // The characters go into text, not into values, so a string has its length as column count
    // while mxGetData gives null for it.
    mxArray* a = fake_host::new_array(std::move(spec));
    a->text = text;
    return a;
}

void mxDestroyArray(mxArray* a) {
    if (a == nullptr) return;
    delete a;
    // The array is deleted before the lock is taken, so the lock covers only the counters.
    // uncaught_exceptions is above zero while the current thread is unwinding, which marks a
    // destruction done by a destructor on the way out.
    std::lock_guard<std::mutex> lock(fake_host::live_mutex);
    --fake_host::live_count;
    if (std::uncaught_exceptions() > 0) ++fake_host::destroyed_while_unwinding;
}

namespace {

// drawnow, called as a function: flushes the screen.
mxArray* call_drawnow(int nargout, int nargin, mxArray* argin[]) {
    fake_host::screen& screen = fake_host::host_screen();
    // Stores how much text existed at the flush: if 40 characters were printed before it, 40 is
    // recorded, and a test can cut the text there. The flush is recorded even when the call then
    // answers with an error.
    screen.flushed_at.push_back(screen.text.size());
    screen.flush_times.push_back(std::chrono::steady_clock::now());
    screen.flush_arguments.push_back(nargin == 1 ? argin[0]->text : "<" + std::to_string(nargin) + " arguments>");
    if (nargout != 0 || screen.drawnow_fails)
        return fake_host::make_matrix(1, 1, {1.0}).release();  // stands for the error object
    return nullptr;
}

}  // namespace

mxArray* mexCallMATLABWithTrap(int nargout, mxArray* argout[], int nargin, mxArray* argin[],
                               const char* name) {
    fake_host::check_thread();
    if (std::strcmp(name, "drawnow") == 0) return call_drawnow(nargout, nargin, argin);
    fake_host::thread_setting& setting = fake_host::host_threads();
    // Counts each call that isn't drawnow, including those that fail or name another function.
    ++setting.calls;
    if (setting.fails || nargout != 1 || nargin != 0 || std::strcmp(name, "maxNumCompThreads") != 0)
        return fake_host::make_matrix(1, 1, {1.0}).release();  // stands for the error object
    // argout is written only on success. release hands the array to the caller, who must destroy
    // it, as with the error objects.
    argout[0] = fake_host::make_matrix(1, 1, {setting.value}).release();
    return nullptr;
}

bool utIsInterruptPending(void) {
    fake_host::check_thread();
    fake_host::interrupt_setting& setting = fake_host::host_interrupt();
    // Reading the flag doesn't clear it, so later checks keep seeing the interrupt until a test
    // resets it.
    return setting.pending;
}

int mexPrintf(const char* format, ...) {
    fake_host::check_thread();
    va_list args;
    va_start(args, format);
    // The first vsnprintf only measures and uses up args, so the second pass needs its own copy.
    // "%d lines\n" with 12 measures 9 characters and gets a buffer of 10, with room for the
    // terminator.
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::vector<char> text(static_cast<std::size_t>(length > 0 ? length : 0) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    fake_host::screen& screen = fake_host::host_screen();
    screen.text += text.data();
    // A call counts as one line however many newlines it prints, and as none without a newline.
    // The count is raised before the comparisons, so the default 0 in slow_line and unwind_at_line
    // never matches. The throw comes last, after the text is recorded and both argument lists are
    // ended.
    if (std::strchr(text.data(), '\n') != nullptr) {
        ++screen.lines;
        if (fake_host::host_interrupt().at_first_progress_line) fake_host::host_interrupt().pending = true;
        if (screen.lines == screen.slow_line) std::this_thread::sleep_for(screen.slow_for);
        if (screen.lines == screen.unwind_at_line) throw fake_host::host_unwinding();
    }
    return length;
}

// Evaluating a command only records it.
int mexEvalString(const char* command) {
    fake_host::check_thread();
    fake_host::host_screen().evaluated.push_back(command);
    return 0;
}

mxArray* mexEvalStringWithTrap(const char* command) {
    // Null means success; the command is recorded and the thread checked by mexEvalString.
    mexEvalString(command);
    return nullptr;
}

void mexErrMsgIdAndTxt(const char* id, const char* format, ...) {
    fake_host::check_thread();
    char message[1024];
    va_list args;
    va_start(args, format);
    // Messages longer than 1023 characters are cut. host_error keeps its own copy, so the local
    // buffer may vanish as the exception leaves.
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    throw fake_host::host_error(id, message);
}
