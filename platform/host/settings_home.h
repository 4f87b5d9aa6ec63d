#pragma once
// The settings file of an installed program, in the user's configuration
// directory: made there from the build's default record on first start.
#include <filesystem>
#include <string>
#include <string_view>

namespace platform::host {

// The default ZEB.INI as the build places it beside the binaries (the
// record tools/default_settings.cpp defines, compiled in).
[[nodiscard]] std::string_view default_settings_file();

struct SettingsFileCheck {
    bool made = false;  // ZEB.INI was made now from the defaults
    std::string error;  // why there is none and none can be made; empty when there is one
};

// Makes the directory (mode 0700, with any missing parent) and ZEB.INI in
// it from the defaults, unless one is there. A ZEB.INI appears whole or not
// at all; another program making it at the same moment is no failure.
[[nodiscard]] SettingsFileCheck provide_settings_file(const std::filesystem::path& directory);

}  // namespace platform::host
