#pragma once
// The DOS critical-error handler: a red box naming the drive and the error,
// and the action. Retry and Ignore are answered to DOS; Abort throws
// CriticalAbort to the innermost restart point.
#include <cstdint>

#include "ui/ui.h"

namespace ui {

// Returns 1 (retry) or 0 (ignore); never returns for Abort.
[[nodiscard]] int critical_error_handler(Ui& ui, uint8_t code, uint16_t ax, uint16_t bp, uint16_t si);

// The text shown for a critical-error code.
[[nodiscard]] const char* critical_error_text(uint8_t code);

}  // namespace ui
