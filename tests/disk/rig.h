#pragma once
// Test rig for floppy access and the operations: the test machine with two
// emulated drives, a keyboard whose keys wait for a text on screen, a disk
// BIOS that watches every call, and diskettes built in the test or with
// the FAT tools.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "disk/disk_state.h"
#include "disk/formats.h"
#include "disk/temp_file.h"
#include "disk/track_map.h"
#include "platform/floppy/drive.h"
#include "platform/floppy/floppy_disk_bios.h"
#include "platform/floppy/raw_image.h"
#include "platform/testing/test_machine.h"
#include "tests/fixtures/fat_image.h"
#include "ui/ui.h"

namespace rig {

using platform::floppy::Density;
using platform::floppy::Diskette;

// Byte i of track t of a pattern diskette; differs from track to track.
inline uint8_t pattern_byte(int track, size_t i) { return static_cast<uint8_t>(track * 31 + i * 7 + (i >> 9)); }

// Every track of `cylinders` formatted with n sectors of 128 << size_code
// bytes, filled with the pattern; byte 24 of sector 1 set to boot_spt.
inline Diskette plain_diskette(int cylinders, int sectors, uint8_t size_code, int boot_spt,
                               Density density = Density::HD) {
    Diskette d(density);
    const auto rate = density == Density::HD ? platform::floppy::DataRate::KBPS_500
                                              : platform::floppy::DataRate::KBPS_250;
    for (int c = 0; c < cylinders; ++c)
        for (int h = 0; h < 2; ++h) {
            platform::floppy::Track track = platform::floppy::make_track(c, h, sectors, size_code, 0, rate);
            size_t offset = 0;
            for (auto& sector : track.sectors)
                for (auto& byte : sector.data) byte = pattern_byte(c * 2 + h, offset++);
            d.set_track(c, h, std::move(track));
        }
    auto& boot = d.track_for_change(0, 0).sectors[0].data;
    boot[24] = static_cast<uint8_t>(boot_spt);
    boot[25] = 0;
    return d;
}

inline Diskette from_raw(const std::vector<uint8_t>& bytes) {
    auto loaded = platform::floppy::load_raw(bytes, "test.img");
    if (!loaded.ok()) throw std::runtime_error(loaded.error);
    return std::move(*loaded.value);
}

// A DOS diskette of mkfs.fat's making (size in KB, extra options) with
// files of the given sizes; empty, the test failed, when the tools fail.
inline std::vector<uint8_t> fat_image_with_files(int kb, const std::string& options = {},
                                                 const std::vector<size_t>& sizes = {}) {
    fat_image::Spec spec{kb, options, {}, {}};
    for (size_t i = 0; i < sizes.size(); ++i) {
        std::string content(sizes[i], '\0');
        for (size_t b = 0; b < content.size(); ++b) content[b] = static_cast<char>(b * 13);
        spec.entries.push_back({"FILE" + std::to_string(i) + ".DAT", content});
    }
    return fat_image::build(spec);
}

// A disk BIOS that forwards every call and tells the test about it.
class WatchingBios : public platform::DiskBios {
public:
    explicit WatchingBios(platform::DiskBios& inner) : inner_(inner) {}
    platform::DiskReply call(const platform::DiskRequest& request) override {
        if (before) before(request);
        const platform::DiskReply reply = inner_.call(request);
        calls.push_back(request);
        return reply;
    }
    std::function<void(const platform::DiskRequest&)> before;
    std::vector<platform::DiskRequest> calls;

    // Reads of `sectors` sectors from sector 1 of track t.
    int track_reads(int t, int sectors) const {
        int n = 0;
        for (const auto& c : calls)
            n += c.function == platform::DISK_READ && c.count == sectors && c.cylinder == t / 2 &&
                 c.head == t % 2 && c.sector == 1;
        return n;
    }

private:
    platform::DiskBios& inner_;
};

// Keys that are handed out only once a text (UTF-8) is on screen, so the
// Esc checks between tracks never swallow the answer meant for a box.
class ScreenKeyboard : public platform::Keyboard {
public:
    explicit ScreenKeyboard(platform::testing::TestMachine& tm) : tm_(tm) {}

