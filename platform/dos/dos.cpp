/*
 * Carries out DOS file, directory and drive calls by turning each path into a drive number and
 * components, then handing the work to that drive's DosDrive object. Diskette drives exist from
 * construction, while host drives appear through mount. State holds what outlives a call: the
 * drives, one current directory per drive, the current drive, the environment and the handle
 * table. Creating or opening a file puts its DosFile in a table slot, and read, write, seek and
 * close reach it by that handle. A directory search lives instead in the caller's FindData, so
 * find_first has to succeed before find_next can go on.
 */
#include "platform/dos.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/cp932.h"
#include "platform/disk_bios.h"
#include "platform/dos/critical_error.h"
#include "platform/dos/diskette_drive.h"
#include "platform/dos/dos_drive.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/host_drive.h"
#include "platform/vectors.h"

namespace platform {

using namespace platform::dos;

namespace {

// Handles run from 0 to 19, and the first five are never given out here, so at most 15 files are
// open at once.
constexpr int HANDLE_COUNT = 20;
constexpr int FIRST_HANDLE = 5;  // 0-4 are DOS's standard devices
constexpr int DISKETTE_DRIVES = 2;
// Returned by the absolute calls for a drive that does not exist; the error code sits in the high
// byte, and zero means success.
constexpr uint16_t NO_DRIVE = (DISK_BAD_COMMAND << 8) | 0x01;

// The mode is kept beside the file because read and write check it here, before the drive's file
// object is asked.
struct OpenFile {
    OpenMode mode = OpenMode::READ;
    std::unique_ptr<DosFile> file;
};

void fill_dta(FindData& dta, const FoundEntry& f) {
    dta.attributes = f.attributes;
    dta.time = f.time;
    dta.date = f.date;
    dta.size = f.size;
    std::memset(dta.name, 0, sizeof dta.name);
    // Copies at most one byte less than the field, so the zeros set above always leave a
    // terminator, even after a name that had to be cut.
    std::memcpy(dta.name, f.name.data(), std::min(f.name.size(), sizeof dta.name - 1));
}

// "C:\DIR\*.IMG" -> "C:\DIR\" and "*.IMG" (a trail byte 5Ch is no separator).
std::pair<std::string, std::string> split_last(std::string_view path) {
    // cut is the index just after the last separator, so the first half keeps it. "B:*.*" has its
    // colon at index 1 and gives "B:" and "*.*"; "A.TXT" leaves cut at 0 and gives an empty
    // directory, which resolves against the current one.
    size_t cut = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        uint8_t b = static_cast<uint8_t>(path[i]);
        if (is_cp932_lead(b)) {
            ++i;
        } else if (b == '\\' || b == '/' || (b == ':' && i == 1)) {
            cut = i + 1;
        }
    }
    return {std::string(path.substr(0, cut)), std::string(path.substr(cut))};
}

// Fills the DTA only on a match; after a failure it still holds the previous entry.
DosResult<bool> next_match(DosSearch& search, FindData& dta) {
    DosResult<FoundEntry> found = search.next();
    if (!found.ok()) return failure<bool>(found.error);
    fill_dta(dta, found.value);
    return success(true);
}

}  // namespace

struct Dos::State {
    State(DiskBios& b, InterruptVectors& v, Clock& c, Console& o) : vectors(v), clock(c), console(o) {
        for (int drive = 0; drive < DISKETTE_DRIVES; ++drive) {
            drives[drive] = std::make_unique<DisketteDrive>(b, v, c, static_cast<uint8_t>(drive));
        }
    }

    InterruptVectors& vectors;
    Clock& clock;
    Console& console;
    // Indexed from 0 for A:. A null entry means the letter has no drive, so test drive_exists
    // before using one.
    std::array<std::unique_ptr<DosDrive>, DRIVE_LETTERS> drives;
    // An empty list is the root. Entries are stored in the form the drive's directory() returned,
    // which lets remove_directory compare them directly.
    std::array<Components, DRIVE_LETTERS> current_directories;
    // Index 2 is C:, which has no drive until mount supplies one; before that, a path that falls
    // on the current drive fails with DOS_INVALID_DRIVE.
    int current_drive = 2;
    std::map<std::string, std::string> environment;
    std::array<std::optional<OpenFile>, HANDLE_COUNT> handles;

