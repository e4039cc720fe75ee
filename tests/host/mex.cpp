// libmex of the stand-in host: the printer, the evaluation and call of host
// functions, and the error call, with the test side's settings of them
// (fake_host.hpp).
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fake_host.hpp"

namespace fake_host {

// Plays the host's side of printing, evaluating, calling functions and raising errors. What a
// module prints, flushes or evaluates is recorded in the `host_screen` static, and the
// `host_threads` static decides how a thread count query is answered, so a test sets both before a
// call and reads them afterwards. Every entry point first passes `check_thread`, and errors leave
// as C++ exceptions.
thread_setting& host_threads() {
    static thread_setting setting;
    return setting;
}

screen& host_screen() {
    static screen setting;
    return setting;
}

}  // namespace fake_host

namespace {

// drawnow, called as a function: flushes the screen.
mxArray* call_drawnow(int nargout, int nargin, mxArray* argin[]) {
    fake_host::screen& screen = fake_host::host_screen();
    screen.flushed_at.push_back(screen.text.size());
    screen.flush_times.push_back(std::chrono::steady_clock::now());
    screen.flush_arguments.push_back(nargin == 1 ? fake_host::text_of(argin[0])
                                                 : "<" + std::to_string(nargin) + " arguments>");
    // The flush is already recorded here, so a failing `drawnow` still leaves its entry on the
    // screen.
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
    ++setting.calls;
    // A refused query has been counted in `calls` too, and leaves `argout` untouched.
    if (setting.fails || nargout != 1 || nargin != 0 || std::strcmp(name, "maxNumCompThreads") != 0)
        return fake_host::make_matrix(1, 1, {1.0}).release();  // stands for the error object
    argout[0] = fake_host::make_matrix(1, 1, {setting.value}).release();
    return nullptr;
}

int mexPrintf(const char* format, ...) {
    fake_host::check_thread();
    va_list args;
    va_start(args, format);
    // `vsnprintf` uses up the list it is given, so the second pass needs a copy taken before the
    // first.
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // One byte more than the length for the terminator: "0%\n" takes 4. A negative length, a
    // formatting error, still gives a buffer of one byte.
    std::vector<char> text(static_cast<std::size_t>(length > 0 ? length : 0) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    fake_host::screen& screen = fake_host::host_screen();
    screen.text += text.data();
    // A call adds at most one line, however many newlines its text holds.
    if (std::strchr(text.data(), '\n') != nullptr) {
        ++screen.lines;
        if (fake_host::host_interrupt().at_first_progress_line) fake_host::host_interrupt().pending = true;
        if (screen.lines == screen.slow_line) std::this_thread::sleep_for(screen.slow_for);
        // Thrown after both `va_end` calls and after the text is stored, so the unwinding line
        // still shows on the screen.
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
    mexEvalString(command);
    return nullptr;
}

void mexErrMsgIdAndTxt(const char* id, const char* format, ...) {
    fake_host::check_thread();
    char message[1024];
    va_list args;
    va_start(args, format);
    // Cuts a message longer than 1023 characters.
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    throw fake_host::host_error(id, message);
}
