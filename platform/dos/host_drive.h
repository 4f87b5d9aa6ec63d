#pragma once
// A drive letter over a host directory. Every name the system sees is the
// 8.3 name of short_names; every host path handed out lies inside the
// drive's directory (links that leave it are neither listed nor followed).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_drive.h"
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

class HostDrive : public DosDrive {
public:
    explicit HostDrive(const std::string& host_directory);

    // The free space the drive reports: writes that would grow its files
    // past it write what fits, as on a full disk. Nothing: the host's own.
    void set_free_bytes(std::optional<uint64_t> bytes) { *free_bytes_ = bytes; }

    DosResult<std::unique_ptr<DosFile>> create(const Components& path, uint8_t attributes,
                                               bool handle_free) override;
    DosResult<std::unique_ptr<DosFile>> open(const Components& path, OpenMode mode) override;
    DosResult<bool> remove(const Components& path) override;
    // A rename on the host; the new file's data reach the disk first.
    DosResult<bool> replace_file(const Components& from, const Components& to) override;
    DosResult<std::unique_ptr<DosSearch>> find(const Components& directory, const DirectoryName& pattern,
                                               uint8_t attributes) override;
    DosResult<Components> directory(const Components& path) override;
    // Reads give the boot sector of boot_sector; writes are refused.
    uint16_t absolute_read(uint32_t first_sector, uint16_t count, uint8_t* buffer, size_t size) override;
    uint16_t absolute_write(uint32_t first_sector, uint16_t count, const uint8_t* buffer,
                            size_t size) override;

private:
    // The host directory named by the components, or nothing; canonical
    // receives the 8.3 names of the parts when given.
    std::optional<std::filesystem::path> host_directory(const Components& components,
                                                        Components* canonical = nullptr) const;
    // The entries of a directory with their 8.3 names, in host-name order.
    std::vector<HostEntry> list(const std::filesystem::path& directory) const;
    std::optional<HostEntry> lookup(const std::filesystem::path& directory, std::string_view name) const;
    // The directory itself as an entry (for "." and "..").
    HostEntry describe_directory(const std::filesystem::path& directory, std::string name) const;
    bool contains(const std::filesystem::path& path) const;

    std::filesystem::path root_;
    // Shared with the drive's open files, which spend it.
    std::shared_ptr<std::optional<uint64_t>> free_bytes_ = std::make_shared<std::optional<uint64_t>>();
};

}  // namespace platform::dos
