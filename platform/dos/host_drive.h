#pragma once
// A drive letter over a host directory. Every name the system sees is the
// 8.3 name of short_names; every host path handed out lies inside the
// drive's directory (links that leave it are neither listed nor followed).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_path.h"

namespace platform::dos {

struct HostEntry {
    std::string short_name;  // CP932 8.3 name
    std::filesystem::path path;
    uint8_t attributes = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint32_t size = 0;  // held at 4 GiB - 1 for larger files
};

class HostDrive {
public:
    explicit HostDrive(const std::string& host_directory);

    const std::filesystem::path& root() const { return root_; }
    // The host directory named by the components, or nothing; canonical
    // receives the 8.3 names of the parts when given.
    std::optional<std::filesystem::path> directory(const Components& components,
                                                   Components* canonical = nullptr) const;
    // The entries of a directory with their 8.3 names, in host-name order.
    std::vector<HostEntry> list(const std::filesystem::path& directory) const;
    std::optional<HostEntry> lookup(const std::filesystem::path& directory, std::string_view name) const;
    // The directory itself as an entry (for "." and "..").
    HostEntry describe_directory(const std::filesystem::path& directory, std::string name) const;
    bool contains(const std::filesystem::path& path) const;

private:
    std::filesystem::path root_;
};

}  // namespace platform::dos
