#include "platform/dos.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/console.h"
#include "platform/disk_bios.h"
#include "platform/dos/boot_sector.h"
#include "platform/dos/critical_error.h"
#include "platform/dos/diskette.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_time.h"
#include "platform/dos/fat12.h"
#include "platform/dos/host_drive.h"
#include "platform/cp932.h"
#include "platform/vectors.h"

namespace fs = std::filesystem;

namespace platform {

using namespace platform::dos;

namespace {

constexpr int HANDLE_COUNT = 20;
constexpr int FIRST_HANDLE = 5;  // 0-4 are DOS's standard devices
constexpr int DISKETTE_DRIVES = 2;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

enum class FileKind : uint8_t { HOST, DISKETTE, LABEL };

struct OpenFile {
    FileKind kind = FileKind::HOST;
    OpenMode mode = OpenMode::READ;
    // Host files.
    std::unique_ptr<std::FILE, FileCloser> file;
    fs::path path;
    bool last_was_write = false;
    // Diskette files: read afresh through the FAT at every call.
    uint8_t drive = 0;
    uint16_t first_cluster = 0;
    uint32_t size = 0;
    uint32_t position = 0;
};

// One entry as find first and next see it.
struct Found {
    DirectoryName form{};
    std::string name;
    uint8_t attributes = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint32_t size = 0;
};

struct Search {
    DirectoryName pattern{};
    uint8_t attributes = 0;
    bool diskette = false;
    // Host: the listing taken at find first.
    std::vector<Found> entries;
    size_t next = 0;
    // Diskette: the directory and the slot to go on from, read afresh.
    uint8_t drive = 0;
    Components directory;
    uint32_t next_slot = 0;
};

// Hidden, system and directory entries only when asked for; the volume
// label only with its bit, and alone when that is the only bit.
bool attributes_match(uint8_t entry, uint8_t search) {
    if (search == ATTR_VOLUME) return (entry & ATTR_VOLUME) != 0;
    if (entry & ATTR_VOLUME) return (search & ATTR_VOLUME) != 0;
    return (entry & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY) & ~search) == 0;
}

Found from_host(const HostEntry& e) {
    Found f;
    if (e.short_name == ".") f.form = dot_name(false);
    else if (e.short_name == "..") f.form = dot_name(true);
    else f.form = to_directory_name(e.short_name).value_or(DirectoryName{});
    f.name = e.short_name;
    f.attributes = e.attributes;
    f.time = e.time;
    f.date = e.date;
    f.size = e.size;
    return f;
}

Found from_fat(const FatEntry& e) {
    Found f;
    f.form = e.name;
    f.name = from_directory_name(e.name);
    f.attributes = e.attributes;
    f.time = e.time;
    f.date = e.date;
    f.size = e.size;
    return f;
}

void fill_dta(FindData& dta, const Found& f) {
    dta.attributes = f.attributes;
    dta.time = f.time;
    dta.date = f.date;
    dta.size = f.size;
    std::memset(dta.name, 0, sizeof dta.name);
    std::memcpy(dta.name, f.name.data(), std::min(f.name.size(), sizeof dta.name - 1));
}

// "C:\DIR\*.IMG" -> "C:\DIR\" and "*.IMG" (a trail byte 5Ch is no separator).
std::pair<std::string, std::string> split_last(std::string_view path) {
    size_t cut = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        uint8_t b = static_cast<uint8_t>(path[i]);
        if (is_lead_byte(b)) {
            ++i;
        } else if (b == '\\' || b == '/' || (b == ':' && i == 1)) {
            cut = i + 1;
        }
    }
    return {std::string(path.substr(0, cut)), std::string(path.substr(cut))};
}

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

}  // namespace

struct Dos::State {
    State(DiskBios& b, InterruptVectors& v, Clock& c, Console& o)
        : bios(b), vectors(v), clock(c), console(o) {}

    DiskBios& bios;
    InterruptVectors& vectors;
    Clock& clock;
    Console& console;
    std::array<std::optional<HostDrive>, DRIVE_LETTERS> hosts;
    std::array<Components, DRIVE_LETTERS> current_directories;
    int current_drive = 2;
    std::map<std::string, std::string> environment;
    std::array<std::unique_ptr<OpenFile>, HANDLE_COUNT> handles;

