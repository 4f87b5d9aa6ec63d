// FDI layout, all fields little-endian 32-bit:
//
//   00h  reserved, 0
//   04h  drive type: 10h 2DD, 30h 1.44 MB, 90h 2HD (the 360-rpm 1.2 MB
//        and 8 x 1024 layouts)
//   08h  header size: the data starts here (4096 as written)
//   0Ch  data size: sector size x sectors x heads x cylinders
//   10h  sector size in bytes
//   14h  sectors per track
//   18h  heads
//   1Ch  cylinders
//   20h  zeros up to the header size
//
// The data is every track in order (cylinder 0 head 0, cylinder 0 head 1,
// ...), each its sectors 1..n. Traps: the header size is a field, not a
// constant; the drive type only repeats what the geometry says, so the
// geometry is what counts.
#include "platform/floppy/fdi_image.h"

#include <optional>

#include "platform/byte_order.h"
#include "platform/floppy/raw_image.h"
#include "platform/floppy/sector_dump.h"

namespace platform::floppy {

namespace {

constexpr size_t RESERVED = 0x00;
constexpr size_t DRIVE_TYPE = 0x04;
constexpr size_t HEADER_SIZE = 0x08;
constexpr size_t DATA_SIZE = 0x0C;
constexpr size_t SECTOR_SIZE = 0x10;
constexpr size_t SECTORS = 0x14;
constexpr size_t HEADS_FIELD = 0x18;
constexpr size_t CYLINDERS = 0x1C;
constexpr size_t FIELDS_END = 0x20;
constexpr uint32_t WRITTEN_HEADER_SIZE = 4096;

constexpr uint32_t TYPE_2DD = 0x10;
constexpr uint32_t TYPE_144 = 0x30;
constexpr uint32_t TYPE_2HD = 0x90;

struct FdiHeader {
    uint32_t header_size;
    DumpLayout layout;
    int heads;
    int cylinders;
};

// Inverts the sector size 128 << n: 512 gives 2, 1024 gives 3. Zero, 16384 or a size between two
// steps gives -1, which read_header refuses.
int size_code_of(uint32_t bytes) {
    for (int code = 0; code <= 6; ++code) {
        if ((uint32_t{128} << code) == bytes) return code;
    }
    return -1;
}

// The single test behind has_fdi_header and load_fdi, so a file recognised as FDI can be cut into
// tracks without further bounds checks. The drive type is not looked at.
std::optional<FdiHeader> read_header(std::span<const uint8_t> bytes) {
    if (bytes.size() < FIELDS_END) return std::nullopt;
    const uint8_t* p = bytes.data();
    uint32_t header_size = get_le32(p + HEADER_SIZE);
    uint32_t data_size = get_le32(p + DATA_SIZE);
    int code = size_code_of(get_le32(p + SECTOR_SIZE));
    uint32_t sectors = get_le32(p + SECTORS);
    uint32_t heads = get_le32(p + HEADS_FIELD);
    uint32_t cylinders = get_le32(p + CYLINDERS);
    if (get_le32(p + RESERVED) != 0 || header_size < FIELDS_END || code < 0) return std::nullopt;
    // These bounds come before the casts to int and the product below. They also keep the cylinder
    // and head numbers that load_fdi counts through within the limits of the diskette.
    if (sectors == 0 || sectors > 255 || heads == 0 || heads > HEADS || cylinders == 0 ||
        cylinders > MAX_CYLINDERS) {
        return std::nullopt;
    }
    DumpLayout layout{static_cast<int>(sectors), static_cast<uint8_t>(code)};
    // 8 sectors of 1024 bytes, 2 heads and 77 cylinders must give 8192 x 2 x 77 = 1261568.
    if (uint64_t{data_size} != layout.track_bytes() * heads * cylinders) return std::nullopt;
    // Added in 64 bits, since the sum of two 32-bit fields could wrap. It must match exactly, so a
    // cut file and one with bytes left over are both refused; with a 4096-byte header the example
    // above needs 1265664 bytes.
    if (uint64_t{header_size} + data_size != bytes.size()) return std::nullopt;
    return FdiHeader{header_size, layout, static_cast<int>(heads), static_cast<int>(cylinders)};
}

std::string track_name(int cylinder, int head) {
    return "cylinder " + std::to_string(cylinder) + " head " + std::to_string(head);
}

}  // namespace

bool has_fdi_header(std::span<const uint8_t> bytes) { return read_header(bytes).has_value(); }

Loaded<Diskette> load_fdi(std::span<const uint8_t> bytes, const std::string& name) {
    std::optional<FdiHeader> header = read_header(bytes);
    if (!header) {
        return Loaded<Diskette>::failure(name + ": not an FDI file (its header does not fit the file size)");
    }
    DataRate rate = dump_rate(header->layout);
    Diskette diskette(density_of(rate));
    size_t at = header->header_size;
    for (int cylinder = 0; cylinder < header->cylinders; ++cylinder) {
        for (int head = 0; head < header->heads; ++head) {
            // The offset moves on by one track per step and stays inside the file, because
            // read_header matched the header and all tracks against the file size. With one head
            // in the header, no track is set for head 1.
            diskette.set_track(cylinder, head,
                               dump_track(bytes.subspan(at, header->layout.track_bytes()), cylinder, head,
                                          header->layout, rate));
            at += header->layout.track_bytes();
        }
    }
    // Comes after the last set_track, so that the loaded diskette starts out as unmodified.
    diskette.mark_saved();
    return Loaded<Diskette>::success(std::move(diskette));
}

std::string fdi_incompatibility(const Diskette& diskette) {
    if (diskette.blank()) return "the diskette is unformatted";
    // Cylinder 0 head 0 sets the layout the others are compared with, as the header has room for
    // one sector count and one sector size. The test for an empty sector list protects front(),
    // here and in save_fdi.
    const Track& first = diskette.track(0, 0);
    if (!first.formatted || first.sectors.empty()) return track_name(0, 0) + " holds no sectors";
    uint8_t code = first.sectors.front().n;
    // 128 << 6 is 8192, the largest size size_code_of accepts; a file with larger sectors could
    // not be loaded again.
    if (code > 6) return track_name(0, 0) + " has sectors larger than 8192 bytes";
    int sectors = static_cast<int>(first.sectors.size());
    Density density = density_of(first.rate);
    if (density == Density::HD && diskette.density() == Density::DD) {
        return "a high-density layout on a double-density medium";
    }
    int cylinders = diskette.formatted_cylinders();
    for (int cylinder = 0; cylinder < cylinders; ++cylinder) {
        for (int head = 0; head < HEADS; ++head) {
            std::string problem =
                plain_layout_problem(diskette.track(cylinder, head), sectors, code, cylinder, head, density);
            if (!problem.empty()) return problem;
        }
    }
    return {};
}

Loaded<std::vector<uint8_t>> save_fdi(const Diskette& diskette) {
    if (std::string problem = fdi_incompatibility(diskette); !problem.empty()) {
        return Loaded<std::vector<uint8_t>>::failure("not storable as FDI: " + problem);
    }
    const Track& first = diskette.track(0, 0);
    DumpLayout layout{static_cast<int>(first.sectors.size()), first.sectors.front().n};
    int cylinders = diskette.formatted_cylinders();
    // The 360-rpm question comes first: the 1.2 MB family is also recorded at 500 kbps and would
    // otherwise be marked as 1.44 MB.
    uint32_t type = needs_360_rpm(first) ? TYPE_2HD : first.rate == DataRate::KBPS_500 ? TYPE_144 : TYPE_2DD;
    // The zeros also serve as the reserved field and the padding up to the data. All fields are
    // written through p before append_dump grows the vector, since growing may move its storage
    // and leave p dangling.
    std::vector<uint8_t> out(WRITTEN_HEADER_SIZE, 0);
    uint8_t* p = out.data();
    put_le32(p + DRIVE_TYPE, type);
    put_le32(p + HEADER_SIZE, WRITTEN_HEADER_SIZE);
    put_le32(p + DATA_SIZE, static_cast<uint32_t>(layout.track_bytes() * HEADS * static_cast<size_t>(cylinders)));
    put_le32(p + SECTOR_SIZE, static_cast<uint32_t>(layout.sector_bytes()));
    put_le32(p + SECTORS, static_cast<uint32_t>(layout.sectors));
    put_le32(p + HEADS_FIELD, HEADS);
    put_le32(p + CYLINDERS, static_cast<uint32_t>(cylinders));
    for (int cylinder = 0; cylinder < cylinders; ++cylinder) {
        for (int head = 0; head < HEADS; ++head) append_dump(out, diskette.track(cylinder, head), layout);
    }
    return Loaded<std::vector<uint8_t>>::success(std::move(out));
}

}  // namespace platform::floppy
