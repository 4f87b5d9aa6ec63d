// The mini filer on an empty drive A: with the program's own critical-error
// box: retry after inserting a diskette, or abort back to the start drive.
#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>
#include <vector>

#include "ui/critical_error.h"
#include "filer/mini_filer.h"
#include "platform/testing/test_machine.h"
#include "tests/fixtures/fat_image.h"

namespace {

namespace keys = platform::testing::keys;

// Runs the filer against a test machine whose drive A: starts empty, with critical errors routed
// to the program's box. That box reads its answer from the same key script as the filer, so each
// test lists the keys for both in the order they are asked for.
class FilerOnEmptyDrive : public ::testing::Test {
protected:
    void SetUp() override {
        // The image lies in the temporary directory behind drive C:, so it is removed together
        // with the machine.
        image_ = (m.drive_c() / "dos.img").string();
        ASSERT_TRUE(fat_image::build_file({1440, "-n MYDISK", {}, {{"HELLO.TXT", "hi\n"}}}, image_));
        m.vectors.critical_error = [this](uint8_t code, uint16_t ax, uint16_t bp, uint16_t si) {
            return ui::critical_error_handler(ui, code, ax, bp, si);
        };
        // The spans point into buffers_, which is how a test reads the chosen path after the filer
        // returns.
        for (auto& b : buffers_) results_.emplace_back(b.data(), b.size());
    }
    // Starts on C:, so A: is reached only through the drive box.
    int run() { return filer::mini_filer(context_, 10, 2, "C:\\", 0, "*.*", 0, results_); }
    bool shows(const std::string& text) const { return m.dump().find(text) != std::string::npos; }