    bool is_diskette(int drive) const { return drive >= 0 && drive < DISKETTE_DRIVES; }
    bool drive_exists(int drive) const {
        return is_diskette(drive) || (drive >= 0 && drive < DRIVE_LETTERS && hosts[drive].has_value());
    }

    DosPath resolve(std::string_view path) const {
        DosPath p = resolve_path(path, current_drive, current_directories);
        if (p.error == 0 && !drive_exists(p.drive)) p.error = DOS_INVALID_DRIVE;
        return p;
    }

    int free_handle() const {
        for (int h = FIRST_HANDLE; h < HANDLE_COUNT; ++h) {
            if (!handles[h]) return h;
        }
        return -1;
    }

    OpenFile* file(int handle) {
        if (handle < FIRST_HANDLE || handle >= HANDLE_COUNT) return nullptr;
        return handles[handle].get();
    }

    // Runs f on the FAT12 volume of a diskette, read afresh: no view of a
    // diskette outlives one DOS call.
    template <class F>
    auto with_volume(int drive, F f) -> decltype(f(std::declval<Fat12Volume&>())) {
        Diskette device(bios, vectors, static_cast<uint8_t>(drive));
        std::optional<Bpb> bpb = device.mount();
        if (!bpb) {
            decltype(f(std::declval<Fat12Volume&>())) r{};
            r.error = DOS_GENERAL_FAILURE;
            return r;
        }
        Fat12Volume volume(device, *bpb);
        return f(volume);
    }

    // First cluster of a diskette directory (0 for the root).
    static DosResult<uint16_t> fat_directory(Fat12Volume& volume, const Components& components,
                                             Components* canonical) {
        uint16_t cluster = 0;
        if (canonical) canonical->clear();
        std::vector<FatEntry> entries;
        for (const std::string& part : components) {
            std::optional<DirectoryName> form = truncate_to_directory_name(part);
            if (!form) return failure<uint16_t>(DOS_PATH_NOT_FOUND);
            if (!volume.list(cluster, entries)) return failure<uint16_t>(DOS_GENERAL_FAILURE);
            auto it = std::find_if(entries.begin(), entries.end(), [&](const FatEntry& e) {
                return e.name == *form && (e.attributes & ATTR_DIRECTORY) && !(e.attributes & ATTR_VOLUME);
            });
            if (it == entries.end()) return failure<uint16_t>(DOS_PATH_NOT_FOUND);
            cluster = it->first_cluster;
            if (canonical) canonical->push_back(from_directory_name(it->name));
        }
        return success(cluster);
    }

    // The file entry of a path on a diskette.
    static DosResult<FatEntry> fat_lookup(Fat12Volume& volume, const Components& components) {
        Components parent(components.begin(), components.end() - 1);
        DosResult<uint16_t> dir = fat_directory(volume, parent, nullptr);
        if (!dir.ok()) return failure<FatEntry>(dir.error);
        std::optional<DirectoryName> form = truncate_to_directory_name(components.back());
        if (!form) return failure<FatEntry>(DOS_FILE_NOT_FOUND);
        std::vector<FatEntry> entries;
        if (!volume.list(dir.value, entries)) return failure<FatEntry>(DOS_GENERAL_FAILURE);
        for (const FatEntry& e : entries) {
            if (e.name == *form && !(e.attributes & ATTR_VOLUME)) return success(e);
        }
        return failure<FatEntry>(DOS_FILE_NOT_FOUND);
    }

    DosResult<bool> next_match(Search& s, FindData& dta) {
        if (!s.diskette) {
            while (s.next < s.entries.size()) {
                const Found& f = s.entries[s.next++];
                if (matches(s.pattern, f.form) && attributes_match(f.attributes, s.attributes)) {
                    fill_dta(dta, f);
                    return success(true);
                }
            }
            return failure<bool>(DOS_NO_MORE_FILES);
        }
        return with_volume(s.drive, [&](Fat12Volume& volume) -> DosResult<bool> {
            DosResult<uint16_t> dir = fat_directory(volume, s.directory, nullptr);
            if (!dir.ok()) return failure<bool>(DOS_NO_MORE_FILES);
            std::vector<FatEntry> entries;
            if (!volume.list(dir.value, entries)) return failure<bool>(DOS_GENERAL_FAILURE);
            for (const FatEntry& e : entries) {
                if (e.slot < s.next_slot) continue;
                if (matches(s.pattern, e.name) && attributes_match(e.attributes, s.attributes)) {
                    s.next_slot = e.slot + 1;
                    fill_dta(dta, from_fat(e));
                    return success(true);
                }
            }
            s.next_slot = UINT32_MAX;
            return failure<bool>(DOS_NO_MORE_FILES);
        });
    }