    bool drive_exists(int drive) const { return drive >= 0 && drive < DRIVE_LETTERS && drives[drive]; }

    // Callers must check error before indexing drives with the result, since the entry may be
    // null. A path error found by resolve_path takes precedence over a missing drive.
    DosPath resolve(std::string_view path) const {
        DosPath p = resolve_path(path, current_drive, current_directories);
        if (p.error == 0 && !drive_exists(p.drive)) p.error = DOS_INVALID_DRIVE;
        return p;
    }

    // Gives the lowest free handle, or -1 when the table is full. It reserves nothing: the slot
    // counts as free until an OpenFile is stored in it.
    int free_handle() const {
        for (int h = FIRST_HANDLE; h < HANDLE_COUNT; ++h) {
            if (!handles[h]) return h;
        }
        return -1;
    }

    // Null for handles 0 to 4, out-of-range numbers and closed slots. The pointer refers into the
    // table and must not be used once the slot is reset.
    OpenFile* file(int handle) {
        if (handle < FIRST_HANDLE || handle >= HANDLE_COUNT || !handles[handle]) return nullptr;
        return &*handles[handle];
    }
};

Dos::Dos(DiskBios& disk_bios, InterruptVectors& vectors, Clock& clock, Console& console)
    : state_(std::make_unique<State>(disk_bios, vectors, clock, console)) {}

// Defined here because destroying the unique_ptr needs the complete State type, which only this
// source file has.
Dos::~Dos() = default;

void Dos::mount(DriveMapping mapping) {
    char letter = mapping.letter;
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'C' || letter > 'Z') return;  // A: and B: are the diskettes
    int drive = letter - 'A';
    state_->drives[drive] = std::make_unique<HostDrive>(mapping.host_directory);
    // The old directory belonged to the previous mapping and may not exist under the new one, so
    // the drive starts at its root.
    state_->current_directories[drive].clear();
}

// Call it after mount: mounting a letter again builds a new HostDrive, and a letter without a host
// drive is ignored.
void Dos::set_free_space(char letter, std::optional<uint64_t> bytes) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'C' || letter > 'Z') return;
    if (auto* host = dynamic_cast<HostDrive*>(state_->drives[letter - 'A'].get())) host->set_free_bytes(bytes);
}

void Dos::set_environment(std::map<std::string, std::string> environment) {
    state_->environment = std::move(environment);
}

DosResult<int> Dos::create(std::string_view path, uint8_t attributes) {
    return create_file(path, attributes, FileLife::LASTING);
}

// Path errors other than a missing drive are all reported as path not found, whereas open passes
// them on unchanged. A full handle table is not refused here but told to the drive through handle
// >= 0; the drive must then return a failure, because handle is -1 and cannot index the table.
DosResult<int> Dos::create_file(std::string_view path, uint8_t attributes, FileLife life) {
    DosPath p = state_->resolve(path);
    if (p.error) return failure<int>(p.error == DOS_INVALID_DRIVE ? p.error : DOS_PATH_NOT_FOUND);
    int handle = state_->free_handle();
    DosResult<std::unique_ptr<DosFile>> created =
        state_->drives[p.drive]->create(p.components, attributes, handle >= 0, life);
    if (!created.ok()) return failure<int>(created.error);
    state_->handles[handle] = OpenFile{OpenMode::READ_WRITE, std::move(created.value)};
    return success(handle);
}

DosResult<int> Dos::create_new(std::string_view path, uint8_t attributes) {
    return create_new_file(path, attributes, FileLife::LASTING);
}