    platform::testing::TestMachine m;
    ui::Ui ui{m.machine};
    std::string image_;
    filer::SortMemory memory_;
    filer::FilerContext context_{ui, memory_};
    std::array<std::array<char, 80>, 2> buffers_{};
    std::vector<std::span<char>> results_;
};

TEST_F(FilerOnEmptyDrive, RetryAfterInsertingListsTheDiskette) {
    m.keyboard.push_keys({keys::ch('l'), keys::ch('a'), keys::ENTER});  // drive box, A:
    // Runs when the system asks for its next key, which is while the error box waits. The diskette
    // is therefore in the drive before the 'r' below is read.
    m.keyboard.push_action([&] {
        EXPECT_TRUE(shows("Fatal error Drive A:")) << m.dump();
        EXPECT_TRUE(shows("Drive not ready")) << m.dump();
        EXPECT_TRUE(m.drive_a.insert_file(image_).ok());
    });
    m.keyboard.push_key(keys::ch('r'));
    // By the next key request the retry has been carried out, so the box must be gone and the
    // listing drawn.
    m.keyboard.push_action([&] {
        EXPECT_FALSE(shows("Fatal error")) << m.dump();
        EXPECT_TRUE(shows("MYDISK")) << m.dump();
        EXPECT_TRUE(shows("< VOL >")) << m.dump();
        EXPECT_TRUE(shows("HELLO")) << m.dump();
    });
    m.keyboard.push_key(keys::ESC);
    EXPECT_EQ(run(), -1);
}

TEST_F(FilerOnEmptyDrive, AbortReturnsToTheStartDriveAndOpensTheDriveBox) {
    m.keyboard.push_keys({keys::ch('l'), keys::ch('a'), keys::ENTER});
    m.keyboard.push_action([&] { EXPECT_TRUE(shows("Drive not ready")) << m.dump(); });
    m.keyboard.push_key(keys::ch('a'));  // abort
    m.keyboard.push_action([&] {
        EXPECT_FALSE(shows("Fatal error")) << m.dump();
        EXPECT_TRUE(shows("Drive[C]")) << m.dump();
        // Drives count from 0 for A:, so 2 is C:, where run() started.
        EXPECT_EQ(m.dos.current_drive(), 2);
    });
    m.keyboard.push_keys({keys::ENTER, keys::ESC});
    EXPECT_EQ(run(), -1);
}

// The diskette of the entry drive A: is taken out while the filer lists
// it; Backspace reads the drive again and meets the box.
TEST_F(FilerOnEmptyDrive, EmptiedEntryDriveLetsEveryAnswerOut) {
    // One way through the error box when the failing drive is also the one the filer started on,
    // so there is no other start drive to go back to.
    struct Case {
        const char* what;
        bool reinsert;               // the diskette goes back before the keys
        std::vector<uint16_t> keys;  // in the boxes, then in the filer
        int result;
        const char* chosen;  // results[0] when result is 0
    };
    const Case cases[] = {
        {"abort", false, {keys::ch('a')}, -1, nullptr},
        {"Esc retries, then abort", false, {keys::ESC, keys::ch('a')}, -1, nullptr},
        // Both searches of the reading fail, then "File not found".
        {"ignore, Esc", false, {keys::ch('i'), keys::ch('i'), keys::ESC}, -1, nullptr},
        {"ignore, any key", false, {keys::ch('i'), keys::ch('i'), keys::ENTER}, 0, "A:\\"},
        {"retry", true, {keys::ch('r'), keys::DOWN, keys::ENTER}, 0, "A:\\HELLO.TXT"},
    };
    // Gives each row its own letter, 'a' for row 0 to 'y' for row 24, so that the final comparison
    // with the saved dump notices a row left overwritten or restored in the wrong place.
    for (int row = 0; row < 25; ++row) ui.screen.put_text(0, row, 0x07, std::string(80, 'a' + row).c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A case may leave the diskette in, as "retry" does, so each one starts by ejecting it and
        // inserting the image anew.
        if (m.drive_a.has_diskette()) {
            ASSERT_TRUE(m.drive_a.eject().ok());
        }
        ASSERT_TRUE(m.drive_a.insert_file(image_).ok());
        (void)m.dos.select_drive(0);
        // A filler that no expected path starts with, so an untouched buffer can be told from a
        // written one.
        buffers_[0].fill('Z');
        const std::string before = m.dump();
        // Ejects only once the filer first looks for a key, so its opening read of A: still finds
        // the diskette.
        m.keyboard.push_action([&] { EXPECT_TRUE(m.drive_a.eject().ok()); });
        m.keyboard.push_key(keys::BACKSPACE);
        m.keyboard.push_action([&] {
            EXPECT_TRUE(shows("Fatal error Drive A:")) << m.dump();
            EXPECT_TRUE(shows("Drive not ready")) << m.dump();
            // Putting the diskette back while the box is open lets the following 'r' succeed.
            if (c.reinsert) {
                EXPECT_TRUE(m.drive_a.insert_file(image_).ok());
            }
        });
        for (uint16_t k : c.keys) m.keyboard.push_key(k);
        // No case expects -2, so it cannot pass for a real result.
        int got = -2;
        try {
            // Unlike run(), this passes an empty start path, with A: selected as the current drive
            // beforehand.
            got = filer::mini_filer(context_, 10, 2, "", 0, "*.*", 0, results_);
        } catch (const platform::testing::KeyScriptDry&) {
            m.keyboard.clear();
            continue;  // already failed, with the screen
        }
        EXPECT_EQ(got, c.result);
        // Leftover keys would mean the filer ended earlier than the case describes.
        EXPECT_TRUE(m.keyboard.empty());
        if (c.chosen) {
            EXPECT_EQ(std::string(buffers_[0].data()), c.chosen);
        } else {
            // A cancelled run must leave the caller's buffer as it was.
            EXPECT_EQ(buffers_[0][0], 'Z');
        }
        EXPECT_EQ(m.dos.current_drive(), 0);
        EXPECT_EQ(m.dump(), before);
        // Keeps keys left by a failed case out of the next one.
        m.keyboard.clear();
    }
}

}  // namespace
