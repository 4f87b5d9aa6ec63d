#pragma once
// zebimg convert: from any input to any container.
#include <optional>
#include <string>
#include <vector>

#include "platform/floppy/image_file.h"
#include "zebimg/command_line.h"
#include "zebimg/device_access.h"

namespace zebimg {

extern const char* const CONVERT_HELP;

// The container --to names (raw, d88, imd, zeb), and the one an output's
// extension names (.zeb; .img, .ima, .hdm; .d88, .d98; .imd).
[[nodiscard]] std::optional<platform::floppy::Container> container_named(const std::string& name);
[[nodiscard]] std::optional<platform::floppy::Container> container_of_extension(const std::string& path);

int run_convert(const std::vector<std::string>& args, Streams& io, const DeviceAccess& devices);

}  // namespace zebimg