    // key once `text` is on screen; action (if any) runs just before.
    void key_when(std::string text, uint16_t key, std::function<void()> action = {}) {
        script_.push_back({std::move(text), {}, key, std::move(action)});
    }
    // key once the condition holds.
    void key_if(std::function<bool()> condition, std::string what, uint16_t key) {
        script_.push_back({std::move(what), std::move(condition), key, {}});
    }
    bool empty() const { return script_.empty(); }

    std::optional<uint16_t> peek_key() override {
        if (!ready()) {
            if (++dry_polls_ > 100000) fail("no key for the screen");
            return std::nullopt;
        }
        return script_.front().key;
    }
    uint16_t read_key_word() override {
        if (!ready()) fail("the system waits for a key the script does not hold now");
        const uint16_t key = script_.front().key;
        script_.pop_front();
        return key;
    }

private:
    struct Step {
        std::string text;
        std::function<bool()> condition;
        uint16_t key;
        std::function<void()> action;
    };
    bool ready() {
        if (script_.empty()) return false;
        Step& step = script_.front();
        if (step.condition ? !step.condition()
                           : !step.text.empty() && tm_.dump().find(step.text) == std::string::npos)
            return false;
        dry_polls_ = 0;
        if (step.action) {
            auto action = std::move(step.action);
            step.action = nullptr;
            action();
        }
        return true;
    }
    [[noreturn]] void fail(const char* what) {
        ADD_FAILURE() << what << "; next expected: "
                      << (script_.empty() ? std::string("(none)") : script_.front().text) << "\n"
                      << tm_.dump();
        throw std::runtime_error(what);
    }

    platform::testing::TestMachine& tm_;
    std::deque<Step> script_;
    unsigned dry_polls_ = 0;
};

// The machine with drive A: (1.44 MB, 3-mode, so 1024-byte media read too)
// and drive B: (1.2 MB), the watched disk BIOS and the screen keyboard.
struct Rig {
    platform::testing::TestMachine tm;
    platform::floppy::Drive a{platform::CMOS_TYPE_1440K, true};
    platform::floppy::Drive b{platform::CMOS_TYPE_1200K};
    platform::floppy::FloppyDiskBios bios{a, b, tm.vectors};
    WatchingBios watch{bios};
    ScreenKeyboard keys{tm};
    platform::Machine machine{tm.video,  keys,      tm.clock, tm.speaker, tm.disk_bios, tm.dos,
                              tm.memory, tm.xms,    tm.cmos,  tm.vectors, tm.console,   {}};

    Rig() {
        tm.set_disk_bios(watch);
        tm.cmos.write(platform::CMOS_DRIVE_TYPES, platform::floppy::cmos_drive_types(a, b));
    }

    platform::floppy::Drive& drive(int d) { return d == 0 ? a : b; }
    void insert(int d, Diskette diskette) {
        auto out = drive(d).insert_diskette(std::move(diskette));
        ASSERT_TRUE(out.ok()) << out.error;
    }
    // How often " WAIT " stood at its place while the BIOS was called.
    int wait_box_calls = 0;
    void watch_wait_box() {
        watch.before = [this](const platform::DiskRequest&) {
            if (tm.text_at(22, 9, 6) == " WAIT ") ++wait_box_calls;
        };
    }
};

// Start-up state of floppy access, as the program entry prepares it.
inline void prepare(platform::Machine& machine, disk::DiskState& state) {
    ASSERT_TRUE(disk::allocate_track_buffer(machine.memory.far_heap, state));
    state.sector_buffer = state.sector_area_1.data();
    state.saved_parameter_vector = machine.vectors.diskette_parameters;
    state.temp_path = disk::make_temp_path(machine.dos);
}

}  // namespace rig
