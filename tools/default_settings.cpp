// The default settings record (ZEB.INI), defined here once. The record says
// drive A: is a 3-mode drive, as the launcher's default A: is, so the format
// dialog offers that drive every format it can write; and it asks before a
// diskette that holds a file system is formatted over, so that no single
// key erases a user's only copy.
//   default_settings FILE          places the record at FILE unless a file
//                                  is already there: the build never
//                                  overwrites settings the user made
//   default_settings --array FILE  writes the file's bytes as a C++ array
//                                  initializer, compiled into the host so
//                                  that an installed program makes its
//                                  settings file from the same record
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "config/settings.h"

namespace {

std::string default_file() {
    config::SettingsRecord record;
    record.three_mode_drive = 1;
    record.format_warning = 1;
    return config::to_text_mode(config::to_bytes(record));
}

std::string array_initializer(const std::string& bytes) {
    std::string text = "// Made by tools/default_settings.cpp; the default ZEB.INI's bytes.\n";
    for (size_t i = 0; i < bytes.size(); ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X,", static_cast<unsigned char>(bytes[i]));
        text += hex;
        text += (i % 12 == 11 || i + 1 == bytes.size()) ? '\n' : ' ';
    }
    return text;
}

// mode "wbx" creates the file or fails (EEXIST when one is there).
int write_file(const std::filesystem::path& path, const std::string& text, const char* mode) {
    std::FILE* file = std::fopen(path.c_str(), mode);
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

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--array") == 0)
        return write_file(argv[2], array_initializer(default_file()), "wb");
    if (argc != 2) {
        std::fprintf(stderr, "usage: default_settings FILE | default_settings --array FILE\n");
        return 2;
    }
    return write_file(argv[1], default_file(), "wbx");
}
