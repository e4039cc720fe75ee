// libut of the stand-in host: the interrupt flag, and the test side's
// setting of it (fake_host.hpp).
#include "fake_host.hpp"

namespace fake_host {

interrupt_setting& host_interrupt() {
    static interrupt_setting setting;
    return setting;
}

}  // namespace fake_host

bool utIsInterruptPending(void) {
    fake_host::check_thread();
    return fake_host::host_interrupt().pending;
}
