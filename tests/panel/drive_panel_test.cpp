// The F12 drive panel over two drives with image files in a scratch
// directory, driven by scripted keys.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/cp932.h"
#include "platform/floppy/d88_image.h"
#include "platform/floppy/diskette.h"
#include "platform/floppy/drive.h"
#include "platform/floppy/image_file.h"
#include "platform/host/drive_panel.h"
#include "platform/host/drive_status_line.h"
#include "platform/video.h"

using namespace platform;
using namespace platform::floppy;
using platform::host::drive_status_line;
using platform::host::PanelDrives;
using platform::host::run_drive_panel;

namespace {

// Scan code above, ASCII code below. F12 and Ins have a low byte of zero, so only the whole word
// tells them apart.
constexpr uint16_t KEY_ESC = 0x011B;
constexpr uint16_t KEY_F12 = 0x8600;
constexpr uint16_t KEY_INS = 0x5200;
constexpr uint16_t KEY_ENTER = 0x1C0D;
constexpr uint16_t KEY_BS = 0x0E08;
constexpr uint16_t KEY_DEL_BYTE = 0x007F;  // what terminals send for Backspace
// The sizes are 80 x 2 x 18 x 512 and 80 x 2 x 15 x 512 bytes; a raw image has no header, so its
// length has to match the format.
constexpr size_t RAW_1440K = 1474560;
constexpr size_t RAW_1200K = 1228800;  // what the 1.2 MB drive B: takes

// Gives scan code 0. The step through uint8_t keeps bytes from 0x80 up out of the high byte.
uint16_t key(char c) { return static_cast<uint16_t>(static_cast<uint8_t>(c)); }

// Keeps each range of cells the video reports as (first cell, count), so a test can see what was
// sent to the terminal last.
class RecordingSink : public VideoSink {
public:
    void cells_shown(int first, int count) override { shown.emplace_back(first, count); }
    void cursor_changed() override {}
    std::vector<std::pair<int, int>> shown;
};

// A is a 1.44 MB drive and B a 1.2 MB one, so the panel's text tells them apart and an image for
// B: has to be made in its own size.
class PanelTest : public ::testing::Test {
protected:
    PanelTest() : video(25, 80), a(CMOS_TYPE_1440K), b(CMOS_TYPE_1200K) {
        // mkdtemp fills in the X's in place and gives each test a directory of its own.
        std::string pattern = (std::filesystem::temp_directory_path() / "zeb-panel-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        video.set_sink(&sink);
    }
    ~PanelTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    std::string file(const std::string& name) const { return (dir / name).string(); }
    // All zeros is enough, since the size alone makes it a raw image; a changed first byte later
    // shows that somebody wrote to the file.
    std::string zero_image(const std::string& name, size_t size = RAW_1440K) const {
        std::string path = file(name);
        std::ofstream out(path, std::ios::binary);
        out << std::string(size, '\0');
        return path;
    }

    // Keys are handed out in turn; before each one its check sees the state
    // the keys before it left. Esc once the script is used up, so a panel
    // that wants more keys cannot hang the test.
    struct Step {
        uint16_t key;
        std::function<void()> check;
    };
    // The script has to fit exactly: a key too many asked for fails inside the lambda, a key left
    // over fails after the panel has closed.
    void run(std::vector<Step> script) {
        std::deque<Step> steps(script.begin(), script.end());
        run_drive_panel(video, [&]() -> uint16_t {
            if (steps.empty()) {
                ADD_FAILURE() << "the panel read more keys than scripted";
                return KEY_ESC;
            }
            // Copied, because pop_front ends the life of the element that front() refers to.
            Step step = steps.front();
            steps.pop_front();
            // The check comes before the key is returned, so it sees what the previous key did,
            // not this one.
            if (step.check) step.check();
            return step.key;
        }, PanelDrives{&a, &b});
        EXPECT_TRUE(steps.empty()) << "the panel closed early";
    }
    static std::vector<Step> typed(const std::string& text) {
        std::vector<Step> steps;
        // The null check becomes an empty function, which run skips.
        for (char c : text) steps.push_back({key(c), nullptr});
        return steps;
    }
    static void append(std::vector<Step>& to, const std::vector<Step>& more) {
        to.insert(to.end(), more.begin(), more.end());
    }

    std::string screen() const {
        std::string text;
        for (int y = 0; y < video.rows(); ++y) {
            // 160 is 80 cells of two bytes, so this holds for the 80-column video of this fixture
            // only.
            std::string row(reinterpret_cast<const char*>(video.cells()) + y * 160, 160);
            std::string chars;
            // Even bytes are characters, odd ones attributes. The row is converted in one piece so
            // that the two halves of a double-byte character stay together.
            for (size_t i = 0; i < row.size(); i += 2) chars += row[i];
            text += cp932_cells_to_utf8(chars) + "\n";
        }
        return text;
    }
    // Returns a check for later: the screen is read when the step runs, while the text is copied
    // now because the argument may be a temporary.
    std::function<void()> shows(const std::string& text) {
        return [this, text] { EXPECT_NE(screen().find(text), std::string::npos) << text << "\n" << screen(); };
    }

    std::filesystem::path dir;
    Video video;
    RecordingSink sink;
    Drive a;
    Drive b;
};

TEST_F(PanelTest, EscAndF12CloseAndTheScreenComesBackExactly) {
    for (uint16_t close : {KEY_ESC, KEY_F12}) {
        SCOPED_TRACE(close);
        // Fills attributes as well as characters with changing values, so a screen that is merely
        // cleared or redrawn in one colour does not pass.
        for (int i = 0; i < video.cell_count() * 2; ++i) video.cells()[i] = static_cast<uint8_t>(i * 37 + 11);
        std::vector<uint8_t> before(video.cells(), video.cells() + video.cell_count() * 2);
        video.set_cursor(7, 3);
        video.set_cursor_lines(CURSOR_LINES_HALF);
        // Forgets the ranges from before the panel, so the last one recorded below comes from its
        // closing.
        sink.shown.clear();
        // An input field moves the cursor and changes its shape on the way.
        run({{KEY_INS, shows("A: 1.44 MB drive")}, {key('x'), shows("file name")},
             {KEY_ESC, [&] { EXPECT_EQ(video.char_at(video.cursor_x() - 1, video.cursor_y()), 'x'); }},
             {close, nullptr}});
        EXPECT_EQ(std::vector<uint8_t>(video.cells(), video.cells() + video.cell_count() * 2), before);
        EXPECT_EQ(video.cursor_x(), 7);
        EXPECT_EQ(video.cursor_y(), 3);
        EXPECT_EQ(video.cursor_lines(), CURSOR_LINES_HALF);
        ASSERT_FALSE(sink.shown.empty());
        // The restored screen is reported as one range of all 25 x 80 = 2000 cells; without it the
        // terminal would go on showing the panel.
        EXPECT_EQ(sink.shown.back(), std::make_pair(0, video.cell_count()));
    }
}

TEST_F(PanelTest, NextCyclesTheQueueRoundAndRaisesTheChangeLine) {
    std::string one = zero_image("one.img");
    std::string two = zero_image("two.img");
    // Queueing inserts nothing yet: the first N brings in entry 0.
    a.set_queue({one, two});
    // The line is taken down after each look, so the next insertion has to raise it anew.
    auto inserted = [this](int position) {
        return [this, position] {
            EXPECT_EQ(a.queue_position(), position);
            EXPECT_TRUE(a.change_line());
            a.clear_change_line();
        };
    };
    // Three presses give positions 0, 1 and 0 again, each seen by the step after the press; small
    // and capital N do the same.
    run({{key('n'), nullptr},
         {key('N'), [&] { inserted(0)(); shows("* 1 one.img")(); }},
         {key('n'), [&] { inserted(1)(); shows("* 2 two.img")(); }},
         {KEY_ESC, inserted(0)}});
    EXPECT_EQ(a.path(), one);
    EXPECT_FALSE(b.has_diskette());
}

TEST_F(PanelTest, EjectAndWriteProtectionActOnTheSelectedDrive) {
    ASSERT_TRUE(a.insert_file(zero_image("a.img")).ok());
    // Sized for the 1.2 MB drive, unlike the image in A:.
    ASSERT_TRUE(b.insert_file(zero_image("b.img", RAW_1200K)).ok());
    // W sets the protection on B: and the second W takes it off. The first E ejects B:, the second
    // finds it empty and leaves A: alone; only after A is pressed does E eject A:.
    run({{key('b'), nullptr},
         {key('w'), shows("> B: 1.2 MB drive")},
         {key('W'), [&] {
              EXPECT_TRUE(b.diskette()->write_protected());
              EXPECT_FALSE(a.diskette()->write_protected());
              shows("b.img, write-protected")();
          }},
         {key('e'), [&] { EXPECT_FALSE(b.diskette()->write_protected()); }},
         {key('e'), [&] { EXPECT_FALSE(b.has_diskette()); EXPECT_TRUE(a.has_diskette()); }},
         {key('a'), shows("B: is empty")},
         {key('e'), nullptr},
         {KEY_ESC, [&] { EXPECT_FALSE(a.has_diskette()); }}});
}

TEST_F(PanelTest, InsInsertsABlankDisketteUnderTheTypedName) {
    std::string path = file("new.img");
    std::vector<Step> script{{KEY_INS, nullptr}};
    // Two letters too many, one removed by each of the two Backspace codes, which leaves exactly
    // the path.
    append(script, typed(path + "xy"));
    script.push_back({KEY_BS, nullptr});
    script.push_back({KEY_DEL_BYTE, nullptr});
    script.push_back({KEY_ENTER, nullptr});
    // Esc in the field cancels only the field.
    script.push_back({KEY_INS, [&] { shows("blank diskette new.img inserted")(); }});
    append(script, typed("other.img"));
    // The first Esc leaves the name field, the second closes the panel; the diskette inserted
    // before stays in.
    script.push_back({KEY_ESC, nullptr});
    script.push_back({KEY_ESC, nullptr});
    run(script);
    ASSERT_TRUE(a.has_diskette());
    EXPECT_EQ(a.path(), path);
    EXPECT_TRUE(a.diskette()->blank());
    // The new diskette becomes the whole queue.
    EXPECT_EQ(a.queue(), std::vector<std::string>{path});
    EXPECT_FALSE(std::filesystem::exists(path));  // made by the first save
}

// A blank diskette whose file could never be made, or would be the other
// drive's file, is refused: two diskettes saved into one file lose one.
TEST_F(PanelTest, ANewBlankDisketteNeedsItsDirectoryAndAFileOfItsOwn) {
    b.set_queue({});
    // This file is not on the disk yet, so a test for an existing file would not find the clash;
    // the name has to be compared with the other drive's.
    ASSERT_TRUE(b.insert_blank(file("b-new.img")).ok());
    for (const auto& [name, problem] : {std::pair{file("none/x.img"), "no such directory"},
                                        std::pair{file("b-new.img"), "the other drive's file"}}) {
        std::vector<Step> script{{KEY_INS, nullptr}};
        append(script, typed(name));
        script.push_back({KEY_ENTER, nullptr});
        script.push_back({KEY_ESC, shows(problem)});
        run(script);
        EXPECT_FALSE(a.has_diskette()) << name;
    }
}

TEST_F(PanelTest, AnExistingFileIsNotTakenForANewBlankDiskette) {
    std::string existing = zero_image("old.img");
    std::vector<Step> script{{KEY_INS, nullptr}};
    append(script, typed(existing));
    script.push_back({KEY_ENTER, nullptr});
    script.push_back({KEY_ESC, shows("old.img: already exists")});
    run(script);
    EXPECT_FALSE(a.has_diskette());
    // The old file has neither been emptied nor replaced.
    EXPECT_EQ(std::filesystem::file_size(existing), RAW_1440K);
}

TEST_F(PanelTest, TypedCp932TextBecomesAUtf8FileName) {
    // 日本 typed through an input method: CP932 bytes with scan code 0.
    std::vector<Step> script{{KEY_INS, nullptr}};
    // The second byte of the second character is 0x7B, an ASCII brace when taken alone, so the
    // field has to keep the pairs together.
    append(script, typed(dir.string() + "/\x93\xfa\x96\x7b.img"));
    script.push_back({KEY_ENTER, nullptr});
    script.push_back({KEY_ESC, shows("日本.img")});
    run(script);
    // The same two characters as three UTF-8 bytes each.
    EXPECT_EQ(a.path(), dir.string() + "/\xe6\x97\xa5\xe6\x9c\xac.img");
}

TEST_F(PanelTest, ErrorsAreShownOnTheMessageLine) {
    // Takes the drive itself away, which gives other messages than an empty drive.
    b = Drive(CMOS_TYPE_NONE);
    run({{key('n'), nullptr},  // nothing queued
         {key('b'), shows("A: has no images queued")},
         {key('e'), shows("B: no drive")},
         {KEY_ESC, shows("B: has no drive")}});
    std::string odd = file("odd.img");
    // These 14 characters match no diskette size, and the message below gives that length as the
    // reason.
    std::ofstream(odd) << "not a diskette";
    a.set_queue({odd});
    ASSERT_TRUE(a.insert_file(zero_image("ok.img")).ok());
    run({{key('n'), nullptr}, {KEY_ESC, shows("odd.img: 14 bytes")}});
}

// A raw file cannot hold a diskette with unformatted tracks: eject is
// refused and the panel offers saving in another container or discarding.
class UnsavableChanges : public PanelTest {
protected:
    void SetUp() override {
        raw = file("part.img");
        ASSERT_TRUE(a.insert_blank(raw).ok());
        // Only cylinder 0 head 0 is formatted. Raw data has no way to mark the missing tracks, so
        // storage_problem must name one before the tests start.
        a.diskette()->set_track(0, 0, make_track(0, 0, 18, 2, 0xE5));
        ASSERT_FALSE(a.storage_problem().empty());
    }
    std::string raw;
};

TEST_F(UnsavableChanges, SaveAsD88ThenEject) {
    std::string d88 = file("part.d88");
    std::vector<Step> script{{key('e'), shows("not storable as raw")}};
    // The field offers the name with .d88; type our own instead.
    script.push_back({key('s'), shows("S save as .d88/.imd  D discard")});
    // Empties the field whatever the length of the suggested path; further Backspaces in an empty
    // field do nothing.
    for (int i = 0; i < 300; ++i) script.push_back({KEY_BS, nullptr});
    append(script, typed(d88));
    script.push_back({KEY_ENTER, nullptr});
    // The save also completes the eject that was refused, with no second E.
    script.push_back({KEY_ESC, shows("A: ejected")});
    run(script);
    EXPECT_FALSE(a.has_diskette());
    EXPECT_TRUE(std::filesystem::exists(d88));
    // The raw name was only a plan: the diskette went into the other container and no file was
    // made here.
    EXPECT_FALSE(std::filesystem::exists(raw));
}

TEST_F(UnsavableChanges, DiscardEjectsAndEscKeepsTheDiskette) {
    // The first Esc leaves the question and keeps the diskette, the second closes the panel.
    run({{key('e'), nullptr}, {KEY_ESC, nullptr}, {KEY_ESC, shows("diskette kept")}});
    ASSERT_TRUE(a.has_diskette());
    // Still marked as changed, so the next eject asks again instead of dropping the data.
    EXPECT_TRUE(a.diskette()->modified());
    run({{key('e'), nullptr}, {key('d'), nullptr}, {KEY_ESC, shows("changes were discarded")}});
    EXPECT_FALSE(a.has_diskette());
    EXPECT_FALSE(std::filesystem::exists(raw));
}

TEST_F(UnsavableChanges, TheSuggestedNameSavesAsD88) {
    // The first text is checked before any key is given, so the panel shows the problem as soon as
    // it opens. S pressed without an eject saves and keeps the diskette in the drive.
    run({{key('S'), shows("not storable as raw: cylinder 0 head 1")},
         {KEY_ENTER, shows("part.d88")},
         {KEY_ESC, shows("saved as part.d88")}});
    // From here on the drive belongs to the new file.
    EXPECT_EQ(a.path(), file("part.d88"));
    EXPECT_TRUE(a.storage_problem().empty());
    EXPECT_TRUE(std::filesystem::exists(file("part.d88")));
}

TEST_F(PanelTest, ARawFileNamedD88IsOfferedAnotherNameThanItsOwn) {
    std::string raw = zero_image("part.d88");
    ASSERT_TRUE(a.insert_file(raw).ok());
    // The contents are raw in spite of the file's name. Swapping the extension for .d88 would
    // offer the very file in use, so .imd is suggested.
    a.diskette()->unformat_track(5, 0);
    run({{key('S'), shows("not storable as raw")},
         {KEY_ENTER, shows("part.imd")},
         {KEY_ESC, shows("saved as part.imd")}});
    EXPECT_EQ(a.path(), file("part.imd"));
    EXPECT_EQ(a.container(), Container::IMD);
    // The file it came from keeps its full size.
    EXPECT_EQ(std::filesystem::file_size(raw), RAW_1440K);
}

TEST_F(PanelTest, SavingATwoDiskD88AsIMDSaysItsFurtherDisksStayBehind) {
    Diskette two;
    two.set_track(0, 0, make_track(0, 0, 18, 2, 0xE5));
    // A second, empty disk to follow the first one in the same file; D88 can hold several, IMD
    // cannot.
    two.extras.d88_other_disks = *save_d88(Diskette()).value;
    ASSERT_TRUE(save_image_file(two, file("two.d88"), Container::D88).ok());
    // The length with both disks, the measure for the two saves below.
    const auto size = std::filesystem::file_size(file("two.d88"));
    ASSERT_TRUE(a.insert_file(file("two.d88")).ok());
    // Three Backspaces remove "d88" from the suggested name, and the letters typed after them make
    // it two-saved.imd. The extension picks the container.
    run({{key('S'), nullptr},
         {KEY_BS, shows("two-saved.d88")}, {KEY_BS, nullptr}, {KEY_BS, nullptr},
         {key('i'), nullptr}, {key('m'), nullptr}, {key('d'), nullptr},
         {KEY_ENTER, nullptr},
         {KEY_ESC, shows("saved as two-saved.imd; its further disks stay in the old file only")}});
    EXPECT_EQ(a.container(), Container::IMD);
    EXPECT_EQ(std::filesystem::file_size(file("two.d88")), size);
    // Saved as D88 they go along, and nothing is said.
    ASSERT_TRUE(a.insert_file(file("two.d88")).ok());
    run({{key('S'), nullptr}, {KEY_ENTER, nullptr}, {KEY_ESC, [&] {
             shows("saved as two-saved.d88")();
             EXPECT_EQ(screen().find("further disks"), std::string::npos) << screen();
         }}});
    // As long as the original, so the second disk was written too.
    EXPECT_EQ(std::filesystem::file_size(file("two-saved.d88")), size);
}

TEST(DriveStatusLine, NamesBothDrivesAndKeepsControlBytesOut) {
    Drive a;
    Drive b(CMOS_TYPE_NONE);
    // A drive without a diskette and a missing drive read differently.
    EXPECT_EQ(drive_status_line(a, b), "A: empty | B: no drive | F12/Ctrl-]: drives");
    std::string dir = std::filesystem::temp_directory_path().string();
    // An escape sequence and a byte that is not UTF-8 in the name: both come out as question
    // marks, so printing the line cannot steer the terminal. No file is made by inserting a blank.
    ASSERT_TRUE(a.insert_blank(dir + "/zeb-panel-\x1b[2J\xff.img").ok());
    EXPECT_EQ(drive_status_line(a, Drive()), "A: zeb-panel-?[2J?.img, new | B: empty | F12/Ctrl-]: drives");
}

TEST(Utf8ToCells, UnmappableAndControlCharactersBecomeQuestionMarks) {
    // The second character becomes its two CP932 bytes. The emoji is four bytes but one character
    // and gives one question mark; the control byte and the stray 0xFF give one each, three in
    // all.
    EXPECT_EQ(host::utf8_to_cells("a\xe6\x97\xa5\xf0\x9f\x98\x80\x01\xff"), "a\x93\xfa???");
}

// On a taller terminal the panel opens on the drive in use, lists the
// whole queue, and cuts a long name so that its own name stays in view.
TEST(PanelLayout, OpensOnTheGivenDriveListsTheQueueAndCutsLongNames) {
    Video video(40, 80);
    Drive a(CMOS_TYPE_1440K);
    Drive b(CMOS_TYPE_1200K);
    std::vector<std::string> queue;
    // Eight entries, which 40 rows can show without a line that counts the rest.
    for (int i = 1; i <= 8; ++i) queue.push_back("/tmp/q" + std::to_string(i) + ".img");
    a.set_queue(queue);
    // 97 characters, more than a row holds, so the front has to be cut.
    const std::string long_path = "/tmp/" + std::string(70, 'd') + "/the-diskette-of-b.img";
    ASSERT_TRUE(b.insert_blank(long_path).ok());
    std::string seen;
    const int last = run_drive_panel(video, [&]() -> uint16_t {
        // The only key asked for is Esc, so this collects the panel as it first opens.
        for (int y = 0; y < video.rows(); ++y) {
            std::string chars;
            for (int x = 0; x < video.columns(); ++x) chars += static_cast<char>(video.char_at(x, y));
            seen += cp932_cells_to_utf8(chars) + "\n";
        }
        return KEY_ESC;
    }, PanelDrives{&a, &b, 1});
    // The panel returns the drive selected at the end; with no A or B pressed that is the one it
    // was opened on.
    EXPECT_EQ(last, 1);
    EXPECT_NE(seen.find("> B: 1.2 MB drive"), std::string::npos) << seen;
    EXPECT_NE(seen.find("8 q8.img"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("more)"), std::string::npos) << seen;
    // The dots stand for the front of the path; its tail and the state after it are still there.
    EXPECT_NE(seen.find("     ...dddd"), std::string::npos) << seen;
    EXPECT_NE(seen.find("d/the-diskette-of-b.img, blank"), std::string::npos) << seen;
    // Fails for a row with a character in column 79 behind a blank in column 78.
    for (int y = 0; y < video.rows(); ++y)
        EXPECT_TRUE(video.char_at(79, y) == ' ' || video.char_at(78, y) != ' ') << "row " << y << " stays in the box";
}

}  // namespace

// A master the user keeps read-only stays as it is: W says why and offers a
// save under another name, which then is the writable diskette. The mode
// alone decides, so root (who may write anything) is held too.
TEST_F(PanelTest, AReadOnlyFileStaysProtectedAndWOffersAnotherName) {
    const std::string master = zero_image("master.img");
    // Takes away write permission for everybody, the owner included.
    ASSERT_EQ(::chmod(master.c_str(), 0444), 0);
    ASSERT_TRUE(a.insert_file(master).ok());
    ASSERT_TRUE(a.write_protected());
    // The first Esc turns the offer down, the second closes the panel, and the protection stays on
    // either way.
    run({{key('w'), nullptr},
         {KEY_ESC, shows("master.img is read-only (mode 444), so A: stays write-protected")},
         {KEY_ESC, shows("A: stays write-protected")}});
    EXPECT_TRUE(a.write_protected());

    std::vector<Step> script{{key('w'), nullptr}, {key('s'), shows("S save the diskette under another name")}};
    // Clears the suggested name before another one is typed.
    for (int i = 0; i < 300; ++i) script.push_back({KEY_BS, nullptr});
    append(script, typed(file("copy.img")));
    script.push_back({KEY_ENTER, nullptr});
    script.push_back({KEY_ESC, shows("A: saved as copy.img, writable")});
    run(script);
    EXPECT_EQ(a.path(), file("copy.img"));
    EXPECT_FALSE(a.write_protected());
    // Changes the first byte from 0 to 0xAB, so a save that went to the wrong file would show in
    // the master.
    a.diskette()->track_for_change(0, 0).sectors[0].data.assign(512, 0xAB);
    ASSERT_TRUE(a.save().ok());
    EXPECT_EQ(std::filesystem::file_size(master), RAW_1440K);
    std::ifstream in(master, std::ios::binary);
    EXPECT_EQ(in.get(), 0) << "the master is unchanged";
}

// A file with another hard link is not split from it: the save is refused
// naming the link, and S offers another name, not another container.
TEST_F(PanelTest, AFileWithAnotherHardLinkIsNotSplitFromIt) {
    const std::string image = zero_image("disk.img");
    // Both names now lead to the same data. A save that puts a new file in place of one name would
    // leave the other with the old contents.
    std::filesystem::create_hard_link(image, file("link.img"));
    ASSERT_TRUE(a.insert_file(image).ok());
    // Without a change the eject would have nothing to save and would not be refused.
    a.diskette()->track_for_change(0, 0).sectors[0].data.assign(512, 0xAB);
    run({{key('e'), nullptr},
         {KEY_ESC, [&] {
              shows("disk.img has other hard links (link.img)")();
              shows("R retry  S save under another name  D discard")();
          }},
         {KEY_ESC, shows("diskette kept")}});
    // The refused save leaves the change pending in the drive.
    EXPECT_TRUE(a.modified());
    std::ifstream in(file("link.img"), std::ios::binary);
    // Still 0 and not 0xAB: nothing reached the data under the other name either.
    EXPECT_EQ(in.get(), 0);
}
