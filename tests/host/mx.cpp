// libmx of the stand-in host: the arrays, and the test side's array making
// and thread check (fake_host.hpp).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

#include "fake_host.hpp"

// Implements the host's arrays as heap objects that pair a description (class, shape, values as
// doubles) with the same values as raw bytes in the element type. Creating functions go through
// `new_array`, which counts the array as live, and `mxDestroyArray` counts it off again, so a test
// can compare `live_arrays` before and after a call to find what was left behind. Shape and class
// queries read the description, while `mxGetData` hands out the bytes. The first thread to reach
// `check_thread` becomes the only one allowed through it.
struct mxArray {
    fake_host::array_spec spec;
    // Writes through `mxGetData` change only these bytes; `spec.values` keeps what the array was
    // made with. Empty for char, cell and struct arrays.
    std::vector<unsigned char> bytes;  // the values in the class's element type
    // A struct array's field names, and its fields' arrays (owned), element
    // by element: field f of element e at e * names + f.
    std::vector<std::string> field_names;
    // Null where no field was set.
    std::vector<mxArray*> fields;
    std::string text;  // a char array's characters
};

namespace fake_host {
namespace {

// Guards the two counters below; `host_thread_id` is instead written once, under `call_once`.
std::mutex live_mutex;
std::size_t live_count = 0;
std::size_t destroyed_while_unwinding = 0;
std::thread::id host_thread_id;

// The value as a T: exactly, when it fits; integer classes saturate as the
// host's conversions do (NaN becomes 0).
template <class T>
T converted(double value) {
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(value);
    } else {
        // Must come first: both comparisons below are false for NaN, which would then reach the
        // cast, where its conversion to an integer is undefined.
        if (std::isnan(value)) return 0;
        if (value <= static_cast<double>(std::numeric_limits<T>::min()))
            return std::numeric_limits<T>::min();
        // The bound is inclusive because the largest int64, 2^63 - 1, becomes 2^63 as a double.
        // With a plain `>`, the value 2^63 would pass on to the cast and overflow.
        if (value >= static_cast<double>(std::numeric_limits<T>::max()))
            return std::numeric_limits<T>::max();
        return static_cast<T>(value);
    }
}

template <class T>
void store_as(const std::vector<double>& values, std::vector<unsigned char>& bytes) {
    bytes.resize(values.size() * sizeof(T));
    for (std::size_t i = 0; i < values.size(); ++i) {
        const T value = converted<T>(values[i]);
        // Copied bytewise, since the buffer is a plain byte vector: the third int16 value goes to
        // offset 4 of 6 or more bytes.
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
        case array_class::logical_class: store_as<std::uint8_t>(spec.values, bytes); break;
        // Char, cell and struct arrays get no bytes, so `mxGetData` gives null for them.
        default: break;
    }
    return bytes;
}

mxArray* new_array(array_spec spec) {
    // The bytes have to be made before `spec` is moved from on the next line.
    std::vector<unsigned char> bytes = element_bytes(spec);
    auto* a = new mxArray{std::move(spec), std::move(bytes), {}, {}, {}};
    // Counted only once the array exists, so an allocation that throws leaves the count right.
    std::lock_guard<std::mutex> lock(live_mutex);
    ++live_count;
    return a;
}

// A zero-filled array of `kind` and the given shape.
mxArray* new_zeros(array_class kind, mwSize rows, mwSize cols, mxComplexity flag) {
    check_thread();
    array_spec spec;
    spec.kind = kind;
    spec.rows = static_cast<std::size_t>(rows);
    spec.cols = static_cast<std::size_t>(cols);
    spec.complex = flag == mxCOMPLEX;
    // A shape with a zero side gives no values and so no bytes.
    spec.values.assign(spec.rows * spec.cols, 0.0);
    return new_array(std::move(spec));
}

// The place of `field` of element `index` in a's fields; a's field count
// times its element count when there is none.
std::size_t field_slot(const mxArray* a, mwIndex index, const char* field) {
    const std::size_t count = a->field_names.size();
    // The index test keeps the slot inside `fields`: with 2 names and 3 elements there are 6
    // slots, so field 1 of element 2 is slot 5, while index 3 gives 6 and is refused.
    for (std::size_t f = 0; f < count; ++f)
        if (a->field_names[f] == field && index >= 0 && static_cast<std::size_t>(index) * count < a->fields.size())
            return static_cast<std::size_t>(index) * count + f;
    // Callers take any slot not below `fields.size()` as "no such field".
    return a->fields.size();
}

}  // namespace

