#pragma once
// A drive letter over a host directory. Every name the system sees is the
// 8.3 name of short_names, and every name it creates lists and opens again
// as that name. Nothing outside the drive's directory is ever reached:
// host names are opened only through ConfinedRoot, so a link that leaves
// the drive is neither listed nor followed, even one swapped in meanwhile.
// A file created under a new name stays unnamed on the host until it is
// closed (where the file system allows), so a killed writer leaves nothing.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/confined_root.h"
#include "platform/dos/dos_drive.h"
#include "platform/dos/dos_path.h"
#include "platform/unique_fd.h"

namespace platform::dos {

struct DriveFiles;
struct UnnamedFile;

struct HostEntry {
    std::string short_name;  // CP932 8.3 name
    std::string host_name;   // in its directory
    uint8_t attributes = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint32_t size = 0;  // held at 4 GiB - 1 for larger files
    std::shared_ptr<UnnamedFile> unnamed;  // a file still being created
};

// A directory of the drive: its host names from the root, and open.
struct HostDirectory {
    std::vector<std::string> names;
    UniqueFd fd;
};

class HostDrive : public DosDrive {
public:
    explicit HostDrive(const std::string& host_directory);
    ~HostDrive() override;

    // The free space the drive reports: writes that would grow its files
    // past it write what fits, as on a full disk. Nothing: the host's own.
    void set_free_bytes(std::optional<uint64_t> bytes);

    DosResult<std::unique_ptr<DosFile>> create(const Components& path, uint8_t attributes,
                                               bool handle_free, FileLife life) override;
    DosResult<std::unique_ptr<DosFile>> open(const Components& path, OpenMode mode) override;
    DosResult<bool> remove(const Components& path) override;
    // A rename on the host that keeps the host name of a file it replaces;
    // the new file's data reach the disk first.
    DosResult<bool> replace_file(const Components& from, const Components& to) override;
    DosResult<bool> make_directory(const Components& path) override;
    DosResult<bool> remove_directory(const Components& path) override;
    DosResult<std::unique_ptr<DosSearch>> find(const Components& directory, const DirectoryName& pattern,
                                               uint8_t attributes) override;
    DosResult<Components> directory(const Components& path) override;
    // Reads give the boot sector of boot_sector; writes are refused.
    uint16_t absolute_read(uint32_t first_sector, uint16_t count, uint8_t* buffer, size_t size) override;
    uint16_t absolute_write(uint32_t first_sector, uint16_t count, const uint8_t* buffer,
                            size_t size) override;

    // The file's host path and what the host holds against a new file in
    // its place (Dos::host_file).
    [[nodiscard]] HostFileFacts host_file(const Components& path) const;

private:
    // The directory named by the components, or nothing; canonical
    // receives the 8.3 names of the parts when given.
    std::optional<HostDirectory> host_directory(const Components& components,
                                                Components* canonical = nullptr) const;
    // The entries of a directory with their 8.3 names, in host-name order.
    std::vector<HostEntry> list(const HostDirectory& directory) const;
    std::optional<HostEntry> lookup(const HostDirectory& directory, std::string_view name) const;
    // The entry's file, opened as open(2) flags say; a regular file only.
    UniqueFd open_entry(const HostDirectory& directory, const HostEntry& entry, int flags) const;

    ConfinedRoot root_;
    std::string host_directory_;  // as mounted, for host paths in messages
    // Shared with the drive's open files.
    std::shared_ptr<DriveFiles> files_;
};

}  // namespace platform::dos
