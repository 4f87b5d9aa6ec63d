// Holds one real drive and makes the disk BIOS calls named on the command
// line, one line of output each, so a script can swap or damage the
// diskette between calls (tools/device_vm_test.sh):
//
//   device_probe DEVICE CALL...
//     read:C:H:R:N[:FILE]  read from sector R to the track's end, with a
//                          parameter table for N (last sector 18 for N=2,
//                          8 for N=3); FILE gets the sectors read
//     poll                 what the system does while it waits for a key
//     wait:PATH            "waiting PATH", then waits until PATH exists
//
// A read prints "AH=xx AL=xx" (status and sectors done, in hex).
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/device/open_device.h"

namespace {

using platform::floppy::DiskDrive;

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t colon; (colon = text.find(':', start)) != std::string::npos; start = colon + 1)
        parts.push_back(text.substr(start, colon - start));
    parts.push_back(text.substr(start));
    return parts;
}

bool number(const std::string& text, int low, int high, int& value) {
    try {
        size_t used = 0;
        value = std::stoi(text, &used);
        return used == text.size() && value >= low && value <= high;
    } catch (const std::exception&) {
        return false;
    }
}

bool read_call(DiskDrive& drive, const std::vector<std::string>& parts) {
    int c = 0, h = 0, r = 0, n = 0;
    if ((parts.size() != 5 && parts.size() != 6) || !number(parts[1], 0, 255, c) || !number(parts[2], 0, 1, h) ||
        !number(parts[3], 1, 255, r) || !number(parts[4], 2, 3, n))
        return false;
    const int last = n == 2 ? 18 : 8;
    // The BIOS's diskette parameter table; only N and the last sector matter here.
    uint8_t table[11] = {0xDF, 0x02, 0x25, static_cast<uint8_t>(n), static_cast<uint8_t>(last),
                         0x1B, 0xFF, 0x54, 0xF6, 0x0F, 0x08};
    const int count = r <= last ? last - r + 1 : 1;
    std::vector<uint8_t> buffer(size_t(count) << (7 + n));
    platform::DiskRequest request;
    request.function = platform::DISK_READ;
    request.cylinder = static_cast<uint8_t>(c);
    request.head = static_cast<uint8_t>(h);
    request.sector = static_cast<uint8_t>(r);
    request.count = static_cast<uint8_t>(count);
    request.buffer = buffer.data();
    request.buffer_size = buffer.size();
    const platform::DiskReply reply = drive.call(request, table);
    std::printf("read:%d:%d:%d:%d AH=%02X AL=%02X\n", c, h, r, n, reply.status, reply.sectors_done);
    if (parts.size() == 6) {
        std::ofstream out(parts[5], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(buffer.data()),
                  static_cast<std::streamsize>(size_t(reply.sectors_done) << (7 + n)));
        if (!out) std::fprintf(stderr, "device_probe: cannot write %s\n", parts[5].c_str());
    }
    return true;
}

bool wait_for(const std::string& path) {
    std::printf("waiting %s\n", path.c_str());
    std::fflush(stdout);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (access(path.c_str(), F_OK) != 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "device_probe: %s never appeared\n", path.c_str());
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: device_probe DEVICE read:C:H:R:N[:FILE] | poll | wait:PATH ...\n");
        return 2;
    }
    platform::device::OpenedDevice opened = platform::device::open_device_drive(argv[1]);
    if (!opened.drive) {
        std::fprintf(stderr, "device_probe: %s\n", opened.error.c_str());
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        const std::string call = argv[i];
        const std::vector<std::string> parts = split(call);
        bool known = true;
        if (parts[0] == "read") {
            known = read_call(*opened.drive, parts);
        } else if (call == "poll") {
            const bool changed = opened.drive->poll();
            std::printf("poll %s\n", changed ? "changed" : "same");
        } else if (parts[0] == "wait" && parts.size() == 2) {
            if (!wait_for(parts[1])) return 2;
        } else {
            known = false;
        }
        if (!known) {
            std::fprintf(stderr, "device_probe: cannot make the call %s\n", call.c_str());
            return 2;
        }
        std::fflush(stdout);
    }
    return 0;
}
