// The settings file on arbitrary contents, read as the program reads it
// (text mode, then the record, then sanitized): never past its buffer, and
// a sanitized record stays as it is through sanitizing again and through a
// save and a read of its file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "config/settings.h"

namespace {

config::SettingsRecord read_file(std::string_view file) {
    // Exactly the record's size, so a write past it is caught.
    auto bytes = std::make_unique<uint8_t[]>(config::SETTINGS_SIZE);
    size_t n = config::from_text_mode(file, bytes.get(), config::SETTINGS_SIZE);
    if (n > config::SETTINGS_SIZE) std::abort();
    config::SettingsRecord record = config::from_bytes(bytes.get(), n);
    config::sanitize(record);
    return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view file(reinterpret_cast<const char*>(data), size);
    const config::SettingsRecord record = read_file(file);
    const config::SettingsBytes bytes = config::to_bytes(record);
    if (std::memchr(record.filer_mask, 0, sizeof record.filer_mask) == nullptr) std::abort();
    if (std::memchr(record.filer_path, 0, sizeof record.filer_path) == nullptr) std::abort();

    config::SettingsRecord again = record;
    config::sanitize(again);
    if (config::to_bytes(again) != bytes) std::abort();

    // The record keeps every byte it was made of; a short one is zeros past
    // its end.
    config::SettingsBytes raw =
        config::to_bytes(config::from_bytes(data, std::min(size, config::SETTINGS_SIZE)));
    for (size_t i = 0; i < config::SETTINGS_SIZE; ++i) {
        if (raw[i] != (i < size ? data[i] : 0)) std::abort();
    }

    if (config::to_bytes(read_file(config::to_text_mode(bytes))) != bytes) std::abort();
    return 0;
}
