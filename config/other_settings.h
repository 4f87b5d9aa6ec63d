#pragma once
// The settings of the mini filer (start path, mask, sort order) and of the
// formatted-disk warning and the 3-mode drive.
#include <cstddef>

#include "config/config_parts.h"

namespace config {

// What the filer takes: its mask buffer holds 12 bytes, and a start path
// no longer than the record's field is always one it enters.
inline constexpr int FILER_MASK_MAX = 12;
inline constexpr int FILER_PATH_MAX = static_cast<int>(SETTINGS_PATH_SIZE) - 1;

void edit_other_settings(ConfigContext& ctx);

// Cuts text to at most max bytes without splitting a double-byte character;
// a first byte without its second at the end goes too.
void fit_text(char* text, int max);
// Upper-cases the single-byte letters a-z; the bytes of a double-byte
// character stay as they are, whatever their value.
void upper_case_path(char* path);

}  // namespace config
