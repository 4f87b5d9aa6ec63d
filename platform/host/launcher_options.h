#pragma once
// The host's own double-dash options; everything else is the system's
// command line, passed on unchanged.
#include <optional>
#include <string>
#include <vector>

namespace platform::host {

enum class DriveKind { NONE, TYPE_1200K, TYPE_1440K, THREE_MODE };

struct DriveOptions {
    std::vector<std::string> images;  // the queue, in the order given; the first is inserted
    std::vector<std::string> new_images;  // those of images asked for as new blank diskettes
    std::optional<DriveKind> kind;    // default: A: 3-mode, B: 1.2 MB
};

struct LauncherOptions {
    DriveOptions drive_a;
    DriveOptions drive_b;
    std::vector<std::pair<char, std::string>> mounts;  // letter, host directory
    std::optional<unsigned> xms_kb;
    bool quiet = false;
    bool help = false;
    bool version = false;
    bool list_drives = false;  // list the floppy drives found and end
    bool json = false;         // that list as JSON
    std::vector<std::string> system_arguments;  // after argv[0]
};

struct ParseResult {
    LauncherOptions options;
    std::string error;  // empty when the command line was understood
};

[[nodiscard]] ParseResult parse_launcher_options(const std::vector<std::string>& args);
[[nodiscard]] std::string launcher_help(const std::string& program);

}  // namespace platform::host
