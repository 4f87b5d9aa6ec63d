#pragma once
// One drive letter behind the DOS services: a host directory (HostDrive) or
// the FAT12 diskette in A: or B: (DisketteDrive). The DOS services keep the
// handle table, the drive letters and current directories; they resolve a
// path and hand its drive the components below the drive's root.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/dos.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_path.h"

namespace platform::dos {

template <class T>
DosResult<T> failure(uint16_t error) {
    DosResult<T> r;
    r.error = error;
    return r;
}

template <class T>
DosResult<T> success(T value) {
    DosResult<T> r;
    r.value = std::move(value);
    return r;
}

// Hidden, system and directory entries only when asked for; the volume
// label only with its bit, and alone when that is the only bit.
inline bool attributes_match(uint8_t entry, uint8_t search) {
    if (search == ATTR_VOLUME) return (entry & ATTR_VOLUME) != 0;
    if (entry & ATTR_VOLUME) return (search & ATTR_VOLUME) != 0;
    return (entry & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY) & ~search) == 0;
}

// An entry as find first and find next report it.
struct FoundEntry {
    std::string name;  // 8.3 name, CP932
    uint8_t attributes = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint32_t size = 0;
};

// A file open on a drive. The access mode of its handle is checked before
// any call reaches it.
class DosFile {
public:
    virtual ~DosFile() = default;
    // count > 0.
    [[nodiscard]] virtual DosResult<size_t> read(uint8_t* buffer, size_t count) = 0;
    // A write of nothing sets the file's end at the position.
    [[nodiscard]] virtual DosResult<size_t> write(const uint8_t* buffer, size_t count) = 0;
    [[nodiscard]] virtual DosResult<uint32_t> seek(int32_t offset, SeekOrigin origin) = 0;
    // Hands buffered data to the host (disk reset).
    virtual void flush() {}
    // Lets go of the file; a failure means data written earlier may be lost
    // (a full disk found when the buffers were written).
    [[nodiscard]] virtual DosResult<bool> close() { return success(true); }
};

// A find first / find next in progress.
class DosSearch {
public:
    virtual ~DosSearch() = default;
    // The next matching entry; DOS_NO_MORE_FILES after the last.
    [[nodiscard]] virtual DosResult<FoundEntry> next() = 0;
};

class DosDrive {
public:
    virtual ~DosDrive() = default;

    // handle_free is false when the handle table is full: the drive then
    // fails with DOS_TOO_MANY_FILES once the path has passed its checks,
    // before it changes anything. A TEMPORARY file is one that only ever
    // replaces another (replace_file); a drive that can keeps it off the
    // disk until then, so that a program killed before leaves nothing.
    [[nodiscard]] virtual DosResult<std::unique_ptr<DosFile>> create(const Components& path,
                                                                     uint8_t attributes,
                                                                     bool handle_free, FileLife life) = 0;
    // path is not empty.
    [[nodiscard]] virtual DosResult<std::unique_ptr<DosFile>> open(const Components& path,
                                                                   OpenMode mode) = 0;
    [[nodiscard]] virtual DosResult<bool> remove(const Components& path) = 0;
    // Moves the file `from` to the name `to` in the same drive, replacing a
    // file of that name in one step: a crash leaves the one or the other.
    [[nodiscard]] virtual DosResult<bool> replace_file(const Components& from, const Components& to) = 0;
    // 39h and 3Ah: a new empty directory; an empty one removed. A name that
    // exists or a directory with entries gives DOS_ACCESS_DENIED.
    [[nodiscard]] virtual DosResult<bool> make_directory(const Components& path) = 0;
    [[nodiscard]] virtual DosResult<bool> remove_directory(const Components& path) = 0;
    // A search of the directory; next() gives its first match.
    [[nodiscard]] virtual DosResult<std::unique_ptr<DosSearch>> find(const Components& directory,
                                                                     const DirectoryName& pattern,
                                                                     uint8_t attributes) = 0;
    // The directory's parts as 8.3 names, for it to become current.
    [[nodiscard]] virtual DosResult<Components> directory(const Components& path) = 0;
    // INT 25h / 26h with count > 0: 0, else AX of the failure.
    [[nodiscard]] virtual uint16_t absolute_read(uint32_t first_sector, uint16_t count,
                                                 uint8_t* buffer, size_t size) = 0;
    [[nodiscard]] virtual uint16_t absolute_write(uint32_t first_sector, uint16_t count,
                                                  const uint8_t* buffer, size_t size) = 0;
};

}  // namespace platform::dos
