#include "platform/dos/diskette_drive.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/disk_bios.h"
#include "platform/dos/critical_error.h"
#include "platform/dos/diskette.h"
#include "platform/dos/dos_time.h"
#include "platform/dos/fat12.h"

namespace platform::dos {

namespace {

using OpenedFile = std::unique_ptr<DosFile>;

// Runs f on the FAT12 volume of the diskette, read afresh.
template <class F>
auto with_volume(DiskBios& bios, InterruptVectors& vectors, uint8_t drive, F f)
    -> decltype(f(std::declval<Fat12Volume&>())) {
    Diskette device(bios, vectors, drive);
    std::optional<Bpb> bpb = device.mount();
    if (!bpb) {
        decltype(f(std::declval<Fat12Volume&>())) r{};
        r.error = DOS_GENERAL_FAILURE;
        return r;
    }
    Fat12Volume volume(device, *bpb);
    return f(volume);
}

// First cluster of a directory (0 for the root).
DosResult<uint16_t> fat_directory(Fat12Volume& volume, const Components& components, Components* canonical) {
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

// The file entry of a path.
DosResult<FatEntry> fat_lookup(Fat12Volume& volume, const Components& components) {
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

// Position and size are kept here; the data is read through the FAT at
// every call.
class DisketteFile : public DosFile {
public:
    DisketteFile(DiskBios& bios, InterruptVectors& vectors, uint8_t drive, uint16_t first_cluster,
                 uint32_t size)
        : bios_(bios), vectors_(vectors), drive_(drive), first_cluster_(first_cluster), size_(size) {}

    DosResult<size_t> read(uint8_t* buffer, size_t count) override {
        auto read_from = [&](Fat12Volume& volume) -> DosResult<size_t> {
            size_t done = 0;
            if (!volume.read(first_cluster_, size_, position_, buffer, count, done)) {
                return failure<size_t>(DOS_GENERAL_FAILURE);
            }
            return success(done);
        };
        DosResult<size_t> r = with_volume(bios_, vectors_, drive_, read_from);
        if (r.ok()) position_ += static_cast<uint32_t>(r.value);
        return r;
    }

    DosResult<size_t> write(const uint8_t*, size_t) override { return failure<size_t>(DOS_ACCESS_DENIED); }

    DosResult<uint32_t> seek(int32_t offset, SeekOrigin origin) override {
        int64_t base = 0;
        if (origin == SeekOrigin::CURRENT) base = position_;
        else if (origin == SeekOrigin::END) base = size_;
        int64_t target = base + offset;
        if (target < 0 || target > UINT32_MAX) return failure<uint32_t>(DOS_INVALID_FUNCTION);
        position_ = static_cast<uint32_t>(target);
        return success(position_);
    }

private:
    DiskBios& bios_;
    InterruptVectors& vectors_;
    uint8_t drive_;
    uint16_t first_cluster_;
    uint32_t size_;
    uint32_t position_ = 0;
};

// The handle of a created volume label: an empty file that reads
// without going to the diskette.
class LabelFile : public DisketteFile {
public:
    LabelFile(DiskBios& bios, InterruptVectors& vectors, uint8_t drive)
        : DisketteFile(bios, vectors, drive, 0, 0) {}
    DosResult<size_t> read(uint8_t*, size_t) override { return success<size_t>(0); }
};

// The directory and the slot to go on from; the entries are read afresh
// at every step.
class DisketteSearch : public DosSearch {
public:
    DisketteSearch(DiskBios& bios, InterruptVectors& vectors, uint8_t drive, Components directory,
                   const DirectoryName& pattern, uint8_t attributes)
        : bios_(bios),
          vectors_(vectors),
          drive_(drive),
          directory_(std::move(directory)),
          pattern_(pattern),
          attributes_(attributes) {}

    DosResult<FoundEntry> next() override {
        return with_volume(bios_, vectors_, drive_, [&](Fat12Volume& volume) -> DosResult<FoundEntry> {
            DosResult<uint16_t> dir = fat_directory(volume, directory_, nullptr);
            if (!dir.ok()) return failure<FoundEntry>(DOS_NO_MORE_FILES);
            std::vector<FatEntry> entries;
            if (!volume.list(dir.value, entries)) return failure<FoundEntry>(DOS_GENERAL_FAILURE);
            for (const FatEntry& e : entries) {
                if (e.slot < next_slot_) continue;
                if (matches(pattern_, e.name) && attributes_match(e.attributes, attributes_)) {
                    next_slot_ = e.slot + 1;
                    FoundEntry found{from_directory_name(e.name), e.attributes, e.time, e.date, e.size};
                    return success(std::move(found));
                }
            }
            next_slot_ = UINT32_MAX;
            return failure<FoundEntry>(DOS_NO_MORE_FILES);
        });
    }

private:
    DiskBios& bios_;
    InterruptVectors& vectors_;
    uint8_t drive_;
    Components directory_;
    DirectoryName pattern_;
    uint8_t attributes_;
    uint32_t next_slot_ = 0;
};

}  // namespace

DisketteDrive::DisketteDrive(DiskBios& bios, InterruptVectors& vectors, Clock& clock, uint8_t drive)
    : bios_(bios), vectors_(vectors), clock_(clock), drive_(drive) {}

DosResult<std::unique_ptr<DosFile>> DisketteDrive::create(const Components& path, uint8_t attributes,
                                                          bool handle_free, FileLife) {
    if (attributes & ATTR_VOLUME) return create_label(path, handle_free);
    return failure<OpenedFile>(DOS_ACCESS_DENIED);
}

DosResult<std::unique_ptr<DosFile>> DisketteDrive::create_label(const Components& path, bool handle_free) {
    if (path.size() != 1) return failure<OpenedFile>(DOS_PATH_NOT_FOUND);
    const std::string& text = path[0];
    // With a dot the label is a name and extension; without one it
    // takes up to 11 bytes as they stand.
    DirectoryName label;
    label.fill(' ');
    bool has_dot = text.find('.') != std::string::npos;
    if (has_dot) {
        std::optional<DirectoryName> form = truncate_to_directory_name(text);
        if (!form) return failure<OpenedFile>(DOS_PATH_NOT_FOUND);
        label = *form;
    } else {
        size_t n = 0;
        for (size_t i = 0; i < text.size();) {
            uint8_t b = static_cast<uint8_t>(text[i]);
            size_t len = is_lead_byte(b) && i + 1 < text.size() ? 2 : 1;
            if (len == 1 && b != ' ' && !is_name_byte(b)) return failure<OpenedFile>(DOS_PATH_NOT_FOUND);
            if (n + len > label.size()) break;
            for (size_t k = 0; k < len; ++k) label[n++] = text[i + k];
            i += len;
        }
        if (n == 0) return failure<OpenedFile>(DOS_PATH_NOT_FOUND);
    }
    if (static_cast<uint8_t>(label[0]) == 0xE5) label[0] = 0x05;
    if (!handle_free) return failure<OpenedFile>(DOS_TOO_MANY_FILES);
    PackedTime now = pack_time(clock_.local_time());
    DosResult<int> written = with_volume(bios_, vectors_, drive_, [&](Fat12Volume& volume) -> DosResult<int> {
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
    if (!written.ok()) return failure<OpenedFile>(written.error);
    return success<OpenedFile>(std::make_unique<LabelFile>(bios_, vectors_, drive_));
}

DosResult<std::unique_ptr<DosFile>> DisketteDrive::open(const Components& path, OpenMode mode) {
    if (mode != OpenMode::READ) return failure<OpenedFile>(DOS_ACCESS_DENIED);
    DosResult<FatEntry> entry = with_volume(bios_, vectors_, drive_, [&](Fat12Volume& volume) {
        return fat_lookup(volume, path);
    });
    if (!entry.ok()) return failure<OpenedFile>(entry.error);
    if (entry.value.attributes & ATTR_DIRECTORY) return failure<OpenedFile>(DOS_ACCESS_DENIED);
    return success<OpenedFile>(
        std::make_unique<DisketteFile>(bios_, vectors_, drive_, entry.value.first_cluster, entry.value.size));
}

DosResult<bool> DisketteDrive::remove(const Components&) { return failure<bool>(DOS_ACCESS_DENIED); }

DosResult<bool> DisketteDrive::replace_file(const Components&, const Components&) {
    return failure<bool>(DOS_ACCESS_DENIED);
}

DosResult<std::unique_ptr<DosSearch>> DisketteDrive::find(const Components& directory,
                                                          const DirectoryName& pattern, uint8_t attributes) {
    DosResult<Components> found = this->directory(directory);
    if (!found.ok()) return failure<std::unique_ptr<DosSearch>>(found.error);
    auto search = std::make_unique<DisketteSearch>(bios_, vectors_, drive_, std::move(found.value), pattern,
                                                   attributes);
    return success<std::unique_ptr<DosSearch>>(std::move(search));
}

DosResult<Components> DisketteDrive::directory(const Components& path) {
    Components canonical;
    DosResult<uint16_t> dir = with_volume(bios_, vectors_, drive_, [&](Fat12Volume& volume) {
        return fat_directory(volume, path, &canonical);
    });
    if (!dir.ok()) return failure<Components>(dir.error);
    return success(std::move(canonical));
}

uint16_t DisketteDrive::absolute_read(uint32_t first_sector, uint16_t count, uint8_t* buffer, size_t size) {
    constexpr uint16_t TOO_SMALL = (DISK_DMA_OVERRUN << 8) | CRITICAL_GENERAL;
    Diskette device(bios_, vectors_, drive_);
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

uint16_t DisketteDrive::absolute_write(uint32_t first_sector, uint16_t count, const uint8_t* buffer,
                                       size_t size) {
    constexpr uint16_t TOO_SMALL = (DISK_DMA_OVERRUN << 8) | CRITICAL_GENERAL;
    Diskette device(bios_, vectors_, drive_);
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

}  // namespace platform::dos
