#pragma once
// The configuration utility: reads ZEB.INI beside the program, lets the
// user change every setting in a menu of dialogs and, when asked to, writes
// the record back.
#include "platform/machine.h"

namespace config {

inline constexpr int CONFIG_EXIT_OK = 0;
inline constexpr int CONFIG_EXIT_WRITE_FAILED = 1;
inline constexpr int CONFIG_EXIT_FATAL = 255;

// Runs the utility with machine.arguments[0] as its own path; returns the
// exit code: 0 (also when there is no settings file to edit), 1 when the
// file could not be written, 255 when the screen cannot be saved.
[[nodiscard]] int run_config(platform::Machine& machine);

}  // namespace config