    DosResult<int> create_label(const DosPath& path) {
        if (path.components.size() != 1) return failure<int>(DOS_PATH_NOT_FOUND);
        const std::string& text = path.components[0];
        // With a dot the label is a name and extension; without one it
        // takes up to 11 bytes as they stand.
        DirectoryName label;
        label.fill(' ');
        bool has_dot = text.find('.') != std::string::npos;
        if (has_dot) {
            std::optional<DirectoryName> form = truncate_to_directory_name(text);
            if (!form) return failure<int>(DOS_PATH_NOT_FOUND);
            label = *form;
        } else {
            size_t n = 0;
            for (size_t i = 0; i < text.size();) {
                uint8_t b = static_cast<uint8_t>(text[i]);
                size_t len = is_lead_byte(b) && i + 1 < text.size() ? 2 : 1;
                if (len == 1 && b != ' ' && !is_name_byte(b)) return failure<int>(DOS_PATH_NOT_FOUND);
                if (n + len > label.size()) break;
                for (size_t k = 0; k < len; ++k) label[n++] = text[i + k];
                i += len;
            }
            if (n == 0) return failure<int>(DOS_PATH_NOT_FOUND);
        }
        if (static_cast<uint8_t>(label[0]) == 0xE5) label[0] = 0x05;
        int handle = free_handle();
        if (handle < 0) return failure<int>(DOS_TOO_MANY_FILES);
        PackedTime now = pack_time(clock.local_time());
        DosResult<int> written = with_volume(path.drive, [&](Fat12Volume& volume) -> DosResult<int> {
            FatEntry slot;
            bool found = false;
            if (!volume.label_slot(slot, found)) return failure<int>(DOS_GENERAL_FAILURE);
            if (!found) return failure<int>(DOS_ACCESS_DENIED);
            uint8_t raw[32] = {};
            std::memcpy(raw, label.data(), 11);
            raw[11] = ATTR_VOLUME;
            raw[22] = static_cast<uint8_t>(now.time);
            raw[23] = static_cast<uint8_t>(now.time >> 8);
            raw[24] = static_cast<uint8_t>(now.date);
            raw[25] = static_cast<uint8_t>(now.date >> 8);
            if (volume.write_entry(slot, raw) == SectorStatus::FAILED) return failure<int>(DOS_ACCESS_DENIED);
            return success(0);
        });
        if (!written.ok()) return written;
        auto file = std::make_unique<OpenFile>();
        file->kind = FileKind::LABEL;
        file->drive = static_cast<uint8_t>(path.drive);
        handles[handle] = std::move(file);
        return success(handle);
    }

    DosResult<int> create_host(const DosPath& path, uint8_t attributes) {
        if (attributes & (ATTR_VOLUME | ATTR_DIRECTORY)) return failure<int>(DOS_ACCESS_DENIED);
        if (path.components.empty()) return failure<int>(DOS_ACCESS_DENIED);
        const HostDrive& host = *hosts[path.drive];
        Components parent(path.components.begin(), path.components.end() - 1);
        std::optional<fs::path> dir = host.directory(parent);
        if (!dir) return failure<int>(DOS_PATH_NOT_FOUND);
        int handle = free_handle();
        if (handle < 0) return failure<int>(DOS_TOO_MANY_FILES);
        fs::path target;
        if (std::optional<HostEntry> entry = host.lookup(*dir, path.components.back())) {
            if (entry->attributes & (ATTR_DIRECTORY | ATTR_READ_ONLY)) return failure<int>(DOS_ACCESS_DENIED);
            target = entry->path;
        } else {
            std::optional<DirectoryName> form = truncate_to_directory_name(path.components.back());
            if (!form) return failure<int>(DOS_PATH_NOT_FOUND);
            target = *dir / fs::path(cp932_to_utf8(from_directory_name(*form)));
            // Something there that the listing does not show (a link that
            // leaves the drive, a device) is not written through.
            std::error_code ec;
            if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) {
                return failure<int>(DOS_ACCESS_DENIED);
            }
        }
        std::unique_ptr<std::FILE, FileCloser> f(std::fopen(target.c_str(), "w+b"));
        if (!f) return failure<int>(DOS_ACCESS_DENIED);
        auto file = std::make_unique<OpenFile>();
        file->kind = FileKind::HOST;
        file->mode = OpenMode::READ_WRITE;
        file->file = std::move(f);
        file->path = target;
        handles[handle] = std::move(file);
        return success(handle);
    }
};

