/*
 * Picks the settings directory from three candidates in order: the program's own, the XDG one, the
 * one under home. The choice itself takes its inputs as arguments, so it can be exercised without
 * touching the environment.
 */
#include "platform/settings_directory.h"

#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace platform {

namespace {

bool absolute_path(const char* text) { return text && text[0] == '/'; }

}  // namespace

SettingsDirectory settings_directory_for(const fs::path& program_directory, const char* xdg_config_home,
                                         const char* home) {
    std::error_code ec;
    // The error_code overload makes a failed lookup count as no file there instead of throwing.
    if (!program_directory.empty() && fs::exists(program_directory / SETTINGS_FILE_NAME, ec))
        return {program_directory, true};
    // An empty or relative XDG_CONFIG_HOME is to be ignored, as the base
    // directory rules say.
    if (absolute_path(xdg_config_home)) return {fs::path(xdg_config_home) / "zeb", false};
    if (absolute_path(home)) return {fs::path(home) / ".config" / "zeb", false};
    return {};
}

SettingsDirectory settings_directory() {
    return settings_directory_for(program_directory(), std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

fs::path program_directory() {
    std::error_code ec;
    const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    // An unreadable link gives an empty path, which settings_directory_for passes over.
    return ec ? fs::path() : executable.parent_path();
}

}  // namespace platform
