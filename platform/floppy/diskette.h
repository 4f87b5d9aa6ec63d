#pragma once
// A diskette as the drives see it: per track (cylinder, head) either
// nothing (unformatted) or its sectors in the order they sit on the track,
// each with its address field (C, H, R, N), its data and its error marks;
// plus the medium's density and the write-protect tab.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::floppy {

inline constexpr int MAX_CYLINDERS = 84;
inline constexpr int HEADS = 2;
inline constexpr int MAX_TRACKS = MAX_CYLINDERS * HEADS;

enum class Density : uint8_t { DD, HD };

// Data rate a track was recorded at.
enum class DataRate : uint8_t { KBPS_500, KBPS_300, KBPS_250 };

enum class SectorError : uint8_t {
    NONE,
    ID_CRC,           // address field unreadable: the sector is not found
    DATA_CRC,         // data field read with a CRC error
    NO_ADDRESS_MARK,  // no address mark: the sector is not found
    NO_DATA_MARK,     // address field found, data field missing
};

struct Sector {
    uint8_t c = 0;
    uint8_t h = 0;
    uint8_t r = 1;
    uint8_t n = 2;  // size code: 128 << n bytes
    std::vector<uint8_t> data;  // usually 128 << n bytes; a foreign image may differ
    bool deleted = false;       // deleted data address mark
    bool fm = false;            // recorded in FM (single density)
    SectorError error = SectorError::NONE;

    size_t nominal_size() const { return size_t{128} << (n & 7); }
    bool operator==(const Sector&) const = default;
};

struct Track {
    bool formatted = false;
    DataRate rate = DataRate::KBPS_500;
    std::vector<Sector> sectors;

    bool operator==(const Track&) const = default;
};

// An image file's header fields but its sizes, and its track map.
struct ZebFields {
    uint8_t drive = 0;
    uint8_t format_kind = 0;
    uint8_t compressed = 0;
    std::array<uint8_t, 32> comment{};
    std::array<uint8_t, 160> map{};

    bool operator==(const ZebFields&) const = default;
};

// Header fields that only some containers hold, kept so that a file loaded
// and saved again keeps them.
struct ContainerExtras {
    std::array<uint8_t, 17> d88_name{};
    std::optional<uint8_t> d88_media;    // media byte as loaded
    int d88_table_entries = 164;         // 160 for the older 672-byte header
    std::vector<uint8_t> d88_other_disks;  // further disks of the file, untouched
    std::string imd_header;              // header line and comment, without the 1Ah
    std::optional<ZebFields> zeb;        // as loaded, the map as last saved
    // What the file records that the diskette does not hold (an archive's
    // comment, a drive type byte), as name and text, for zebimg info.
    std::vector<std::pair<std::string, std::string>> file_facts;

    bool operator==(const ContainerExtras&) const = default;
};

class Diskette {
public:
    explicit Diskette(Density density = Density::HD) : density_(density) {}

    Density density() const { return density_; }
    void set_density(Density density) { density_ = density; }

    // Rate at which tracks of this medium are recorded.
    DataRate native_rate() const {
        return density_ == Density::HD ? DataRate::KBPS_500 : DataRate::KBPS_250;
    }

    static bool valid_position(int cylinder, int head) {
        return cylinder >= 0 && cylinder < MAX_CYLINDERS && head >= 0 && head < HEADS;
    }
    const Track& track(int cylinder, int head) const {
        return tracks_[static_cast<size_t>(cylinder * HEADS + head)];
    }
    const Track& track(int index) const { return tracks_[static_cast<size_t>(index)]; }

    // Every change goes through here so that the diskette knows it must be saved.
    Track& track_for_change(int cylinder, int head);
    void set_track(int cylinder, int head, Track track);
    void unformat_track(int cylinder, int head);

    // Number of cylinders up to the last one with a formatted track.
    int formatted_cylinders() const;
    bool blank() const { return formatted_cylinders() == 0; }

    bool write_protected() const { return write_protected_; }
    void set_write_protected(bool on);

    bool modified() const { return modified_; }
    void mark_modified() { modified_ = true; }
    void mark_saved() { modified_ = false; }

    ContainerExtras extras;

private:
    Density density_;
    bool write_protected_ = false;
    bool modified_ = false;
    std::array<Track, MAX_TRACKS> tracks_{};
};

// Same medium, tab, tracks and container extras; whether either still
// needs saving plays no part.
bool same_contents(const Diskette& a, const Diskette& b);

inline Density density_of(DataRate rate) {
    return rate == DataRate::KBPS_500 ? Density::HD : Density::DD;
}

// Bytes of data the track holds at nominal sector sizes (MFM sectors only).
size_t track_payload(const Track& track);

// A track layout that needs a high-density medium (more than 12 sectors of
// 512 bytes' worth, e.g. 15 x 512, 18 x 512 or 8 x 1024).
bool is_hd_layout(const Track& track);

// The 1.2 MB family (15 x 512 or 1024-byte sectors at 500 kbps): recorded at
// 360 rpm, so a plain 1.44 MB drive cannot read it.
bool needs_360_rpm(const Track& track);

// A track formatted with n sectors of 128 << size_code bytes numbered 1..n,
// every byte `fill`; the address fields carry the track's own C and H.
Track make_track(int cylinder, int head, int sectors, uint8_t size_code, uint8_t fill,
                 DataRate rate = DataRate::KBPS_500);

}  // namespace platform::floppy