Dos::Dos(DiskBios& disk_bios, InterruptVectors& vectors, Clock& clock, Console& console)
    : state_(std::make_unique<State>(disk_bios, vectors, clock, console)) {}

Dos::~Dos() = default;

void Dos::mount(DriveMapping mapping) {
    char letter = mapping.letter;
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'C' || letter > 'Z') return;  // A: and B: are the diskettes
    int drive = letter - 'A';
    state_->hosts[drive].emplace(mapping.host_directory);
    state_->current_directories[drive].clear();
}

void Dos::set_environment(std::map<std::string, std::string> environment) {
    state_->environment = std::move(environment);
}

DosResult<int> Dos::create(std::string_view path, uint8_t attributes) {
    DosPath p = state_->resolve(path);
    if (p.error) return failure<int>(p.error == DOS_INVALID_DRIVE ? p.error : DOS_PATH_NOT_FOUND);
    if (state_->is_diskette(p.drive)) {
        // Only volume labels are written on diskettes.
        if (attributes & ATTR_VOLUME) return state_->create_label(p);
        return failure<int>(DOS_ACCESS_DENIED);
    }
    return state_->create_host(p, attributes);
}

DosResult<int> Dos::open(std::string_view path, OpenMode mode) {
    DosPath p = state_->resolve(path);
    if (p.error) return failure<int>(p.error);
    if (p.components.empty()) return failure<int>(DOS_ACCESS_DENIED);
    int handle = state_->free_handle();
    if (handle < 0) return failure<int>(DOS_TOO_MANY_FILES);
    auto file = std::make_unique<OpenFile>();
    file->mode = mode;
    if (state_->is_diskette(p.drive)) {
        if (mode != OpenMode::READ) return failure<int>(DOS_ACCESS_DENIED);
        DosResult<FatEntry> entry = state_->with_volume(p.drive, [&](Fat12Volume& volume) {
            return State::fat_lookup(volume, p.components);
        });
        if (!entry.ok()) return failure<int>(entry.error);
        if (entry.value.attributes & ATTR_DIRECTORY) return failure<int>(DOS_ACCESS_DENIED);
        file->kind = FileKind::DISKETTE;
        file->drive = static_cast<uint8_t>(p.drive);
        file->first_cluster = entry.value.first_cluster;
        file->size = entry.value.size;
    } else {
        const HostDrive& host = *state_->hosts[p.drive];
        Components parent(p.components.begin(), p.components.end() - 1);
        std::optional<fs::path> dir = host.directory(parent);
        if (!dir) return failure<int>(DOS_PATH_NOT_FOUND);
        std::optional<HostEntry> entry = host.lookup(*dir, p.components.back());
        if (!entry) return failure<int>(DOS_FILE_NOT_FOUND);
        if (entry->attributes & ATTR_DIRECTORY) return failure<int>(DOS_ACCESS_DENIED);
        if (mode != OpenMode::READ && (entry->attributes & ATTR_READ_ONLY)) return failure<int>(DOS_ACCESS_DENIED);
        file->file.reset(std::fopen(entry->path.c_str(), mode == OpenMode::READ ? "rb" : "r+b"));
        if (!file->file) return failure<int>(DOS_ACCESS_DENIED);
        file->kind = FileKind::HOST;
        file->path = entry->path;
    }
    state_->handles[handle] = std::move(file);
    return success(handle);
}

