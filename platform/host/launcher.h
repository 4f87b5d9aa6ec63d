#pragma once
// Starts a system program on the host: takes the host's options, sets up the
// drives, mapped directories, memory and environment, runs the program on
// the terminal and puts everything back.
#include <functional>
#include <string>

#include "platform/host/host_machine.h"
#include "platform/host/launcher_options.h"
#include "platform/machine.h"

namespace platform::host {

struct ProgramInfo {
    std::string name;      // "zeb"
    std::string dos_name;  // the program file as DOS would name it, "ZEB.EXE"
    std::string version;
    std::string help;  // what --help prints; empty: the main program's help
};

// The machine the options ask for: drive A: a 3-mode drive and B: a 1.2 MB
// drive unless they say otherwise.
[[nodiscard]] HostOptions host_options(const LauncherOptions& options);

// "usb" as a drive's image: the first USB floppy drive found for A:, the
// second for B: (each named on stderr). Why it cannot be, or empty.
[[nodiscard]] std::string resolve_usb_drives(LauncherOptions& options, const std::string& program);

// Why the drives' images cannot be used as given, or empty: an image must
// exist (a new blank diskette must not, and its directory must), and no
// file or device may stand in two places (in both drives, or twice in a
// queue, also through a link or another device node).
[[nodiscard]] std::string check_drive_images(const LauncherOptions& options);

// Returns the process exit code.
[[nodiscard]] int launch(int argc, char** argv, const ProgramInfo& info,
                         const std::function<int(platform::Machine&)>& program);

}  // namespace platform::host