DosResult<int> Dos::create_new_file(std::string_view path, uint8_t attributes, FileLife life) {
    FindData found;
    // Hidden files, system files and directories also count as taken names. If the lookup fails
    // because of a bad drive or path, create_file resolves the path again and reports that error.
    if (find_first(path, ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY, found).ok()) return failure<int>(DOS_FILE_EXISTS);
    return create_file(path, attributes, life);
}

// Tries the name as given, then numbers 01 to 99. Only "file exists" moves on to the next number;
// any other error ends the search at once. path is changed only on success, so every attempt is
// built from the original name.
DosResult<int> Dos::create_unused(std::string& path, uint8_t attributes) {
    for (int n = 0; n < 100; ++n) {
        const std::string name = numbered_name(path, n);
        DosResult<int> made = create_new_file(name, attributes, FileLife::TEMPORARY);
        if (!made.ok() && made.error == DOS_FILE_EXISTS) continue;
        if (made.ok()) path = name;
        return made;
    }
    return failure<int>(DOS_FILE_EXISTS);
}

// Puts two digits after at most six bytes of the base name, which keeps it within DOS's eight.
// "C:\REPORT12.TXT" with 7 gives "C:\REPORT07.TXT"; "AB.TXT" with 7 gives "AB07.TXT". Zero or less
// returns the path unchanged.
std::string numbered_name(std::string_view path, int n) {
    if (n <= 0) return std::string(path);
    const size_t slash = path.find_last_of("\\:");
    const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view name = path.substr(start);
    const size_t dot = name.find('.');
    const std::string_view base = name.substr(0, dot);
    const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02d", n % 100);
    // Cut on a character boundary: a double-byte character stays whole.
    size_t keep = 0;
    while (keep < base.size() && keep < 6) {
        const size_t width = is_cp932_lead(static_cast<uint8_t>(base[keep])) ? 2 : 1;
        // A double-byte character starting at byte 5 would end at 7, so it is dropped whole and
        // the base keeps five bytes.
        if (keep + width > 6) break;
        keep += width;
    }
    return std::string(path.substr(0, start)) + std::string(base.substr(0, keep)) + digits + std::string(extension);
}

DosResult<int> Dos::open(std::string_view path, OpenMode mode) {
    DosPath p = state_->resolve(path);
    if (p.error) return failure<int>(p.error);
    // No components means the root directory, which cannot be opened as a file.
    if (p.components.empty()) return failure<int>(DOS_ACCESS_DENIED);
    int handle = state_->free_handle();
    // Checked before the drive is asked, so no file is opened that has no slot to go into.
    if (handle < 0) return failure<int>(DOS_TOO_MANY_FILES);
    DosResult<std::unique_ptr<DosFile>> opened = state_->drives[p.drive]->open(p.components, mode);
    if (!opened.ok()) return failure<int>(opened.error);
    state_->handles[handle] = OpenFile{mode, std::move(opened.value)};
    return success(handle);
}

DosResult<bool> Dos::close(int handle) {
    OpenFile* f = state_->file(handle);
    if (!f) return failure<bool>(DOS_INVALID_HANDLE);
    DosResult<bool> closed = f->file->close();
    // The slot is freed even when closing failed, so the handle is gone either way and the caller
    // still gets the error. The reset destroys the file object, so it has to come after close().
    state_->handles[handle].reset();
    return closed;
}

DosResult<size_t> Dos::read(int handle, uint8_t* buffer, size_t count) {
    OpenFile* f = state_->file(handle);
    if (!f) return failure<size_t>(DOS_INVALID_HANDLE);
    if (f->mode == OpenMode::WRITE) return failure<size_t>(DOS_ACCESS_DENIED);
    if (count == 0) return success<size_t>(0);
    return f->file->read(buffer, count);
}

