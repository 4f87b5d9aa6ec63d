#pragma once
// zebimg info: what each file is and holds.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "zebimg/command_line.h"
#include "zebimg/device_access.h"
#include "zebimg/report.h"

namespace zebimg {

class EmulatedDrive;

extern const char* const INFO_HELP;

// What is known of a file goes into the report (shown: there is something
// to show); problem: why the file is bad, naming it.
struct Described {
    bool shown = false;
    std::string problem;
};

// A file's bytes as info takes them: an image file by its header and map
// alone unless dos asks for its file system.
[[nodiscard]] Described describe_bytes(std::span<const uint8_t> bytes, const std::string& name, bool dos,
                                       Report& report);
// The same for a file on the host, read only as far as needed.
[[nodiscard]] Described describe_file(const std::string& path, bool dos, Report& report);

// The DOS fields of the diskette in the drive; an error when its file
// system is damaged.
[[nodiscard]] std::string add_dos(Report& report, EmulatedDrive& drive);

int run_info(const std::vector<std::string>& args, Streams& io, const DeviceAccess& devices);

}  // namespace zebimg