DosResult<bool> Dos::close(int handle) {
    if (!state_->file(handle)) return failure<bool>(DOS_INVALID_HANDLE);
    state_->handles[handle].reset();
    return success(true);
}

DosResult<size_t> Dos::read(int handle, uint8_t* buffer, size_t count) {
    OpenFile* f = state_->file(handle);
    if (!f) return failure<size_t>(DOS_INVALID_HANDLE);
    if (f->mode == OpenMode::WRITE) return failure<size_t>(DOS_ACCESS_DENIED);
    if (count == 0) return success<size_t>(0);
    switch (f->kind) {
    case FileKind::LABEL: return success<size_t>(0);
    case FileKind::DISKETTE: {
        DosResult<size_t> r = state_->with_volume(f->drive, [&](Fat12Volume& volume) -> DosResult<size_t> {
            size_t done = 0;
            if (!volume.read(f->first_cluster, f->size, f->position, buffer, count, done)) {
                return failure<size_t>(DOS_GENERAL_FAILURE);
            }
            return success(done);
        });
        if (r.ok()) f->position += static_cast<uint32_t>(r.value);
        return r;
    }
    case FileKind::HOST:
        if (f->last_was_write) std::fseek(f->file.get(), 0, SEEK_CUR);
        f->last_was_write = false;
        return success(std::fread(buffer, 1, count, f->file.get()));
    }
    return failure<size_t>(DOS_INVALID_HANDLE);
}

DosResult<size_t> Dos::write(int handle, const uint8_t* buffer, size_t count) {
    OpenFile* f = state_->file(handle);
    if (!f) return failure<size_t>(DOS_INVALID_HANDLE);
    if (f->kind != FileKind::HOST || f->mode == OpenMode::READ) return failure<size_t>(DOS_ACCESS_DENIED);
    std::FILE* file = f->file.get();
    if (!f->last_was_write) std::fseek(file, 0, SEEK_CUR);
    f->last_was_write = true;
    if (count == 0) {
        // A write of nothing sets the file's end at the position, as on DOS.
        std::fflush(file);
        long pos = std::ftell(file);
        std::error_code ec;
        if (pos < 0) return failure<size_t>(DOS_ACCESS_DENIED);
        fs::resize_file(f->path, static_cast<uintmax_t>(pos), ec);
        if (ec) return failure<size_t>(DOS_ACCESS_DENIED);
        return success<size_t>(0);
    }
    size_t done = std::fwrite(buffer, 1, count, file);
    if (done == 0) return failure<size_t>(DOS_ACCESS_DENIED);
    return success(done);
}

DosResult<uint32_t> Dos::seek(int handle, int32_t offset, SeekOrigin origin) {
    OpenFile* f = state_->file(handle);
    if (!f) return failure<uint32_t>(DOS_INVALID_HANDLE);
    int64_t base = 0;
    if (f->kind == FileKind::HOST) {
        std::FILE* file = f->file.get();
        if (origin == SeekOrigin::CURRENT) {
            base = std::ftell(file);
        } else if (origin == SeekOrigin::END) {
            if (std::fseek(file, 0, SEEK_END) != 0) return failure<uint32_t>(DOS_INVALID_FUNCTION);
            base = std::ftell(file);
        }
        int64_t target = base + offset;
        if (base < 0 || target < 0 || target > UINT32_MAX) return failure<uint32_t>(DOS_INVALID_FUNCTION);
        if (std::fseek(file, static_cast<long>(target), SEEK_SET) != 0) return failure<uint32_t>(DOS_INVALID_FUNCTION);
        return success(static_cast<uint32_t>(target));
    }
    if (origin == SeekOrigin::CURRENT) base = f->position;
    else if (origin == SeekOrigin::END) base = f->size;
    int64_t target = base + offset;
    if (target < 0 || target > UINT32_MAX) return failure<uint32_t>(DOS_INVALID_FUNCTION);
    f->position = static_cast<uint32_t>(target);
    return success(f->position);
}

