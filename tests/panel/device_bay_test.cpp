// A drive letter whose queue holds image files and real drives (modelled
// devices): N moves between them and raises the change line, the panel and
// the status line name the device, and what only a user's hands can do on
// a real drive is said instead of done.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/cp932.h"
#include "platform/device/device_drive.h"
#include "platform/floppy/floppy_disk_bios.h"
#include "platform/host/drive_bay.h"
#include "platform/host/drive_panel.h"
#include "platform/host/drive_status_line.h"
#include "platform/host/host_notice.h"
#include "platform/testing/device_model.h"
#include "platform/video.h"

using namespace platform;
using platform::host::DriveBay;
using platform::host::OpenedDrive;
using platform::testing::DeviceModel;
using platform::testing::LAYOUT_1232K;
using platform::testing::LAYOUT_1440K;
using platform::testing::Medium;

namespace {

// Scan code in the high byte, ASCII code in the low byte, as the keyboard BIOS returns keys.
constexpr uint16_t KEY_ESC = 0x011B;
// 80 cylinders x 2 heads x 18 sectors x 512 bytes.
constexpr size_t RAW_1440K = 1474560;
constexpr std::array<uint8_t, 11> TABLE_512_18{0xDF, 0x02, 0x25, 0x02, 0x12, 0x1B, 0xFF, 0x6C, 0xF6, 0x0F, 0x08};

// The step through uint8_t stops sign extension: where char is signed, byte 0x93 would otherwise
// become 0xFF93 and carry a false scan code.
uint16_t key(char c) { return static_cast<uint16_t>(static_cast<uint8_t>(c)); }

// Device paths lead to the two models through a map, so no real device is opened. The bays of a
// test reach into this fixture and must be gone before it; as locals of the test body they are.
class DeviceBay : public ::testing::Test {
protected:
    DeviceBay()
        : video(25, 80),
          first(device::DeviceKind::UFI, Medium::diskette(LAYOUT_1440K, 1), "/dev/sdq"),
          second(device::DeviceKind::PLAIN, Medium::diskette(LAYOUT_1232K, 2), "/dev/loop9") {
        // mkdtemp writes the final name over the X's, so it needs a string it may change.
        std::string pattern = (std::filesystem::temp_directory_path() / "zeb-bay-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        first.set_identity("TEAC", "FD-05PUB");
        models["/dev/sdq"] = &first;
        models["/dev/loop9"] = &second;
    }
    ~DeviceBay() override {
        // With an error code remove_all reports a failure instead of throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    std::string image(const std::string& name) const {
        std::string path = (dir / name).string();
        // The temporary stream is closed at the end of this statement, so the file is complete
        // when its path is returned.
        std::ofstream(path, std::ios::binary) << std::string(RAW_1440K, '\0');
        return path;
    }
    std::unique_ptr<DriveBay> bay() {
        // The prefix alone decides: a path under /dev/ goes to the opener below, anything else is
        // an image file.
        auto is_device = [](const std::string& path) { return path.rfind("/dev/", 0) == 0; };
        auto open = [this](const std::string& path) {
            // at() throws for a path that has no model, so a mistyped device name ends the test
            // instead of passing as an empty drive.
            auto drive = std::make_unique<device::DeviceDrive>(models.at(path)->node(), device::DeviceSetup{});
            // A refused device comes back as no drive plus the reason, the text that set_queue's
            // caller gets to see.
            if (floppy::Outcome opened = drive->open(); !opened.ok()) return OpenedDrive{nullptr, opened.error};
            return OpenedDrive{std::move(drive), {}};
        };
        return std::make_unique<DriveBay>(CMOS_TYPE_1440K, true, is_device, open);
    }
    static uint8_t read_boot(floppy::DiskDrive& drive, const std::array<uint8_t, 11>& table) {
        // Room for one sector of either diskette, 512 or 1024 bytes; only the status is of
        // interest.
        std::vector<uint8_t> buffer(1024);
        DiskRequest request{DISK_READ, 0, 0, 0, 1, 1, buffer.data(), buffer.size()};
        return drive.call(request, table.data()).status;
    }

    std::string screen() const {
        std::string text;
        for (int y = 0; y < video.rows(); ++y) {
            // A row is collected as bytes and converted as a whole, because a double-byte
            // character lies in two cells and neither half can be converted alone.
            std::string chars;
            for (int x = 0; x < video.columns(); ++x) chars += static_cast<char>(video.char_at(x, y));
            text += cp932_cells_to_utf8(chars) + "\n";
        }
        return text;
    }
    // Runs the panel on `drive` in A: with these keys, each checked before it
    // is handed out; Esc at the end.
    void panel(floppy::DiskDrive& drive, floppy::DiskDrive& other, std::vector<std::pair<uint16_t, std::string>> keys) {
        // A step's text is checked before its key is handed out, so it shows the effect of the
        // step before it.
        std::deque<std::pair<uint16_t, std::string>> steps(keys.begin(), keys.end());
        (void)host::run_drive_panel(video, [&]() -> uint16_t {
            if (steps.empty()) return KEY_ESC;
            auto [k, expected] = steps.front();
            steps.pop_front();
            if (!expected.empty()) {
                EXPECT_NE(screen().find(expected), std::string::npos) << expected << "\n" << screen();
            }
            return k;
        }, host::PanelDrives{&drive, &other, 0});
    }

    std::filesystem::path dir;
    Video video;
    DeviceModel first;
    DeviceModel second;
    // Points at the members above and owns nothing.
    std::map<std::string, DeviceModel*> models;
};

TEST_F(DeviceBay, NextMovesThroughImagesAndDevicesRaisingTheChangeLineEachTime) {
    const std::string one = image("one.img");
    auto drive = bay();
    ASSERT_TRUE(drive->set_queue({one, "/dev/sdq", "/dev/loop9"}).ok());
    // Five turns over a queue of three: turn 3 wraps round to position 0, turn 4 is the first
    // device again.
    const std::vector<std::string> expected_paths{one, "/dev/sdq", "/dev/loop9", one, "/dev/sdq"};
    for (size_t turn = 0; turn < expected_paths.size(); ++turn) {
        SCOPED_TRACE(expected_paths[turn]);
        ASSERT_TRUE(drive->insert_next().ok());
        EXPECT_EQ(drive->path(), expected_paths[turn]);
        EXPECT_EQ(drive->queue_position(), static_cast<int>(turn % 3));
        EXPECT_EQ(drive->holds_device(), expected_paths[turn] != one);
        // This read reports the change and thereby takes the line down, so the second read reaches
        // the medium.
        EXPECT_EQ(read_boot(*drive, TABLE_512_18), DISK_CHANGED) << "the first access after N";
        const uint8_t status = read_boot(*drive, TABLE_512_18);
        // The 1232 KB diskette has no 512-byte sectors.
        EXPECT_EQ(status, expected_paths[turn] == "/dev/loop9" ? DISK_SECTOR_NOT_FOUND : DISK_OK);
    }
    EXPECT_EQ(drive->describe(), "TEAC FD-05PUB /dev/sdq, 1.44 MB");
}

TEST_F(DeviceBay, ADeviceThatIsRefusedIsNamedBeforeAnythingIsInserted) {
    // The refusal comes from set_queue itself, before insert_next is ever called, and it names
    // both the device and its mount point.
    second.set_busy(true);
    auto drive = bay();
    const floppy::Outcome queued = drive->set_queue({"/dev/sdq", "/dev/loop9"});
    ASSERT_FALSE(queued.ok());
    EXPECT_NE(queued.error.find("/dev/loop9"), std::string::npos) << queued.error;
    EXPECT_NE(queued.error.find("mounted at /mnt/test"), std::string::npos) << queued.error;
}

TEST_F(DeviceBay, ALoneDeviceStaysAndThePanelSaysWhatIsDoneByHand) {
    auto drive = bay();
    auto other = bay();
    ASSERT_TRUE(drive->set_queue({"/dev/sdq"}).ok());
    ASSERT_TRUE(drive->insert_next().ok());
    // With a single entry there is nothing to move on to: the call fails and the device stays in
    // the drive.
    EXPECT_FALSE(drive->insert_next().ok());
    EXPECT_EQ(drive->path(), "/dev/sdq");
    const std::string shown = "TEAC FD-05PUB /dev/sdq, 1.44 MB";
    // The text beside W is the answer to E, and the one beside Esc the answer to W.
    panel(*drive, *other,
          {{key('e'), shown}, {key('w'), "take the diskette out by hand"}, {KEY_ESC, "write-protect tab by hand"}});
    EXPECT_TRUE(drive->has_diskette());
    EXPECT_EQ(host::drive_status_line(*drive, *other), "A: " + shown + " | B: empty | F12/Ctrl-]: drives");
    // Stands for the user's hand at the drive. The status line is read after a poll, and then has
    // "no diskette" in place of the size while the device keeps its name.
    first.eject();
    (void)drive->poll();
    EXPECT_EQ(host::drive_status_line(*drive, *other), "A: TEAC FD-05PUB /dev/sdq, no diskette | B: empty | F12/Ctrl-]: drives");
}

TEST_F(DeviceBay, ANoticeIsShownOverTheScreenUntilAKeyAndTheScreenComesBack) {
    for (int rows : {25, 30}) {
        SCOPED_TRACE(rows);
        Video small(rows, 80);
        // Characters and attributes both get a pattern, two bytes a cell, so the comparison at the
        // end also catches a lost colour.
        for (int i = 0; i < small.cell_count() * 2; ++i) small.cells()[i] = static_cast<uint8_t>('a' + i % 26);
        const std::vector<uint8_t> before(small.cells(), small.cells() + small.cell_count() * 2);
        // Without this flag a box that never asked for a key would skip the check inside the
        // lambda and still pass.
        bool asked = false;
        host::run_notice_box(small, [&]() -> uint16_t {
            std::string text;
            for (int y = 0; y < small.rows(); ++y)
                for (int x = 0; x < small.columns(); ++x) text += static_cast<char>(small.char_at(x, y));
            EXPECT_NE(text.find("A: /dev/sdq cannot format 8 x 1024"), std::string::npos) << text;
            asked = true;
            return KEY_ESC;
        }, "A: /dev/sdq cannot format 8 x 1024 (1232 KB); it formats 18 x 512 (1.44 MB)");
        EXPECT_TRUE(asked);
        EXPECT_EQ(std::vector<uint8_t>(small.cells(), small.cells() + small.cell_count() * 2), before);
    }
}

}  // namespace
