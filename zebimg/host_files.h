#pragma once
// The files the tool writes on the host: each made as zeb saves its image
// files, complete before it takes its name, so nothing half-written is ever
// left; an existing file is replaced only when asked. Like cp, the tool
// leaves flushing to the disk to the system.
#include <cstdint>
#include <span>
#include <string>

#include "platform/floppy/outcome.h"

namespace zebimg {

using platform::floppy::Outcome;

enum class HostPath : uint8_t { MISSING, FILE, DIRECTORY, OTHER };
[[nodiscard]] HostPath host_path(const std::string& path);

// The bytes as the file at path; an existing file only with replace.
[[nodiscard]] Outcome write_host_file(const std::string& path, std::span<const uint8_t> bytes, bool replace);

// A directory at path (one that exists already will do).
[[nodiscard]] Outcome make_host_directory(const std::string& path);

// Sets the modification time to a DOS date and time, taken as local time.
[[nodiscard]] Outcome set_dos_time(const std::string& path, uint16_t date, uint16_t time);

// "dir/name", or "name" for an empty dir.
[[nodiscard]] std::string join_path(const std::string& dir, const std::string& name);
// The name after the last slash, without its extension.
[[nodiscard]] std::string stem_of(const std::string& path);
// The extension after the last dot of the name, lower-cased; empty without one.
[[nodiscard]] std::string extension_of(const std::string& path);

}  // namespace zebimg
