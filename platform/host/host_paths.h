#pragma once
// Host paths as the system sees them: the program's own DOS path (argv[0])
// and host-form TMP/TEMP values translated to DOS form.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos.h"

namespace platform::host {

// The DOS path of a host file that lies under one of the mapped directories
// ("C:\BUILD\ZEB.EXE" style, each component its 8.3 name); nothing when it
// lies under none.
[[nodiscard]] std::optional<std::string> dos_path_of(const std::filesystem::path& host_path,
                                                     const std::vector<DriveMapping>& mounts);

// argv[0] for the system: the executable's DOS path under its own name
// dos_name. When its directory is under no mapped drive, that directory is
// mapped to the last free letter (Z: downward) and added to mounts.
[[nodiscard]] std::string program_dos_path(const std::filesystem::path& executable, const std::string& dos_name,
                                           std::vector<DriveMapping>& mounts);
// The same for a program presented in another directory than its
// executable's (an installed program in its settings directory).
[[nodiscard]] std::string program_dos_path_in(const std::filesystem::path& program_directory,
                                              const std::string& dos_name, std::vector<DriveMapping>& mounts);

// The host environment for DOS: TMP and TEMP in host form become DOS paths
// ending in a backslash when they lie under a mapped drive, and are left out
// otherwise; every other variable passes unchanged.
[[nodiscard]] std::map<std::string, std::string> dos_environment(char** host_environment,
                                                                 const std::vector<DriveMapping>& mounts);

}  // namespace platform::host
