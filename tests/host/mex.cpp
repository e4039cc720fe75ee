// libmex of the stand-in host: the printer, the evaluation and call of host
// functions, and the error call, with the test side's settings of them
// (fake_host.hpp).
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fake_host.hpp"

namespace fake_host {

thread_setting& host_threads() {
    static thread_setting setting;
    return setting;
}

screen& host_screen() {
    static screen setting;
    return setting;
}

}  // namespace fake_host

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

int mexPrintf(const char* format, ...) {
    fake_host::check_thread();
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::vector<char> text(static_cast<std::size_t>(length > 0 ? length : 0) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    fake_host::host_screen().text += text.data();
    if (std::strchr(text.data(), '\n') != nullptr && fake_host::host_interrupt().at_first_progress_line)
        fake_host::host_interrupt().pending = true;
    return length;
}

namespace {

// Evaluates `command` as the fake host knows it; true when it was "drawnow;".
bool evaluate(const char* command) {
    fake_host::check_thread();
    fake_host::screen& screen = fake_host::host_screen();
    if (std::strcmp(command, "drawnow;") != 0) {
        screen.others.push_back(command);
        return false;
    }
    screen.flushed_at.push_back(screen.text.size());
    return true;
}

}  // namespace

int mexEvalString(const char* command) { return evaluate(command) ? 0 : 1; }

mxArray* mexEvalStringWithTrap(const char* command) {
    const bool known = evaluate(command);
    if (!known || fake_host::host_screen().drawnow_fails)
        return fake_host::make_matrix(1, 1, {1.0}).release();  // stands for the error object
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
