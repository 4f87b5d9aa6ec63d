// NFD layout (docs/containers.md has the tables):
//
//   000h  16   "T98FDDIMAGE.R0" or "T98FDDIMAGE.R1", zero padded
//   010h  256  comment
//   110h  4    header size: the sector data begins here
//   114h  1    write protect (non-zero)
//   115h  1    heads
//   120h       r0: 163 x 26 sector records of 16 bytes (C FFh: unused)
//              r1: 164 32-bit offsets of track blocks (0: none), a 32-bit
//              offset of additional data, 12 reserved; each block a
//              2-byte sector count, a 2-byte count of diagnostic records,
//              12 reserved, the sector records, the diagnostic records
//   sector record: C, H, R, N, MFM (1) or FM (0), deleted data (1),
//     status as the PC-98 disk BIOS gives it, ST0-ST2, then r0: device
//     code (10h 2DD, 30h 1.44 MB, 90h 2HD); r1: retries stored, device code
//
// Traps: in both revisions the data is not beside the records but after
// the whole header, every sector's 128 << N bytes in record order (r1:
// then once more per retry stored, and each diagnostic record's data of
// the length at 0Ch of its record, the track's last); a sector that is
// not found (status A0h, C0h, E0h) still takes its bytes.
#include "platform/floppy/nfd_image.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/byte_order.h"