void check_thread() {
    static std::once_flag once;
    // Whichever thread calls first is taken as the host's, so the first call in the process must
    // come from the thread that plays the host.
    std::call_once(once, [] { host_thread_id = std::this_thread::get_id(); });
    if (std::this_thread::get_id() != host_thread_id) {
        std::fprintf(stderr, "host interface called from a worker thread\n");
        // Ends the process instead of throwing, so no handler in the module can hide the call.
        std::abort();
    }
}

array_ptr make_array(const array_spec& spec) { return array_ptr(new_array(spec)); }

// Gives the double that an element of class `kind` reads back as after storing `value`: 300 in
// uint8 gives 255. A saturated int64, 2^63 - 1, comes back rounded to 2^63. Classes without a case
// return the value unchanged.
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

// The number of values is not checked against the shape; with fewer than `rows * cols`,
// `mxGetData` returns null. The remaining settings stay at the defaults of `array_spec`.
array_ptr make_matrix(std::size_t rows, std::size_t cols, std::vector<double> values) {
    array_spec spec;
    spec.rows = rows;
    spec.cols = cols;
    spec.values = std::move(values);
    return make_array(spec);
}

// Arrays held in struct fields count one by one, beside the struct that owns them.
std::size_t live_arrays() {
    std::lock_guard<std::mutex> lock(live_mutex);
    return live_count;
}

std::size_t arrays_destroyed_while_unwinding() {
    std::lock_guard<std::mutex> lock(live_mutex);
    return destroyed_while_unwinding;
}

// Makes no thread check, and gives an empty text for an array that is not char.
std::string text_of(const mxArray* a) { return a->spec.kind == array_class::char_class ? a->text : ""; }

}  // namespace fake_host

using fake_host::array_class;
using fake_host::check_thread;

std::size_t mxGetM(const mxArray* a) { return check_thread(), a->spec.rows; }
std::size_t mxGetN(const mxArray* a) { return check_thread(), a->spec.cols; }
std::size_t mxGetNumberOfElements(const mxArray* a) {
    check_thread();
    return a->spec.rows * a->spec.cols;
}
bool mxIsDouble(const mxArray* a) {
    check_thread();
    return a->spec.kind == array_class::double_class;
}
mxClassID mxGetClassID(const mxArray* a) {
    check_thread();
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
    return mxUNKNOWN_CLASS;
}

void* mxGetData(const mxArray* a) {
    check_thread();
    const std::size_t count = a->spec.rows * a->spec.cols;
    // A description may claim a shape without supplying its values: 3 by 4 with 11 values reports
    // 12 elements but has null data.
    if (a->bytes.empty() || a->spec.values.size() < count) return nullptr;
    return const_cast<mxArray*>(a)->bytes.data();
}

bool mxIsComplex(const mxArray* a) { return check_thread(), a->spec.complex; }
bool mxIsSparse(const mxArray* a) { return check_thread(), a->spec.sparse; }
bool mxIsChar(const mxArray* a) { return check_thread(), a->spec.kind == array_class::char_class; }

char* mxArrayToUTF8String(const mxArray* a) {
    check_thread();
    if (a->spec.kind != array_class::char_class) return nullptr;
    // Comes from `malloc` because `mxFree` releases it with `free`; the extra byte holds the
    // terminator. A failed allocation returns null, as a non-char array does.
    char* text = static_cast<char*>(std::malloc(a->text.size() + 1));
    if (text != nullptr) std::memcpy(text, a->text.c_str(), a->text.size() + 1);
    return text;
}

void mxFree(void* p) {
    check_thread();
    std::free(p);
}

double* mxGetPr(const mxArray* a) {
    // A non-double array returns null before any thread check, which otherwise happens in
    // `mxGetData`.
    if (a->spec.kind != array_class::double_class) return nullptr;
    return static_cast<double*>(mxGetData(a));
}

mxArray* mxCreateDoubleMatrix(mwSize rows, mwSize cols, mxComplexity flag) {
    return fake_host::new_zeros(array_class::double_class, rows, cols, flag);
}