DosResult<bool> Dos::remove(std::string_view path) {
    DosPath p = state_->resolve(path);
    if (p.error) return failure<bool>(p.error);
    if (state_->is_diskette(p.drive)) return failure<bool>(DOS_ACCESS_DENIED);
    if (p.components.empty()) return failure<bool>(DOS_ACCESS_DENIED);
    const HostDrive& host = *state_->hosts[p.drive];
    Components parent(p.components.begin(), p.components.end() - 1);
    std::optional<fs::path> dir = host.directory(parent);
    if (!dir) return failure<bool>(DOS_PATH_NOT_FOUND);
    std::optional<HostEntry> entry = host.lookup(*dir, p.components.back());
    if (!entry) return failure<bool>(DOS_FILE_NOT_FOUND);
    if (entry->attributes & (ATTR_DIRECTORY | ATTR_READ_ONLY)) return failure<bool>(DOS_ACCESS_DENIED);
    std::error_code ec;
    if (!fs::remove(entry->path, ec)) return failure<bool>(DOS_ACCESS_DENIED);
    return success(true);
}

DosResult<bool> Dos::find_first(std::string_view mask, uint8_t attributes, FindData& dta) {
    dta.search.reset();
    auto [directory, name] = split_last(mask);
    if (name.empty()) return failure<bool>(DOS_FILE_NOT_FOUND);
    DosPath p = state_->resolve(directory);
    if (p.error) return failure<bool>(p.error == DOS_INVALID_DRIVE ? p.error : DOS_PATH_NOT_FOUND);
    auto search = std::make_shared<Search>();
    search->pattern = mask_pattern(name);
    search->attributes = attributes;
    search->drive = static_cast<uint8_t>(p.drive);
    if (state_->is_diskette(p.drive)) {
        search->diskette = true;
        DosResult<uint16_t> dir = state_->with_volume(p.drive, [&](Fat12Volume& volume) {
            return State::fat_directory(volume, p.components, &search->directory);
        });
        if (!dir.ok()) return failure<bool>(dir.error);
    } else {
        const HostDrive& host = *state_->hosts[p.drive];
        std::optional<fs::path> dir = host.directory(p.components);
        if (!dir) return failure<bool>(DOS_PATH_NOT_FOUND);
        if (!p.components.empty()) {
            search->entries.push_back(from_host(host.describe_directory(*dir, ".")));
            search->entries.push_back(from_host(host.describe_directory(dir->parent_path(), "..")));
        }
        for (const HostEntry& e : host.list(*dir)) search->entries.push_back(from_host(e));
    }
    DosResult<bool> r = state_->next_match(*search, dta);
    if (!r.ok()) return failure<bool>(r.error == DOS_NO_MORE_FILES ? DOS_FILE_NOT_FOUND : r.error);
    dta.search = std::move(search);
    return r;
}

DosResult<bool> Dos::find_next(FindData& dta) {
    auto search = std::static_pointer_cast<Search>(dta.search);
    if (!search) return failure<bool>(DOS_NO_MORE_FILES);
    return state_->next_match(*search, dta);
}

DosResult<bool> Dos::change_directory(std::string_view path) {
    if (path.empty()) return failure<bool>(DOS_PATH_NOT_FOUND);
    DosPath p = state_->resolve(path);
    if (p.error) return failure<bool>(p.error == DOS_INVALID_DRIVE ? p.error : DOS_PATH_NOT_FOUND);
    Components canonical;
    if (state_->is_diskette(p.drive)) {
        DosResult<uint16_t> dir = state_->with_volume(p.drive, [&](Fat12Volume& volume) {
            return State::fat_directory(volume, p.components, &canonical);
        });
        if (!dir.ok()) return failure<bool>(dir.error);
    } else if (!state_->hosts[p.drive]->directory(p.components, &canonical)) {
        return failure<bool>(DOS_PATH_NOT_FOUND);
    }
    if (join_components(canonical).size() > MAX_DIRECTORY_LENGTH) return failure<bool>(DOS_PATH_NOT_FOUND);
    state_->current_directories[p.drive] = std::move(canonical);
    return success(true);
}

DosResult<std::string> Dos::current_directory(int drive) {
    int d = drive == 0 ? state_->current_drive : drive - 1;
    if (!state_->drive_exists(d)) return failure<std::string>(DOS_INVALID_DRIVE);
    return success(join_components(state_->current_directories[d]));
}