namespace platform::floppy {

namespace {

constexpr size_t SIGNATURE = 0x000;
constexpr char SIGNATURE_R0[] = "T98FDDIMAGE.R0";
constexpr char SIGNATURE_R1[] = "T98FDDIMAGE.R1";
constexpr size_t COMMENT = 0x010;
constexpr size_t COMMENT_SIZE = 0x100;
constexpr size_t HEADER_SIZE = 0x110;
constexpr size_t WRITE_PROTECT = 0x114;
constexpr size_t TABLE = 0x120;

constexpr int R0_TRACKS = 163;
constexpr int R0_SECTORS = 26;
constexpr int R1_TRACKS = 164;
constexpr size_t RECORD = 16;
constexpr size_t R1_BLOCK_HEADER = 16;
constexpr size_t R1_TABLE_END = TABLE + R1_TRACKS * 4 + 4 + 12;

// Sector record fields.
constexpr size_t MFM = 4;
constexpr size_t DELETED = 5;
constexpr size_t STATUS = 6;
constexpr size_t R0_DEVICE = 10;
constexpr size_t R1_RETRIES = 10;
constexpr size_t R1_DEVICE = 11;
constexpr size_t DIAGNOSTIC_LENGTH = 12;

constexpr uint8_t UNUSED = 0xFF;
constexpr uint8_t DEVICE_2DD = 0x10;

int revision_of(std::span<const uint8_t> bytes) {
    if (bytes.size() < TABLE) return -1;
    const char* p = reinterpret_cast<const char*>(bytes.data() + SIGNATURE);
    if (std::memcmp(p, SIGNATURE_R0, sizeof SIGNATURE_R0) == 0) return 0;
    if (std::memcmp(p, SIGNATURE_R1, sizeof SIGNATURE_R1) == 0) return 1;
    return -1;
}

size_t header_size(std::span<const uint8_t> bytes) { return get_le32(bytes.data() + HEADER_SIZE); }

SectorError error_of(uint8_t status) {
    switch (status) {
    case 0xA0: return SectorError::ID_CRC;
    case 0xB0: return SectorError::DATA_CRC;
    case 0xC0:
    case 0xE0: return SectorError::NO_ADDRESS_MARK;
    case 0xF0: return SectorError::NO_DATA_MARK;
    default: return SectorError::NONE;
    }
}

Sector sector_of(const uint8_t* record) {
    Sector sector;
    sector.c = record[0];
    sector.h = record[1];
    sector.r = record[2];
    sector.n = record[3];
    sector.fm = record[MFM] == 0;
    sector.deleted = record[DELETED] != 0;
    sector.error = error_of(record[STATUS]);
    return sector;
}

DataRate rate_of_device(uint8_t device) { return device == DEVICE_2DD ? DataRate::KBPS_250 : DataRate::KBPS_500; }

// Reads the data of the sectors from the running offset `at`.
class DataCursor {
public:
    DataCursor(std::span<const uint8_t> bytes, size_t at) : bytes_(bytes), at_(at) {}
    bool take(size_t n, std::vector<uint8_t>* into) {
        if (bytes_.size() - at_ < n) return false;
        if (into) into->assign(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
        at_ += n;
        return true;
    }

private:
    std::span<const uint8_t> bytes_;
    size_t at_;
};

}  // namespace

bool has_nfd_header(std::span<const uint8_t> bytes) {
    int revision = revision_of(bytes);
    if (revision < 0) return false;
    size_t size = header_size(bytes);
    size_t table_end = revision == 0 ? TABLE + R0_TRACKS * R0_SECTORS * RECORD : R1_TABLE_END;
    return size >= table_end && size <= bytes.size();
}

Loaded<Diskette> load_nfd(std::span<const uint8_t> bytes, const std::string& name) {
    auto refuse = [&](const std::string& why) { return Loaded<Diskette>::failure(name + ": " + why); };
    if (!has_nfd_header(bytes)) return refuse("not an NFD file (no T98FDDIMAGE signature, or its header size misfits)");
    const int revision = revision_of(bytes);
    const size_t data_start = header_size(bytes);
    DataCursor data(bytes, data_start);
    std::array<int, 2> rate_votes{};
    Diskette diskette;
    auto place = [&](int index, Track track) {
        if (track.sectors.empty()) return;
        ++rate_votes[track.rate == DataRate::KBPS_500 ? 0 : 1];
        diskette.set_track(index / HEADS, index % HEADS, std::move(track));
    };
    auto track_name = [](int index) {
        return "cylinder " + std::to_string(index / HEADS) + " head " + std::to_string(index % HEADS);
    };

    if (revision == 0) {
        for (int index = 0; index < R0_TRACKS; ++index) {
            Track track;
            track.formatted = true;
            for (int i = 0; i < R0_SECTORS; ++i) {
                const uint8_t* record = bytes.data() + TABLE + (static_cast<size_t>(index) * R0_SECTORS + static_cast<size_t>(i)) * RECORD;
                if (record[0] == UNUSED) continue;
                if (index / HEADS >= MAX_CYLINDERS) return refuse("a sector on " + track_name(index));
                Sector sector = sector_of(record);
                track.rate = rate_of_device(record[R0_DEVICE]);
                if (!data.take(sector.nominal_size(), &sector.data)) return refuse(track_name(index) + " is truncated in its data");
                track.sectors.push_back(std::move(sector));
            }
            place(index, std::move(track));
        }
    } else {
        for (int index = 0; index < R1_TRACKS; ++index) {
            size_t at = get_le32(bytes.data() + TABLE + static_cast<size_t>(index) * 4);
            if (at == 0) continue;
            if (index / HEADS >= MAX_CYLINDERS) return refuse("a track block for " + track_name(index));
            if (at < R1_TABLE_END || at > data_start || data_start - at < R1_BLOCK_HEADER) {
                return refuse(track_name(index) + "'s block lies outside the header");
            }
            size_t sectors = get_le16(bytes.data() + at);
            size_t diagnostics = get_le16(bytes.data() + at + 2);
            if ((data_start - at - R1_BLOCK_HEADER) / RECORD < sectors + diagnostics) {
                return refuse(track_name(index) + "'s records run past the header");
            }
            const uint8_t* records = bytes.data() + at + R1_BLOCK_HEADER;
            Track track;
            track.formatted = true;
            for (size_t i = 0; i < sectors; ++i) {
                const uint8_t* record = records + i * RECORD;
                Sector sector = sector_of(record);
                track.rate = rate_of_device(record[R1_DEVICE]);
                if (!data.take(sector.nominal_size(), &sector.data) ||
                    !data.take(sector.nominal_size() * record[R1_RETRIES], nullptr)) {
                    return refuse(track_name(index) + " is truncated in its data");
                }
                track.sectors.push_back(std::move(sector));
            }
            for (size_t i = 0; i < diagnostics; ++i) {
                const uint8_t* record = records + (sectors + i) * RECORD;
                if (!data.take(get_le32(record + DIAGNOSTIC_LENGTH), nullptr)) {
                    return refuse(track_name(index) + " is truncated in its diagnostic data");
                }
            }
            place(index, std::move(track));
        }
    }
    diskette.set_density(rate_votes[0] >= rate_votes[1] ? Density::HD : Density::DD);
    if (bytes[WRITE_PROTECT] != 0) diskette.set_write_protected(true);
    const uint8_t* comment = bytes.data() + COMMENT;
    diskette.extras.file_facts.emplace_back("nfd_revision", revision == 0 ? "r0" : "r1");
    diskette.extras.file_facts.emplace_back(
        "nfd_comment", std::string(comment, std::find(comment, comment + COMMENT_SIZE, 0)));
    diskette.mark_saved();
    return Loaded<Diskette>::success(std::move(diskette));
}

}  // namespace platform::floppy
