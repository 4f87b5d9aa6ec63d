// The FAT12 reader of the DOS layer on arbitrary diskettes: the input is
// the start of the medium (the rest reads as zeros); every directory is
// listed and entered, every file read, a label created. The medium's
// geometry follows its own boot sector so that reads reach the FAT code.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/disk_bios.h"
#include "platform/dos.h"
#include "platform/silent_devices.h"
#include "platform/vectors.h"

namespace {

using namespace platform;

class InputDiskBios : public DiskBios {
public:
    InputDiskBios(std::vector<uint8_t>& medium, const InterruptVectors& vectors)
        : medium_(medium), vectors_(vectors) {
        if (medium_.size() >= 0x1C) {
            uint16_t bps = static_cast<uint16_t>(medium_[0x0B] | (medium_[0x0C] << 8));
            while (size_code_ < 3 && (128u << size_code_) < bps) ++size_code_;
            spt_ = medium_[0x18] ? medium_[0x18] : 18;
            heads_ = medium_[0x1A] ? medium_[0x1A] : 2;
        }
    }

    DiskReply call(const DiskRequest& r) override {
        if (r.drive != 0 || (r.function != DISK_READ && r.function != DISK_WRITE)) return {DISK_TIMEOUT, 0};
        const uint8_t* table = vectors_.diskette_parameters;
        size_t size = size_t{128} << size_code_;
        if (!table || table[3] != size_code_ || r.sector == 0 || r.sector > spt_ || r.head >= heads_ ||
            r.count != 1 || r.buffer_size < size) {
            return {DISK_SECTOR_NOT_FOUND, 0};
        }
        size_t lba = (static_cast<size_t>(r.cylinder) * heads_ + r.head) * spt_ + r.sector - 1;
        if (lba >= 0x10000) return {DISK_SECTOR_NOT_FOUND, 0};
        size_t at = lba * size;
        size_t inside = at < medium_.size() ? std::min(size, medium_.size() - at) : 0;
        if (r.function == DISK_READ) {
            if (inside > 0) std::memcpy(r.buffer, medium_.data() + at, inside);
            std::memset(r.buffer + inside, 0, size - inside);
        } else if (inside > 0) {
            std::memcpy(medium_.data() + at, r.buffer, inside);
        }
        return {DISK_OK, 1};
    }

private:
    std::vector<uint8_t>& medium_;
    const InterruptVectors& vectors_;
    uint8_t size_code_ = 2;
    unsigned spt_ = 18;
    unsigned heads_ = 2;
};

void walk(Dos& dos, const std::string& dir, int depth, int& budget) {
    FindData dta;
    std::vector<std::pair<std::string, uint8_t>> found;
    DosResult<bool> r = dos.find_first(dir + "*.*", 0x3F, dta);
    while (r.ok() && found.size() < 64) {
        found.emplace_back(dta.name, dta.attributes);
        r = dos.find_next(dta);
    }
    for (const auto& [name, attributes] : found) {
        if (--budget < 0) return;
        if (name == "." || name == ".." || (attributes & ATTR_VOLUME)) continue;
        std::string path = dir + name;
        if (attributes & ATTR_DIRECTORY) {
            if (depth < 4 && dos.change_directory(path).ok()) walk(dos, path + "\\", depth + 1, budget);
            continue;
        }
        DosResult<int> h = dos.open(path, OpenMode::READ);
        if (!h.ok()) continue;
        uint8_t buffer[4096];
        for (int i = 0; i < 16; ++i) {
            DosResult<size_t> n = dos.read(h.value, buffer, sizeof buffer);
            if (!n.ok() || n.value == 0) break;
        }
        (void)dos.seek(h.value, 0, SeekOrigin::END);
        (void)dos.close(h.value);
    }
}

// The boot sector, both FATs, the root and the first clusters of any of the
// formats lie in this; a longer input would only slow every run.
constexpr size_t MAX_MEDIUM_START = 64 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> medium(data, data + std::min(size, MAX_MEDIUM_START));
    InterruptVectors vectors;
    int faults = 0;
    // Retry a little, then alternate ignore and fail: never forever.
    vectors.critical_error = [&](uint8_t, uint16_t, uint16_t, uint16_t) {
        ++faults;
        return faults < 3 ? 1 : (faults % 2 ? 0 : 3);
    };
    InputDiskBios bios(medium, vectors);
    StillClock clock;
    SilentConsole console;
    Dos dos(bios, vectors, clock, console);
    dos.select_drive(0);
    int budget = 256;
    walk(dos, "A:\\", 0, budget);
    if (dos.create("A:\\FUZZ", ATTR_VOLUME).ok()) walk(dos, "A:\\", 0, budget);
    uint8_t sectors[3 * 1024];
    (void)dos.absolute_read(0, 0, 3, sectors, sizeof sectors);
    return 0;
}
