// D88 containers: loading checks every field it relies on, saving writes
// what loading reads back the same.
//
// Disk header (little-endian):
//   00h 17  disk name, NUL-terminated   1Ah 1   write protect (00h, 10h)
//   11h 9   reserved                    1Bh 1   media (00h 2D ... 20h 2HD)
//   1Ch 4   disk size, header included  20h 4n  track offsets, 0 = none
//                                               (n = 164, or 160 in older files)
// Each sector, from its track's offset (little-endian):
//   00h 1 C   01h 1 H   02h 1 R   03h 1 N
//   04h 2 sectors in this track   06h 1 density (40h = FM)
//   07h 1 deleted (10h)           08h 1 status (00h, 10h, A0h, B0h, E0h, F0h)
//   09h 5 reserved                0Eh 2 data size, then the data
#include "platform/floppy/d88_image.h"

#include <algorithm>

#include "platform/byte_order.h"

namespace platform::floppy {

namespace {

// Offsets from the start of a disk header. The first disk starts at byte 0, so its fields are
// indexed with these directly; for a disk behind it they are added to its start.
constexpr size_t DISK_NAME = 0x00;
constexpr size_t DISK_NAME_SIZE = 17;
constexpr size_t WRITE_PROTECT = 0x1A;
constexpr size_t MEDIA = 0x1B;
constexpr size_t DISK_SIZE = 0x1C;
constexpr size_t TRACK_TABLE = 0x20;
constexpr size_t OLD_TABLE_ENTRIES = 160;
constexpr size_t TABLE_ENTRIES = 164;

// Offsets from the start of a sector header, added to the running position in the track.
constexpr size_t SECTOR_C = 0x00;
constexpr size_t SECTOR_H = 0x01;
constexpr size_t SECTOR_R = 0x02;
constexpr size_t SECTOR_N = 0x03;
constexpr size_t SECTOR_COUNT = 0x04;
constexpr size_t SECTOR_DENSITY = 0x06;
constexpr size_t SECTOR_DELETED = 0x07;
constexpr size_t SECTOR_STATUS = 0x08;
constexpr size_t SECTOR_DATA_SIZE = 0x0E;
constexpr size_t SECTOR_HEADER_SIZE = 0x10;

constexpr uint8_t PROTECTED = 0x10;
constexpr uint8_t DENSITY_FM = 0x40;
constexpr uint8_t DELETED_MARK = 0x10;

// Ties the table sizes to the public header sizes: 32 + 4 x 164 = 688 and 32 + 4 x 160 = 672.
static_assert(TRACK_TABLE + 4 * TABLE_ENTRIES == D88_HEADER_SIZE);
static_assert(TRACK_TABLE + 4 * OLD_TABLE_ENTRIES == D88_OLD_HEADER_SIZE);
// What a format call or an IMD track can hold.
constexpr size_t MAX_SECTORS_PER_TRACK = 255;
// This is 128 << 7, the length that goes with 7, the highest size code accepted.
constexpr size_t MAX_SECTOR_DATA = 16384;
// Two heads on each of 82 cylinders fill the 164 entries of the larger table.
constexpr int MAX_D88_CYLINDERS = 82;

constexpr uint8_t MEDIA_2D = 0x00;
constexpr uint8_t MEDIA_2DD = 0x10;
constexpr uint8_t MEDIA_2HD = 0x20;
constexpr uint8_t MEDIA_1D = 0x30;
constexpr uint8_t MEDIA_1DD = 0x40;

constexpr uint8_t STATUS_NORMAL = 0x00;
constexpr uint8_t STATUS_DELETED = 0x10;
constexpr uint8_t STATUS_ID_CRC = 0xA0;
constexpr uint8_t STATUS_DATA_CRC = 0xB0;
constexpr uint8_t STATUS_NO_ADDRESS_MARK = 0xE0;
constexpr uint8_t STATUS_NO_DATA_MARK = 0xF0;

// Offset of track index's entry in the track table.
constexpr size_t table_entry(size_t index) { return TRACK_TABLE + 4 * index; }

// Adds marks to the sector and clears none, so a normal or error status leaves a deleted flag set
// earlier in place. False means a status outside the known six, which makes load_d88 refuse the
// file.
bool status_to_marks(uint8_t status, Sector& sector) {
    switch (status) {
    case STATUS_NORMAL: return true;
    case STATUS_DELETED: sector.deleted = true; return true;
    case STATUS_ID_CRC: sector.error = SectorError::ID_CRC; return true;
    case STATUS_DATA_CRC: sector.error = SectorError::DATA_CRC; return true;
    case STATUS_NO_ADDRESS_MARK: sector.error = SectorError::NO_ADDRESS_MARK; return true;
    case STATUS_NO_DATA_MARK: sector.error = SectorError::NO_DATA_MARK; return true;
    default: return false;
    }
}

// An error wins over the deleted mark, as the status byte holds only one of them. Nothing is lost:
// a deleted sector with a data CRC error gets B0h here, and save_d88 records the deletion in its
// own byte.
uint8_t marks_to_status(const Sector& sector) {
    switch (sector.error) {
    case SectorError::ID_CRC: return STATUS_ID_CRC;
    case SectorError::DATA_CRC: return STATUS_DATA_CRC;
    case SectorError::NO_ADDRESS_MARK: return STATUS_NO_ADDRESS_MARK;
    case SectorError::NO_DATA_MARK: return STATUS_NO_DATA_MARK;
    case SectorError::NONE: break;
    }
    return sector.deleted ? STATUS_DELETED : STATUS_NORMAL;
}

// Builds the digits from the lowest up and pads to two. The loop body runs before the test so that
// zero still yields a digit: 0 gives "00h", 672 gives "2A0h".
std::string hex(unsigned value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    do {
        text.insert(text.begin(), digits[value & 15]);
        value >>= 4;
    } while (value != 0);
    if (text.size() < 2) text.insert(text.begin(), '0');
    return text + "h";
}

// 1261568 -> "1,261,568".
std::string grouped(size_t value) {
    const std::string digits = std::to_string(value);
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever the digits still to come are a multiple of three; with seven
        // digits that is before the second and the fifth.
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

std::string hex_offset(uint32_t value) {
    std::string text = hex(value);
    text.pop_back();  // its "h"
    return "0x" + text;
}

bool known_media(uint8_t media) {
    return media == MEDIA_2D || media == MEDIA_2DD || media == MEDIA_2HD || media == MEDIA_1D ||
           media == MEDIA_1DD;
}

}  // namespace

// The length test covers all the fields read below, the last being the four size bytes that end at
// 20h. An empty name passes, and so do name bytes from 80h up, which lets double-byte text
// through.
bool has_d88_signature(std::span<const uint8_t> bytes) {
    if (bytes.size() < TRACK_TABLE) return false;
    const auto name_field = bytes.begin() + DISK_NAME;
    const auto name_end = std::find(name_field, name_field + DISK_NAME_SIZE, 0);
    if (name_end == name_field + DISK_NAME_SIZE) return false;
    if (std::any_of(name_field, name_end, [](uint8_t b) { return b < 0x20 || b == 0x7F; })) return false;
    const uint8_t protect = bytes[WRITE_PROTECT];
    return (protect == 0x00 || protect == PROTECTED) && known_media(bytes[MEDIA]) &&
           get_le32(&bytes[DISK_SIZE]) >= D88_OLD_HEADER_SIZE;
}

Loaded<D88Header> read_d88_header(std::span<const uint8_t> bytes) {
    using Result = Loaded<D88Header>;
    if (bytes.size() < D88_OLD_HEADER_SIZE) {
        return Result::failure("truncated D88 header (the file has " + std::to_string(bytes.size()) +
                               " bytes, a header " + std::to_string(D88_OLD_HEADER_SIZE) + ")");
    }
    size_t disk_size = get_le32(&bytes[DISK_SIZE]);
    // Once this holds, an offset below disk_size is also inside the file, which the checks below
    // and load_d88's slicing rely on.
    if (disk_size > bytes.size()) {
        return Result::failure("its disk size field says " + grouped(disk_size) + " bytes, the file has " +
                               grouped(bytes.size()));
    }

    // The older header has 160 entries: its first track then starts at 672,
    // and a disk without tracks is only that long.
    uint32_t lowest = 0;
    // Reads just the 160 entries both forms share, since the file is only known to hold 672 bytes
    // at this point. Offsets need not ascend, so the lowest has to be searched for.
    for (size_t i = 0; i < OLD_TABLE_ENTRIES; ++i) {
        uint32_t offset = get_le32(&bytes[table_entry(i)]);
        if (offset != 0 && (lowest == 0 || offset < lowest)) lowest = offset;
    }
    // With tracks present, only a lowest offset of exactly 672 selects the older form. Any other
    // selects 164 entries, and one such as 680 is then refused below for lying inside the 688-byte
    // header.
    bool old_form = lowest == D88_OLD_HEADER_SIZE || (lowest == 0 && disk_size < D88_HEADER_SIZE);
    size_t entries = old_form ? OLD_TABLE_ENTRIES : TABLE_ENTRIES;
    size_t header_size = table_entry(entries);
    // Must come before the next loop: it ensures that entries 160 to 163 of the larger table are
    // there to be read.
    if (disk_size < header_size) {
        return Result::failure("its disk size field says " + grouped(disk_size) + " bytes, less than its " +
                               std::to_string(header_size) + "-byte header");
    }
    for (size_t index = 0; index < entries; ++index) {
        uint32_t offset = get_le32(&bytes[table_entry(index)]);
        if (offset == 0) continue;
        std::string track = "track " + std::to_string(index) + "'s offset " + hex_offset(offset);
        if (offset < header_size) {
            return Result::failure(track + " lies inside the " + std::to_string(header_size) + "-byte header");
        }
        if (offset >= disk_size) {
            return Result::failure(track + " lies past the end of the disk (" + grouped(disk_size) + " bytes)");
        }
    }
    // Hops from disk to disk by each one's own size field. A remainder too short for a header
    // counts as size 0 and is refused. The lower bound on next also keeps the loop moving, and the
    // upper bound makes it end exactly at the end of the file.
    for (size_t at = disk_size; at < bytes.size();) {
        size_t left = bytes.size() - at;
        size_t next = left < D88_OLD_HEADER_SIZE ? 0 : get_le32(&bytes[at + DISK_SIZE]);
        if (next < D88_OLD_HEADER_SIZE || next > left) {
            return Result::failure("the " + grouped(left) + " bytes from offset " + grouped(at) +
                                   " are not a D88 disk");
        }
        at += next;
    }
    return Result::success({entries, disk_size});
}

Loaded<Diskette> load_d88(std::span<const uint8_t> bytes, const std::string& name) {
    auto refuse = [&](const std::string& why) {
        return Loaded<Diskette>::failure(name + ": " + why);
    };
    Loaded<D88Header> header = read_d88_header(bytes);
    if (!header.ok()) return refuse(header.error);
    size_t entries = header.value->table_entries;
    size_t disk_size = header.value->disk_size;
    uint8_t media = bytes[MEDIA];
    // read_d88_header does not look at the media byte, so it is checked here.
    if (!known_media(media)) return refuse("unknown media type " + hex(media));

    // Only 2HD makes a high-density diskette; the other four types load as DD. The exact byte goes
    // into extras so that save_d88 can write it again.
    Diskette diskette(media == MEDIA_2HD ? Density::HD : Density::DD);
    diskette.set_write_protected(bytes[WRITE_PROTECT] != 0);
    // The copy below writes 17 bytes whatever the array's size, so a shorter array would be
    // overrun.
    static_assert(std::tuple_size_v<decltype(diskette.extras.d88_name)> == DISK_NAME_SIZE);
    std::copy_n(bytes.begin() + DISK_NAME, DISK_NAME_SIZE, diskette.extras.d88_name.begin());
    diskette.extras.d88_media = media;
    diskette.extras.d88_table_entries = static_cast<int>(entries);
    diskette.extras.d88_other_disks.assign(bytes.begin() + disk_size, bytes.end());

    // Sector reads are held to the first disk, so a damaged track cannot run on into the disks
    // behind it.
    std::span<const uint8_t> disk = bytes.first(disk_size);
    for (size_t index = 0; index < entries; ++index) {
        uint32_t offset = get_le32(&disk[table_entry(index)]);
        if (offset == 0) continue;
        std::string where = "track " + std::to_string(index);
        Track track;
        track.formatted = true;
        track.rate = diskette.native_rate();
        size_t at = offset;
        size_t count = 0;
        // The sector count is stored in the sector headers themselves, so the first pass runs
        // before count is known and sets it. Count fields in later sectors are not looked at.
        for (size_t i = 0; i == 0 || i < count; ++i) {
            // The header check only proved that the track's first byte lies inside the disk; each
            // sector header needs its 16 bytes checked before it is read.
            if (at + SECTOR_HEADER_SIZE > disk_size) {
                return refuse(where + " is truncated at sector " + std::to_string(i + 1));
            }
            if (i == 0) {
                count = get_le16(&disk[at + SECTOR_COUNT]);
                if (count == 0) break;
                if (count > MAX_SECTORS_PER_TRACK) {
                    return refuse(where + " claims " + std::to_string(count) + " sectors");
                }
            }
            Sector sector;
            sector.c = disk[at + SECTOR_C];
            sector.h = disk[at + SECTOR_H];
            sector.r = disk[at + SECTOR_R];
            sector.n = disk[at + SECTOR_N];
            if (sector.n > 7) {
                return refuse(where + " has a sector with size code " + std::to_string(sector.n));
            }
            sector.fm = (disk[at + SECTOR_DENSITY] & DENSITY_FM) != 0;
            sector.deleted = disk[at + SECTOR_DELETED] != 0;
            // Comes after the deleted byte is read, because that assignment would overwrite a mark
            // set from the status.
            if (!status_to_marks(disk[at + SECTOR_STATUS], sector)) {
                return refuse(where + " has a sector with unknown status " + hex(disk[at + SECTOR_STATUS]));
            }
            // The data length comes from this field and is not compared with the size code, so a
            // sector with N = 2 may carry more or fewer than 512 bytes and keeps them as they are.
            size_t size = get_le16(&disk[at + SECTOR_DATA_SIZE]);
            if (size > MAX_SECTOR_DATA) {
                return refuse(where + " has a sector of " + std::to_string(size) + " bytes");
            }
            // Moves to the data, and after the copy to the next header: sectors lie back to back
            // with no padding.
            at += SECTOR_HEADER_SIZE;
            if (at + size > disk_size) {
                return refuse(where + " sector data runs past the end of the disk");
            }
            sector.data.assign(disk.begin() + at, disk.begin() + at + size);
            at += size;
            track.sectors.push_back(std::move(sector));
        }
        // A track whose first header claims zero sectors is left unset, just like one with offset
        // 0.
        if (track.sectors.empty()) continue;
        // Table entries alternate between heads: index 5 is cylinder 2, head 1.
        diskette.set_track(static_cast<int>(index / HEADS), static_cast<int>(index % HEADS),
                           std::move(track));
    }
    diskette.mark_saved();
    return Loaded<Diskette>::success(std::move(diskette));
}

// Applies the same limits that load_d88 enforces, and reports the first one broken. Tracks that
// are unformatted or have no sectors are passed over, since save_d88 writes nothing for them.
std::string d88_incompatibility(const Diskette& diskette) {
    int last_cylinder = diskette.formatted_cylinders();
    // This is a count, one more than the last formatted cylinder's number: 82 still fits, while 83
    // is reported as cylinder 82.
    if (last_cylinder > MAX_D88_CYLINDERS) {
        return "cylinder " + std::to_string(last_cylinder - 1) + " is past the " +
               std::to_string(MAX_D88_CYLINDERS) + " cylinders of its track table";
    }
    for (int index = 0; index < MAX_TRACKS; ++index) {
        const Track& track = diskette.track(index);
        if (!track.formatted || track.sectors.empty()) continue;
        std::string where = "cylinder " + std::to_string(index / HEADS) + " head " +
                            std::to_string(index % HEADS);
        // D88 has no rate field: every track reads back at the medium's.
        if (density_of(track.rate) != diskette.density()) {
            return where + " is recorded at another density";
        }
        if (track.sectors.size() > MAX_SECTORS_PER_TRACK) {
            return where + " has " + std::to_string(track.sectors.size()) + " sectors";
        }
        for (const Sector& sector : track.sectors) {
            if (sector.n > 7 || sector.data.size() > MAX_SECTOR_DATA) {
                return where + " has a sector larger than " + std::to_string(MAX_SECTOR_DATA) +
                       " bytes";
            }
        }
    }
    return {};
}

// Starts from a zeroed header, appends the tracks in index order and fills in each table entry as
// its track is reached. The disk size goes in last, when it is known.
Loaded<std::vector<uint8_t>> save_d88(const Diskette& diskette) {
    if (std::string problem = d88_incompatibility(diskette); !problem.empty()) {
        return Loaded<std::vector<uint8_t>>::failure("not storable as D88: " + problem);
    }
    int last_cylinder = diskette.formatted_cylinders();
    // The older form is kept only for a diskette loaded from it whose cylinders still fit: 80 x 2
    // = 160 entries. Its first stored track then lands at 672, which is how read_d88_header
    // recognises the form again.
    size_t entries = diskette.extras.d88_table_entries == OLD_TABLE_ENTRIES && last_cylinder <= 80
                         ? OLD_TABLE_ENTRIES
                         : TABLE_ENTRIES;
    size_t header_size = table_entry(entries);
    std::vector<uint8_t> out(header_size, 0);
    // All 17 bytes as loaded: a foreign terminator byte is kept too.
    std::copy(diskette.extras.d88_name.begin(), diskette.extras.d88_name.end(), out.begin() + DISK_NAME);
    out[WRITE_PROTECT] = diskette.write_protected() ? PROTECTED : 0x00;
    uint8_t media = diskette.density() == Density::HD ? MEDIA_2HD : MEDIA_2DD;
    // The loaded media byte is reused only while it agrees with the diskette's density. A 2D disk
    // thus stays 00h instead of turning into 2DD, but a 2HD byte is not put on a DD diskette.
    if (diskette.extras.d88_media &&
        (*diskette.extras.d88_media == MEDIA_2HD) == (diskette.density() == Density::HD)) {
        media = *diskette.extras.d88_media;
    }
    out[MEDIA] = media;
    for (size_t index = 0; index < entries; ++index) {
        const Track& track = diskette.track(static_cast<int>(index));
        if (!track.formatted || track.sectors.empty()) continue;
        // Taken before any sector is appended, so the current size is the track's start. Tracks
        // skipped above keep the zero that means none.
        put_le32(&out[table_entry(index)], static_cast<uint32_t>(out.size()));
        for (const Sector& sector : track.sectors) {
            // A position, not a pointer, because growing the vector may move its bytes.
            size_t at = out.size();
            // The zero fill also supplies the five reserved bytes, which are not set below.
            out.resize(at + SECTOR_HEADER_SIZE, 0);
            out[at + SECTOR_C] = sector.c;
            out[at + SECTOR_H] = sector.h;
            out[at + SECTOR_R] = sector.r;
            out[at + SECTOR_N] = sector.n;
            // The full count is repeated in every sector of the track, though loading uses only
            // the first.
            put_le16(&out[at + SECTOR_COUNT], static_cast<uint32_t>(track.sectors.size()));
            out[at + SECTOR_DENSITY] = sector.fm ? DENSITY_FM : 0x00;
            out[at + SECTOR_DELETED] = sector.deleted ? DELETED_MARK : 0x00;
            out[at + SECTOR_STATUS] = marks_to_status(sector);
            put_le16(&out[at + SECTOR_DATA_SIZE], static_cast<uint32_t>(sector.data.size()));
            out.insert(out.end(), sector.data.begin(), sector.data.end());
        }
    }
    // Must be written before the other disks are appended, as the field covers this disk alone and
    // tells the reader where the next one begins.
    put_le32(&out[DISK_SIZE], static_cast<uint32_t>(out.size()));
    out.insert(out.end(), diskette.extras.d88_other_disks.begin(),
               diskette.extras.d88_other_disks.end());
    return Loaded<std::vector<uint8_t>>::success(std::move(out));
}

}  // namespace platform::floppy