int Dos::current_drive() { return state_->current_drive; }

int Dos::select_drive(int drive) {
    if (state_->drive_exists(drive)) state_->current_drive = drive;
    return DRIVE_LETTERS;
}

void Dos::disk_reset() {
    // Diskettes are read afresh at every call; only host buffers remain.
    for (auto& f : state_->handles) {
        if (f && f->file) std::fflush(f->file.get());
    }
}

uint16_t Dos::absolute_read(int drive, uint32_t first_sector, uint16_t count, uint8_t* buffer, size_t size) {
    constexpr uint16_t NO_DRIVE = (DISK_BAD_COMMAND << 8) | 0x01;
    constexpr uint16_t NOT_FOUND = (DISK_SECTOR_NOT_FOUND << 8) | CRITICAL_SECTOR_NOT_FOUND;
    constexpr uint16_t TOO_SMALL = (DISK_DMA_OVERRUN << 8) | CRITICAL_GENERAL;
    if (!state_->drive_exists(drive)) return NO_DRIVE;
    if (count == 0) return 0;
    if (!state_->is_diskette(drive)) {
        if (first_sector != 0 || count != 1) return NOT_FOUND;
        if (size < BOOT_SECTOR_SIZE) return TOO_SMALL;
        auto boot = host_boot_sector();
        std::memcpy(buffer, boot.data(), boot.size());
        return 0;
    }
    Diskette device(state_->bios, state_->vectors, static_cast<uint8_t>(drive));
    uint8_t status = device.mount_for_absolute();
    if (status) return static_cast<uint16_t>((status << 8) | critical_code(status));
    size_t bps = device.bytes_per_sector();
    if (static_cast<size_t>(count) * bps > size) return TOO_SMALL;
    for (uint16_t i = 0; i < count; ++i) {
        status = device.transfer(false, first_sector + i, buffer + i * bps);
        if (status) return static_cast<uint16_t>((status << 8) | critical_code(status));
    }
    return 0;
}

uint16_t Dos::absolute_write(int drive, uint32_t first_sector, uint16_t count, const uint8_t* buffer, size_t size) {
    constexpr uint16_t NO_DRIVE = (DISK_BAD_COMMAND << 8) | 0x01;
    constexpr uint16_t PROTECTED = (DISK_WRITE_PROTECTED << 8) | CRITICAL_WRITE_PROTECTED;
    constexpr uint16_t TOO_SMALL = (DISK_DMA_OVERRUN << 8) | CRITICAL_GENERAL;
    if (!state_->drive_exists(drive)) return NO_DRIVE;
    if (count == 0) return 0;
    if (!state_->is_diskette(drive)) return PROTECTED;  // host drives are never written sector-wise
    Diskette device(state_->bios, state_->vectors, static_cast<uint8_t>(drive));
    uint8_t status = device.mount_for_absolute();
    if (status) return static_cast<uint16_t>((status << 8) | critical_code(status));
    size_t bps = device.bytes_per_sector();
    if (static_cast<size_t>(count) * bps > size) return TOO_SMALL;
    std::vector<uint8_t> sector(bps);
    for (uint16_t i = 0; i < count; ++i) {
        std::memcpy(sector.data(), buffer + i * bps, bps);
        status = device.transfer(true, first_sector + i, sector.data());
        if (status) return static_cast<uint16_t>((status << 8) | critical_code(status));
    }
    return 0;
}

DateTime Dos::date_and_time() { return state_->clock.local_time(); }

std::optional<std::string> Dos::environment(std::string_view name) const {
    auto it = state_->environment.find(std::string(name));
    if (it == state_->environment.end()) it = state_->environment.find(upper_case(name));
    if (it == state_->environment.end()) return std::nullopt;
    return it->second;
}

void Dos::console_output(uint8_t byte) { state_->console.put_byte(byte); }

int Dos::raise_critical_error(uint8_t code, uint8_t drive, bool disk_device) {
    return call_critical_handler(state_->vectors, code, critical_ax(drive, false, DiskArea::DATA, disk_device));
}

}  // namespace platform
