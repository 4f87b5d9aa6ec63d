#pragma once
// DOS services the system uses (INT 21h files, directories, drives, date and
// time, environment; INT 25h/26h absolute sectors; INT 29h console output).
// Drive letters map to host directories; A: and B: are the emulated
// diskettes, read and written as FAT12 through the disk BIOS. Disk faults on
// A: and B: call the installed critical-error handler (INT 24h).
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace platform {

class Console;
class DiskBios;
struct InterruptVectors;

// DOS error codes (AX with carry set).
inline constexpr uint16_t DOS_INVALID_FUNCTION = 1;
inline constexpr uint16_t DOS_FILE_NOT_FOUND = 2;
inline constexpr uint16_t DOS_PATH_NOT_FOUND = 3;
inline constexpr uint16_t DOS_TOO_MANY_FILES = 4;
inline constexpr uint16_t DOS_ACCESS_DENIED = 5;
inline constexpr uint16_t DOS_INVALID_HANDLE = 6;
inline constexpr uint16_t DOS_INVALID_DRIVE = 15;
inline constexpr uint16_t DOS_CURRENT_DIRECTORY = 16;
inline constexpr uint16_t DOS_NOT_SAME_DEVICE = 17;
inline constexpr uint16_t DOS_NO_MORE_FILES = 18;
inline constexpr uint16_t DOS_GENERAL_FAILURE = 31;
inline constexpr uint16_t DOS_FILE_EXISTS = 80;

// Directory entry attributes.
inline constexpr uint8_t ATTR_READ_ONLY = 0x01;
inline constexpr uint8_t ATTR_HIDDEN = 0x02;
inline constexpr uint8_t ATTR_SYSTEM = 0x04;
inline constexpr uint8_t ATTR_VOLUME = 0x08;
inline constexpr uint8_t ATTR_DIRECTORY = 0x10;
inline constexpr uint8_t ATTR_ARCHIVE = 0x20;

// Critical-error codes (low byte of DI for INT 24h).
inline constexpr uint8_t CRITICAL_WRITE_PROTECTED = 0;
inline constexpr uint8_t CRITICAL_NOT_READY = 2;
inline constexpr uint8_t CRITICAL_CRC = 4;
inline constexpr uint8_t CRITICAL_SECTOR_NOT_FOUND = 8;
inline constexpr uint8_t CRITICAL_GENERAL = 12;

template <class T>
struct [[nodiscard]] DosResult {
    uint16_t error = 0;  // 0 = success
    T value{};
    bool ok() const { return error == 0; }
};

enum class OpenMode : uint8_t { READ = 0, WRITE = 1, READ_WRITE = 2 };
enum class SeekOrigin : uint8_t { START = 0, CURRENT = 1, END = 2 };

// A TEMPORARY file only ever replaces another (replace_file): a drive that
// can keeps it off the disk until then.
enum class FileLife { LASTING, TEMPORARY };

// The disk transfer area of find first / find next.
struct FindData {
    uint8_t attributes = 0;
    uint16_t time = 0;  // DOS packed time
    uint16_t date = 0;  // DOS packed date
    uint32_t size = 0;
    char name[13] = {};  // 8.3 name, NUL-terminated, CP932
    std::shared_ptr<void> search;  // the search in progress
};

struct DriveMapping {
    char letter = 'C';
    std::string host_directory;
};

// A file of a host drive as the host sees it, in CP932: its host path, and
// what the host holds against a new file in its place ("Permission
// denied", "Read-only file system", "No space left on device", a file kept
// read-only); problem is empty when the host raises nothing.
struct HostFileFacts {
    std::string path;
    std::string problem;
};

// The path with n worked into the end of its 8.3 base name, so that a file
// of one's own can be placed beside files that exist: 0 gives the path as
// it is, 1 "DIR\ZEBSAV01.$$$" for "DIR\ZEBSAVE.$$$" (n up to 99).
[[nodiscard]] std::string numbered_name(std::string_view path, int n);

class Dos {
public:
    Dos(DiskBios& disk_bios, InterruptVectors& vectors, Clock& clock, Console& console);
    ~Dos();
    Dos(const Dos&) = delete;
    Dos& operator=(const Dos&) = delete;

    // Set-up (launcher, test machine).
    void mount(DriveMapping mapping);
    // The free space a mapped drive reports (tests of a full disk); nothing:
    // the host's own.
    void set_free_space(char letter, std::optional<uint64_t> bytes);
    void set_environment(std::map<std::string, std::string> environment);

    // Files (3Ch-42h). Paths are DOS paths in CP932: "C:\DIR\NAME.EXT",
    // relative to the current drive and directory when not absolute.
    DosResult<int> create(std::string_view path, uint8_t attributes);
    // Creates a file only where nothing of that name is (5Bh): an existing
    // file or directory gives DOS_FILE_EXISTS.
    DosResult<int> create_new(std::string_view path, uint8_t attributes);
    // A temporary file at `path` or, when something is there, at the first
    // numbered_name of it that names nothing; `path` becomes the name used.
    // Listed and opened by that name, it reaches the host disk only when
    // replace_file moves it over its target: closed and never moved, it is
    // gone with the program, as after a kill.
    DosResult<int> create_unused(std::string& path, uint8_t attributes);
    DosResult<int> open(std::string_view path, OpenMode mode);
    DosResult<bool> close(int handle);
    DosResult<size_t> read(int handle, uint8_t* buffer, size_t count);
    DosResult<size_t> write(int handle, const uint8_t* buffer, size_t count);
    DosResult<uint32_t> seek(int handle, int32_t offset, SeekOrigin origin);
    DosResult<bool> remove(std::string_view path);
    // Moves the file `from` over `to` (both on one drive) in one step: `to`
    // is then the new file, and a crash leaves either the old or the new.
    // Host drives only; DOS itself would refuse an existing `to`.
    DosResult<bool> replace_file(std::string_view from, std::string_view to);
    // The host's view of the file a path names, after a write there failed;
    // empty off the host drives or when its directory is not there.
    [[nodiscard]] HostFileFacts host_file(std::string_view path);

    // Directories (39h, 3Ah, 4Eh, 4Fh, 3Bh, 47h) and drives (19h, 0Eh, 0Dh).
    // A directory is removed only when empty.
    DosResult<bool> make_directory(std::string_view path);
    DosResult<bool> remove_directory(std::string_view path);
    DosResult<bool> find_first(std::string_view mask, uint8_t attributes, FindData& dta);
    DosResult<bool> find_next(FindData& dta);
    DosResult<bool> change_directory(std::string_view path);
    // drive: 0 = default, 1 = A:, ...; the path has no drive and no leading
    // backslash ("" at the root).
    DosResult<std::string> current_directory(int drive);
    int current_drive();              // 0 = A:
    int select_drive(int drive);      // returns the number of drive letters
    void disk_reset();

    // INT 25h / 26h: 0 on success, else AX of the failure (AH = BIOS status).
    uint16_t absolute_read(int drive, uint32_t first_sector, uint16_t count, uint8_t* buffer, size_t size);
    uint16_t absolute_write(int drive, uint32_t first_sector, uint16_t count, const uint8_t* buffer, size_t size);

    DateTime date_and_time();
    std::optional<std::string> environment(std::string_view name) const;
    void console_output(uint8_t byte);  // INT 29h

    // Calls the installed critical-error handler as DOS would for a fault on
    // the drive (0 = A:); returns its answer. Tests use it to raise one on
    // demand.
    int raise_critical_error(uint8_t code, uint8_t drive, bool disk_device = true);

private:
    DosResult<int> create_file(std::string_view path, uint8_t attributes, FileLife life);
    DosResult<int> create_new_file(std::string_view path, uint8_t attributes, FileLife life);

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
