#pragma once
// The main program: start-up, command line, main menu and exit.
#include "platform/machine.h"

namespace app {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FATAL = 255;

// Runs the program on the machine with machine.arguments as its command
// line; returns the exit code.
[[nodiscard]] int run_program(platform::Machine& machine);

// The title line: the program and its maker.
inline constexpr const char* TITLE_LINE = "ZEB  Floppy Disk Utility  Ver 0.1  (C) ZEB Team";

}  // namespace app
