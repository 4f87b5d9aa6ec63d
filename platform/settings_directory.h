#pragma once
// Where the settings file ZEB.INI and the journal of temporaries live: in
// the executable's directory when a ZEB.INI is there (a build tree), else
// in the user's configuration directory (an installed program).
#include <filesystem>

namespace platform {

inline constexpr const char* SETTINGS_FILE_NAME = "ZEB.INI";

struct SettingsDirectory {
    std::filesystem::path path;   // empty: no home directory to keep settings in
    bool beside_program = false;  // the executable's own directory, which holds a ZEB.INI
};

// The rule from what it depends on: program_directory when it holds ZEB.INI;
// else xdg_config_home/zeb when that is an absolute path, else
// home/.config/zeb when home is one. Either variable may be null.
[[nodiscard]] SettingsDirectory settings_directory_for(const std::filesystem::path& program_directory,
                                                       const char* xdg_config_home, const char* home);

// The rule for this process: its executable (/proc/self/exe) and its
// XDG_CONFIG_HOME and HOME, read anew at every call.
[[nodiscard]] SettingsDirectory settings_directory();

// The directory of this process's executable; empty when it cannot be told.
[[nodiscard]] std::filesystem::path program_directory();

}  // namespace platform
