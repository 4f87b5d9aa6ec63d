// Places the default settings record (ZEB.INI) at the path given unless a
// file is already there: the build never overwrites settings the user made.
// The record says drive A: is a 3-mode drive, as the launcher's default A:
// is, so the format dialog offers that drive every format it can write; and
// it asks before a diskette that holds a file system is formatted over, so
// that no single key erases a user's only copy.
//   default_settings FILE
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "config/settings.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: default_settings FILE\n");
        return 2;
    }
    const std::filesystem::path path(argv[1]);
    config::SettingsRecord record;
    record.three_mode_drive = 1;
    record.format_warning = 1;
    const std::string text = config::to_text_mode(config::to_bytes(record));
    // "x": created here or not at all, so an existing file is never touched.
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    if (!file) {
        if (errno == EEXIST) return 0;
        std::fprintf(stderr, "default_settings: %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        std::fprintf(stderr, "default_settings: %s: cannot write\n", path.c_str());
        std::remove(path.c_str());
        return 1;
    }
    return 0;
}
