#pragma once
// The 88-byte record of defaults kept in ZEB.INI beside the program, shared
// by the main program (reads it) and the configuration utility (edits it).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ui {
struct Ui;
}

namespace config {

inline constexpr size_t SETTINGS_SIZE = 88;
// The record's fields for the filer's start mask and path; the filer's own
// buffers are sized apart (types/filer_fields.h).
inline constexpr size_t SETTINGS_MASK_SIZE = 14;
inline constexpr size_t SETTINGS_PATH_SIZE = 32;
inline constexpr size_t PROGRAM_PATH_SIZE = 64;  // 63 characters and the terminator

struct SettingsRecord {
    int16_t copy_drive = 0;
    int16_t copy_verify = 0;
    int16_t copy_mode = 0;
    int16_t copy_format = 0;
    int16_t format_drive = 0;
    int16_t format_method = 0;
    int16_t format_type = 0;
    int16_t format_verify = 0;
    int16_t format_volume = 0;
    int16_t compare_drive = 0;
    int16_t compare_mode = 0;
    int16_t compare_tracks = 0;
    int16_t tofile_drive = 0;
    int16_t tofile_compress = 0;
    int16_t tofile_tracks = 0;
    int16_t todisk_drive = 0;
    int16_t todisk_format = 0;
    int16_t todisk_verify = 0;
    int16_t format_warning = 0;
    int16_t three_mode_drive = 0;
    int16_t filer_sort = 0;  // a filer sort code
    char filer_mask[SETTINGS_MASK_SIZE] = "*.*";
    char filer_path[SETTINGS_PATH_SIZE] = "C:";
};

using SettingsBytes = std::array<uint8_t, SETTINGS_SIZE>;

[[nodiscard]] SettingsBytes to_bytes(const SettingsRecord& record);
// Fields past the end of a short input are 0.
[[nodiscard]] SettingsRecord from_bytes(const uint8_t* bytes, size_t count);

// Out-of-range choice indexes become choice 0, a sort code outside 0-4 and
// 8-12 becomes 0, and both strings end inside their fields.
void sanitize(SettingsRecord& record);

// Text-mode file form: every 0Ah is stored as 0Dh 0Ah; reading drops 0Dh and
// stops at 1Ah.
[[nodiscard]] std::string to_text_mode(const SettingsBytes& bytes);
[[nodiscard]] size_t from_text_mode(std::string_view file, uint8_t* out, size_t capacity);

// The directory of the program's path up to its last backslash, then
// "ZEB.INI"; a path without a backslash gives "ZEB.INI" alone. Empty when
// the result would not fit the path buffer.
[[nodiscard]] std::string settings_path(std::string_view program_path);

// Main program: reads the record; a missing file shows the three lines,
// waits for a key and gives the default record.
[[nodiscard]] SettingsRecord load_settings(ui::Ui& ui, std::string_view program_path);

// Configuration utility: reading gives false when the file cannot be
// opened (or its drive's critical error was answered with Abort).
[[nodiscard]] bool read_settings_file(ui::Ui& ui, std::string_view path, SettingsRecord& record);

// Why the settings file was not written.
enum class SaveFailure { NONE, NO_PATH, CANNOT_CREATE, DISK_FULL, CANNOT_WRITE, CANNOT_REPLACE };

// Writes the record to a new file beside path and moves it over path once
// it is complete: on any failure the old file stays as it was and the new
// one is removed.
[[nodiscard]] SaveFailure save_settings(ui::Ui& ui, std::string_view path, const SettingsRecord& record);

// The name of the new file save_settings writes beside the settings file.
inline constexpr const char* SAVE_TEMP_NAME = "ZEBINI.$$$";

}  // namespace config
