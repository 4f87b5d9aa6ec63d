/*
 * Runs format detection on diskettes built in memory and checks the format found, the beep, the
 * parameter table left installed, the geometry and the questions asked when a drive fails.
 * Detection tries 512-byte reads first and goes on to 1024-byte sectors when they fail, with a
 * beep on the way. It changes the state, the vectors and the recorded tones, so independent cases
 * each get a new DetectRig. Answers are queued before the call, because detection waits for keys
 * while it runs.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "disk/disk_services.h"
#include "disk/formats.h"
#include "platform/floppy/d88_image.h"
#include "tests/disk/rig.h"
#include "ui/screen.h"

namespace {

using platform::floppy::Density;
using platform::floppy::Diskette;
using platform::testing::Tone;

struct DetectRig : rig::Rig {
    ui::Ui ui{machine};
    disk::DiskState state;
    DetectRig() {
        ui.screen.screen_init();
        // Must come before any detection: it saves the start-up parameter vector that detection
        // later puts back, and allocates the track buffer.
        rig::prepare(machine, state);
    }
};

const std::vector<Tone> PROBE_BEEP = {{800, 60}, {800, 60}};

Diskette jpn2hd_raw() {
    // 77 cylinders * 2 heads * 8 sectors * 1024 bytes = 1261568.
    std::vector<uint8_t> bytes(1261568, 0xE5);
    // The low byte of the boot sector's sectors per track. The 8 tells JPN2HD from the plain
    // 1024/8 format, which has 0 here.
    bytes[24] = 8;
    return rig::from_raw(bytes);
}

// Goes through a D88 save and load, so detection sees the sectors as the loader rebuilds them. A
// failure throws and ends the test.
Diskette jpn2hd_d88() {
    Diskette original = rig::plain_diskette(77, 8, 3, 8);
    auto saved = platform::floppy::save_d88(original);
    if (!saved.ok()) throw std::runtime_error(saved.error);
    auto loaded = platform::floppy::load_d88(*saved.value, "test.d88");
    if (!loaded.ok()) throw std::runtime_error(loaded.error);
    return std::move(*loaded.value);
}

struct DetectCase {
    const char* name;
    // A function, so that each diskette is built only when its case runs.
    std::function<Diskette()> make;
    int drive;
    int expected;
    bool probe_beep;  // the 512-byte reads failed
};

TEST(DetectFormat, EveryFormat) {
    auto mkfs = [](int kb) {
        return [kb] {
            const auto bytes = rig::fat_image_with_files(kb);
            // When the FAT tools fail, an unformatted diskette goes in and the case fails on its
            // format, without handing from_raw an empty image.
            return bytes.empty() ? Diskette() : rig::from_raw(bytes);
        };
    };
    auto plain = [](int cylinders, int sectors, uint8_t code, int boot_spt, Density density = Density::HD) {
        // Captured by copy, since the lambda runs after plain has returned and its parameters are
        // gone.
        return [=] { return rig::plain_diskette(cylinders, sectors, code, boot_spt, density); };
    };
    // Byte 24 is looked at before the sector count: 8 gives JPN2HD even with 512-byte sectors.
    // With 0 there, 18 or 9 sectors choose the format and ten fit none. The ten-sector case stays
    // silent because its 512-byte reads succeed.
    const DetectCase cases[] = {
        {"720KB DOS", mkfs(720), 0, disk::FORMAT_720K, false},
        {"1.2MB DOS", mkfs(1200), 1, disk::FORMAT_1200K, false},
        {"1.44MB DOS", mkfs(1440), 0, disk::FORMAT_1440K, false},
        {"JPN2HD raw", jpn2hd_raw, 1,
         disk::FORMAT_JPN2HD, true},
        {"JPN2HD D88", jpn2hd_d88, 0,
         disk::FORMAT_JPN2HD, true},
        {"512/18", plain(80, 18, 2, 0), 0, disk::FORMAT_512_18, false},
        {"512/9", plain(80, 9, 2, 0, Density::DD), 0, disk::FORMAT_512_9, false},
        {"1024/8", plain(77, 8, 3, 0), 1, disk::FORMAT_1024_8, true},
        {"eight 512-byte sectors, byte 24 = 8", plain(80, 8, 2, 8), 0, disk::FORMAT_JPN2HD, false},
        {"ten 512-byte sectors", plain(80, 10, 2, 0), 0, disk::FORMAT_UNKNOWN, false},
        {"unformatted", [] { return Diskette(); }, 0,
         disk::FORMAT_UNKNOWN, true},
    };
    for (const DetectCase& c : cases) {
        SCOPED_TRACE(c.name);
        DetectRig r;
        r.insert(c.drive, c.make());
        EXPECT_EQ(disk::detect_and_apply_format(r.ui, r.state, c.drive), c.expected);
        EXPECT_EQ(r.tm.speaker.tones, c.probe_beep ? PROBE_BEEP : std::vector<Tone>{});
        // The table for 1024-byte sectors stays installed whenever the first reads failed, even if
        // no format was found. Otherwise the start-up table is in force.
        if (c.probe_beep) EXPECT_EQ(r.tm.vectors.diskette_parameters, disk::parameter_table(disk::FORMAT_JPN2HD));
        else EXPECT_EQ(r.tm.vectors.diskette_parameters, r.state.saved_parameter_vector);
    }
}

TEST(DetectFormat, AppliesTheGeometry) {
    DetectRig r;
    r.insert(1, jpn2hd_raw());
    ASSERT_EQ(disk::detect_and_apply_format(r.ui, r.state, 1), disk::FORMAT_JPN2HD);
    EXPECT_STREQ(r.state.current_format.format_name, "JPN2HD");
    // 77 cylinders * 2 heads - 1 = 153; the 159 below is the same sum for 80 cylinders.
    EXPECT_EQ(r.state.current_format.last_track, 153);
    EXPECT_EQ(std::string(r.state.current_format.bar_blank).size(), 39u);

    // A diskette in no format keeps the geometry, but the last track is back at 159.
    r.insert(1, Diskette());
    EXPECT_EQ(disk::detect_and_apply_format(r.ui, r.state, 1), disk::FORMAT_UNKNOWN);
    EXPECT_STREQ(r.state.current_format.format_name, "JPN2HD");
    EXPECT_EQ(r.state.current_format.last_track, 159);
}

TEST(DetectFormat, EmptyDriveAsksAndRetries) {
    DetectRig r;
    const int x = r.ui.screen.ui_left() + 4;
    // The action runs while the box is on screen, just before 'R' is handed out, so the diskette
    // is in the drive when the retry starts.
    r.keys.key_when("I/O ERROR [80h]", 'R', [&] {
        EXPECT_NE(r.tm.row_text(7).find("Drive not ready"), std::string::npos) << r.tm.dump();
        EXPECT_EQ(r.tm.text_at(x, 6, 1), "\xe2\x94\x8c");  // the box's corner at (ui_left + 4, 6)
        r.insert(0, rig::plain_diskette(80, 18, 2, 18));
    });
    EXPECT_EQ(disk::detect_format(r.ui, r.state, 0), disk::FORMAT_1440K);
    EXPECT_TRUE(r.keys.empty());

    ASSERT_TRUE(r.a.eject(true).ok());
    r.keys.key_when("I/O ERROR [80h]", platform::testing::keys::ESC);
    EXPECT_EQ(disk::detect_format(r.ui, r.state, 0), disk::FORMAT_GAVE_UP);
}

// A drive that answers the first reads with a fault of the drive itself
// (time-out, seek, controller) and then reads the diskette.
class FailingFirstReads : public platform::DiskBios {
public:
    FailingFirstReads(platform::DiskBios& inner, uint8_t status, int reads) : inner_(inner), status_(status), left_(reads) {}
    platform::DiskReply call(const platform::DiskRequest& request) override {
        // Only reads use up the count; other requests go through to the real drive even while
        // reads still fail.
        if (request.function == platform::DISK_READ && left_ > 0) {
            --left_;
            return {status_, 0};
        }
        return inner_.call(request);
    }

private:
    platform::DiskBios& inner_;
    uint8_t status_;
    int left_;
};

TEST(DetectFormat, DriveFaultsAskAndRetryOtherErrorsDoNot) {
    for (uint8_t status : {platform::DISK_TIMEOUT, platform::DISK_SEEK, platform::DISK_CONTROLLER}) {
        char title[32];
        std::snprintf(title, sizeof title, "I/O ERROR [%02xh]", status);
        SCOPED_TRACE(title);
        {
            DetectRig r;
            r.insert(0, rig::plain_diskette(80, 18, 2, 18));
            // Each pass fails on two reads, so four failures bring up two questions and the third
            // pass finds the format.
            FailingFirstReads failing(r.watch, status, 4);  // two passes of the probe
            r.tm.set_disk_bios(failing);
            r.keys.key_when(title, 'R');
            r.keys.key_when(title, 'R');
            EXPECT_EQ(disk::detect_format(r.ui, r.state, 0), disk::FORMAT_1440K);
            EXPECT_TRUE(r.keys.empty());
        }
        {
            DetectRig r;
            r.insert(0, rig::plain_diskette(80, 18, 2, 18));
            // One failed pass is enough here, as Esc gives up at the first question.
            FailingFirstReads failing(r.watch, status, 2);
            r.tm.set_disk_bios(failing);
            r.keys.key_when(title, platform::testing::keys::ESC);
            EXPECT_EQ(disk::detect_format(r.ui, r.state, 0), disk::FORMAT_GAVE_UP);
        }
    }
    // A fault of the medium is not asked about: the probe goes on to the
    // 1024-byte formats.
    DetectRig r;
    r.insert(0, rig::plain_diskette(80, 18, 2, 18));
    // Both 512-byte reads are used up by the errors, so a good 1.44 MB diskette ends as unknown.
    // No key is queued, so a question would make the screen keyboard fail the test.
    FailingFirstReads failing(r.watch, platform::DISK_CRC_ERROR, 2);
    r.tm.set_disk_bios(failing);
    EXPECT_EQ(disk::detect_format(r.ui, r.state, 0), disk::FORMAT_UNKNOWN);
    EXPECT_EQ(r.tm.speaker.tones, PROBE_BEEP);
}

}  // namespace