DosResult<size_t> Dos::write(int handle, const uint8_t* buffer, size_t count) {
    OpenFile* f = state_->file(handle);
    if (!f) return failure<size_t>(DOS_INVALID_HANDLE);
    if (f->mode == OpenMode::READ) return failure<size_t>(DOS_ACCESS_DENIED);
    // A count of zero is passed on, unlike in read, because DOS gives a zero-byte write its own
    // meaning: it sets the file's length at the current position.
    return f->file->write(buffer, count);
}

DosResult<uint32_t> Dos::seek(int handle, int32_t offset, SeekOrigin origin) {
    OpenFile* f = state_->file(handle);
    if (!f) return failure<uint32_t>(DOS_INVALID_HANDLE);
    return f->file->seek(offset, origin);
}

DosResult<bool> Dos::remove(std::string_view path) {
    DosPath p = state_->resolve(path);
    if (p.error) return failure<bool>(p.error);
    return state_->drives[p.drive]->remove(p.components);
}

DosResult<bool> Dos::make_directory(std::string_view path) {
    DosPath p = state_->resolve(path);
    if (p.error) return failure<bool>(p.error);
    if (p.components.empty()) return failure<bool>(DOS_ACCESS_DENIED);
    return state_->drives[p.drive]->make_directory(p.components);
}

DosResult<bool> Dos::remove_directory(std::string_view path) {
    DosPath p = state_->resolve(path);
    if (p.error) return failure<bool>(p.error);
    if (p.components.empty()) return failure<bool>(DOS_ACCESS_DENIED);
    // The drive's current directory stays: DOS refuses it by name.
    DosResult<Components> canonical = state_->drives[p.drive]->directory(p.components);
    // Comparing canonical forms catches the current directory however the path was spelled. If the
    // lookup fails, the drive's own remove_directory reports the error.
    if (canonical.ok() && canonical.value == state_->current_directories[p.drive])
        return failure<bool>(DOS_CURRENT_DIRECTORY);
    return state_->drives[p.drive]->remove_directory(p.components);
}

DosResult<bool> Dos::replace_file(std::string_view from, std::string_view to) {
    DosPath source = state_->resolve(from);
    if (source.error) return failure<bool>(source.error);
    DosPath target = state_->resolve(to);
    if (target.error) return failure<bool>(target.error);
    // A move only changes directory entries within one drive, so two different drives are refused
    // before either is touched.
    if (source.drive != target.drive) return failure<bool>(DOS_NOT_SAME_DEVICE);
    return state_->drives[source.drive]->replace_file(source.components, target.components);
}

// Returns empty facts for a path that does not resolve and for drives that are not host
// directories, such as the diskettes.
HostFileFacts Dos::host_file(std::string_view path) {
    DosPath p = state_->resolve(path);
    if (p.error) return {};
    auto* host = dynamic_cast<HostDrive*>(state_->drives[p.drive].get());
    return host ? host->host_file(p.components) : HostFileFacts{};
}

DosResult<bool> Dos::find_first(std::string_view mask, uint8_t attributes, FindData& dta) {
    // Dropping the old search first means that after any failure below, find_next reports no more
    // files instead of continuing an earlier search.
    dta.search.reset();
    auto [directory, name] = split_last(mask);
    if (name.empty()) return failure<bool>(DOS_FILE_NOT_FOUND);
    DosPath p = state_->resolve(directory);
    if (p.error) return failure<bool>(p.error == DOS_INVALID_DRIVE ? p.error : DOS_PATH_NOT_FOUND);
    DosResult<std::unique_ptr<DosSearch>> found =
        state_->drives[p.drive]->find(p.components, mask_pattern(name), attributes);
    if (!found.ok()) return failure<bool>(found.error);
    std::shared_ptr<DosSearch> search = std::move(found.value);
    DosResult<bool> r = next_match(*search, dta);
    // A search with no match at all is "file not found"; "no more files" is kept for find_next,
    // after at least one match.
    if (!r.ok()) return failure<bool>(r.error == DOS_NO_MORE_FILES ? DOS_FILE_NOT_FOUND : r.error);
    dta.search = std::move(search);
    return r;
}

