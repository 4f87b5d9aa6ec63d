/*
 * Stands in for the clock, screen and diskette BIOS that the DOS layer calls, and gives tests a
 * temporary host directory with whole-file reads and writes. The clock stays at a set time, the
 * console gathers output bytes, and the disk serves requests from an image in memory while
 * counting them. Tests steer these devices through public fields and read results back from them.
 * The disk holds only a reference to the interrupt vectors and looks up the parameter table there
 * anew, so the vectors must outlive it.
 */
#pragma once
// Small stand-ins for the devices the DOS layer works with, and host files.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/disk_bios.h"
#include "platform/dos.h"
#include "platform/vectors.h"

namespace dos_test {

class FixedClock : public platform::Clock {
public:
    uint64_t now_ms() override { return 0; }
    void sleep_ms(unsigned) override {}
    platform::DateTime local_time() override { return when; }
    platform::DateTime when{2001, 2, 3, 4, 5, 6};
};

class RecordingConsole : public platform::Console {
public:
    void put_byte(uint8_t byte) override { bytes += static_cast<char>(byte); }
    std::string bytes;
};

// A diskette drive over the bytes of a raw image. Like a real BIOS it
// honours the installed parameter table: a sector size code or a last
// sector that does not fit the medium finds no sector.
class ImageDiskBios : public platform::DiskBios {
public:
    explicit ImageDiskBios(platform::InterruptVectors& vectors) : vectors_(vectors) {}

    platform::DiskReply call(const platform::DiskRequest& r) override {
        ++calls;
        if (r.function != platform::DISK_READ && r.function != platform::DISK_WRITE) return {0x01, 0};
        if (r.drive != 0 || !present) return {platform::DISK_TIMEOUT, 0};
        // A disk change is reported once: the flag clears here, so a retry of the same request
        // gets past this point.
        if (changed) {
            changed = false;
            return {platform::DISK_CHANGED, 0};
        }
        const uint8_t* table = vectors_.diskette_parameters;
        if (!table) return {platform::DISK_BAD_COMMAND, 0};
        table_size_codes.insert(table[3]);
        bool write = r.function == platform::DISK_WRITE;
        if (write && write_protected) return {platform::DISK_WRITE_PROTECTED, 0};
        size_t size = size_t{128} << size_code;
        // Counts whole sectors finished. A failure at the third sector replies with 2, and the
        // first two stay transferred.
        uint8_t done = 0;
        for (uint8_t i = 0; i < r.count; ++i) {
            unsigned sector = r.sector + i;
            if (table[3] != size_code || sector == 0 || sector > table[4] || sector > sectors_per_track ||
                r.head >= heads) {
                return {platform::DISK_SECTOR_NOT_FOUND, done};
            }
            // Sectors count from 1, cylinders and heads from 0. With 2 heads and 18 sectors,
            // cylinder 1, head 0, sector 1 gives (1 * 2 + 0) * 18 + 1 - 1 = 36, which is byte
            // 18432 at 512 bytes a sector.
            size_t lba = (static_cast<size_t>(r.cylinder) * heads + r.head) * sectors_per_track + sector - 1;
            if ((lba + 1) * size > image.size()) return {platform::DISK_SECTOR_NOT_FOUND, done};
            if (!write && unreadable_sectors.count(lba)) return {platform::DISK_SECTOR_NOT_FOUND, done};
            if (r.buffer_size < (i + 1) * size) return {platform::DISK_DMA_OVERRUN, done};
            uint8_t* at = image.data() + lba * size;
            if (write) {
                std::copy(r.buffer + i * size, r.buffer + (i + 1) * size, at);
                ++writes;
            } else {
                // The data reaches the buffer before the CRC error is returned, so a caller may
                // still use it, but the sector is not counted in done.
                std::copy(at, at + size, r.buffer + i * size);
                if (crc_sectors.count(lba)) return {platform::DISK_CRC_ERROR, done};
            }
            ++done;
        }
        return {platform::DISK_OK, done};
    }

    std::vector<uint8_t> image;
    uint8_t size_code = 2;
    unsigned sectors_per_track = 18;
    unsigned heads = 2;
    bool present = true;
    bool changed = false;
    bool write_protected = false;
    std::set<size_t> crc_sectors;         // logical sectors read with a data CRC error
    std::set<size_t> unreadable_sectors;  // no data to read; a write puts it back
    std::set<uint8_t> table_size_codes;
    int calls = 0;
    int writes = 0;

private:
    platform::InterruptVectors& vectors_;
};

class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("zeb-dos-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would remove the same directory a second time, perhaps while the other owner still
    // used it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace dos_test