mxArray* mxCreateNumericMatrix(mwSize rows, mwSize cols, mxClassID kind, mxComplexity flag) {
    switch (kind) {
        case mxDOUBLE_CLASS: return fake_host::new_zeros(array_class::double_class, rows, cols, flag);
        case mxSINGLE_CLASS: return fake_host::new_zeros(array_class::single_class, rows, cols, flag);
        case mxINT8_CLASS: return fake_host::new_zeros(array_class::int8_class, rows, cols, flag);
        case mxUINT8_CLASS: return fake_host::new_zeros(array_class::uint8_class, rows, cols, flag);
        case mxINT16_CLASS: return fake_host::new_zeros(array_class::int16_class, rows, cols, flag);
        case mxUINT16_CLASS: return fake_host::new_zeros(array_class::uint16_class, rows, cols, flag);
        case mxINT32_CLASS: return fake_host::new_zeros(array_class::int32_class, rows, cols, flag);
        case mxUINT32_CLASS: return fake_host::new_zeros(array_class::uint32_class, rows, cols, flag);
        case mxINT64_CLASS: return fake_host::new_zeros(array_class::int64_class, rows, cols, flag);
        case mxUINT64_CLASS: return fake_host::new_zeros(array_class::uint64_class, rows, cols, flag);
        default: return nullptr;  // the host makes no numeric matrix of another class either
    }
}

mxArray* mxCreateUninitNumericMatrix(std::size_t rows, std::size_t cols, mxClassID kind,
                                     mxComplexity flag) {
    mxArray* a = mxCreateNumericMatrix(static_cast<mwSize>(rows), static_cast<mwSize>(cols), kind, flag);
    // Only the bytes get the pattern; `spec.values` stays zero. An int32 element the module
    // forgets to write then reads as 0xa5a5a5a5 instead of a plausible 0. The array is null when
    // the class is not numeric.
    if (a != nullptr) std::memset(a->bytes.data(), 0xa5, a->bytes.size());
    return a;
}

mxArray* mxCreateLogicalScalar(bool value) {
    mxArray* a = fake_host::new_zeros(array_class::logical_class, 1, 1, mxREAL);
    // Both copies of the value are set, so that the description and the bytes agree.
    a->spec.values[0] = value ? 1.0 : 0.0;
    a->bytes[0] = value ? 1 : 0;
    return a;
}

mxArray* mxCreateStructMatrix(mwSize rows, mwSize cols, int field_count, const char** field_names) {
    mxArray* a = fake_host::new_zeros(array_class::struct_class, rows, cols, mxREAL);
    for (int f = 0; f < field_count; ++f) a->field_names.emplace_back(field_names[f]);
    // Needs the names in place, since their number sets the size: 1 by 3 elements with 2 names
    // make 6 null slots.
    a->fields.assign(a->spec.rows * a->spec.cols * a->field_names.size(), nullptr);
    return a;
}

void mxSetField(mxArray* a, mwIndex index, const char* field, mxArray* value) {
    check_thread();
    const std::size_t slot = fake_host::field_slot(a, index, field);
    // Once stored, `value` belongs to `a` and is destroyed with it. When the field or index does
    // not exist nothing is stored, and `value` stays with the caller.
    if (slot < a->fields.size()) a->fields[slot] = value;
}

mxArray* mxGetField(const mxArray* a, mwIndex index, const char* field) {
    check_thread();
    const std::size_t slot = fake_host::field_slot(a, index, field);
    // The result is still owned by `a`, so the caller must not destroy it while it sits in the
    // field.
    return slot < a->fields.size() ? a->fields[slot] : nullptr;
}

mxArray* mxCreateString(const char* text) {
    // The width is the byte count of `text`, without its terminator.
    mxArray* a = fake_host::new_zeros(array_class::char_class, 1, static_cast<mwSize>(std::strlen(text)), mxREAL);
    a->text = text;
    return a;
}

void mxDestroyArray(mxArray* a) {
    if (a == nullptr) return;
    // Unset fields are null, which the check above lets pass.
    for (mxArray* field : a->fields) mxDestroyArray(field);
    delete a;
    // Locked only after the recursion: the mutex is not recursive, so holding it while destroying
    // fields would deadlock.
    std::lock_guard<std::mutex> lock(fake_host::live_mutex);
    --fake_host::live_count;
    // Above zero while an exception is unwinding the stack, as when a destructor in the module
    // frees the array on the way out.
    if (std::uncaught_exceptions() > 0) ++fake_host::destroyed_while_unwinding;
}