DosResult<bool> Dos::find_next(FindData& dta) {
    // The cast is unchecked, so dta.search may only hold what find_first stored. Copies of a
    // FindData share one search and advance it together.
    auto search = std::static_pointer_cast<DosSearch>(dta.search);
    if (!search) return failure<bool>(DOS_NO_MORE_FILES);
    return next_match(*search, dta);
}

DosResult<bool> Dos::change_directory(std::string_view path) {
    if (path.empty()) return failure<bool>(DOS_PATH_NOT_FOUND);
    DosPath p = state_->resolve(path);
    if (p.error) return failure<bool>(p.error == DOS_INVALID_DRIVE ? p.error : DOS_PATH_NOT_FOUND);
    DosResult<Components> canonical = state_->drives[p.drive]->directory(p.components);
    if (!canonical.ok()) return failure<bool>(canonical.error);
    // The limit applies to the canonical path, not to the text typed, so a short relative path can
    // still fail. The old directory stays in place until every check has passed.
    if (join_components(canonical.value).size() > MAX_DIRECTORY_LENGTH) return failure<bool>(DOS_PATH_NOT_FOUND);
    state_->current_directories[p.drive] = std::move(canonical.value);
    return success(true);
}

DosResult<std::string> Dos::current_directory(int drive) {
    // Here 0 means the current drive and 1 means A:, so 3 becomes index 2, C:. select_drive and
    // the absolute calls count from 0 for A: instead.
    int d = drive == 0 ? state_->current_drive : drive - 1;
    if (!state_->drive_exists(d)) return failure<std::string>(DOS_INVALID_DRIVE);
    return success(join_components(state_->current_directories[d]));
}

int Dos::current_drive() { return state_->current_drive; }

// An absent drive leaves the current one unchanged without an error, and the return value is the
// same either way; compare current_drive() to see whether the switch happened.
int Dos::select_drive(int drive) {
    if (state_->drive_exists(drive)) state_->current_drive = drive;
    return DRIVE_LETTERS;
}

void Dos::disk_reset() {
    // Diskettes are read afresh at every call; only host buffers remain.
    for (auto& f : state_->handles) {
        if (f) f->file->flush();
    }
}

uint16_t Dos::absolute_read(int drive, uint32_t first_sector, uint16_t count, uint8_t* buffer, size_t size) {
    if (!state_->drive_exists(drive)) return NO_DRIVE;
    // Zero sectors succeed without reaching the drive, but only after the drive is known to exist.
    if (count == 0) return 0;
    return state_->drives[drive]->absolute_read(first_sector, count, buffer, size);
}

uint16_t Dos::absolute_write(int drive, uint32_t first_sector, uint16_t count, const uint8_t* buffer, size_t size) {
    if (!state_->drive_exists(drive)) return NO_DRIVE;
    if (count == 0) return 0;
    return state_->drives[drive]->absolute_write(first_sector, count, buffer, size);
}

DateTime Dos::date_and_time() { return state_->clock.local_time(); }

std::optional<std::string> Dos::environment(std::string_view name) const {
    auto it = state_->environment.find(std::string(name));
    // The exact spelling wins; only then is the name tried in upper case, so "path" finds "PATH".
    // A variable stored in lower case is found only by its exact name.
    if (it == state_->environment.end()) it = state_->environment.find(upper_case(name));
    if (it == state_->environment.end()) return std::nullopt;
    return it->second;
}

void Dos::console_output(uint8_t byte) { state_->console.put_byte(byte); }

// Passes the code to the installed critical-error handler and returns its result. The area is
// given as DATA every time; only the drive and disk_device vary in the AX value.
int Dos::raise_critical_error(uint8_t code, uint8_t drive, bool disk_device) {
    return call_critical_handler(state_->vectors, code, critical_ax(drive, false, DiskArea::DATA, disk_device));
}

}  // namespace platform
