#pragma once
// Resume points of the critical-error handler. Its Abort answer throws
// CriticalAbort; the innermost owner still running catches it and runs its
// pass again with the value -1.
#include <utility>

namespace ui {

struct CriticalAbort {};

// Runs pass(resumed) until it returns normally; resumed is 0 on the first
// run and -1 after an Abort. Returns what the last pass returned.
template <class Pass>
auto with_restart_point(Pass&& pass) {
    int resumed = 0;
    for (;;) {
        try {
            return pass(resumed);
        } catch (const CriticalAbort&) {
            resumed = -1;
        }
    }
}

}  // namespace ui
