// O in the drive panel: an existing image file typed (and completed with
// Tab) as a host path goes into the selected drive; what the drive cannot
// take is refused and leaves the drives as they were. The drives are the
// bays the program runs on, in a scratch directory that is the current
// directory of the test and under its home directory.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/cp932.h"
#include "platform/floppy/diskette.h"
#include "platform/floppy/image_file.h"
#include "platform/host/drive_bay.h"
#include "platform/host/drive_panel.h"
#include "platform/video.h"

using namespace platform;
using namespace platform::floppy;
using platform::host::DriveBay;
using platform::host::OpenedDrive;
using platform::host::PanelDrives;
using platform::host::run_drive_panel;

namespace {

constexpr uint16_t KEY_ESC = 0x011B;
constexpr uint16_t KEY_ENTER = 0x1C0D;
constexpr uint16_t KEY_TAB = 0x0F09;
constexpr size_t RAW_1440K = 1474560;
constexpr size_t RAW_1200K = 1228800;

uint16_t key(char c) { return static_cast<uint16_t>(static_cast<uint8_t>(c)); }

std::unique_ptr<DriveBay> make_bay(uint8_t cmos_code, bool three_mode) {
    // Only /dev/sd... is a device here, and none opens.
    auto is_device = [](const std::string& path) { return path.rfind("/dev/sd", 0) == 0; };
    auto open = [](const std::string& path) { return OpenedDrive{nullptr, path + ": not in this test"}; };
    return std::make_unique<DriveBay>(cmos_code, three_mode, is_device, open);
}

class PanelOpen : public ::testing::Test {
protected:
    PanelOpen() : video(25, 80), a(make_bay(CMOS_TYPE_1440K, true)), b(make_bay(CMOS_TYPE_1200K, false)) {
        std::string pattern = (std::filesystem::temp_directory_path() / "zeb-open-XXXXXX").string();
        home = mkdtemp(pattern.data());
        work = home / "work";
        std::filesystem::create_directories(work);
        old_directory = std::filesystem::current_path();
        std::filesystem::current_path(work);
        const char* old = std::getenv("HOME");
        old_home = old == nullptr ? std::string() : old;
        ::setenv("HOME", home.c_str(), 1);
    }
    ~PanelOpen() override {
        std::filesystem::current_path(old_directory);
        if (old_home.empty()) {
            ::unsetenv("HOME");
        } else {
            ::setenv("HOME", old_home.c_str(), 1);
        }
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }

    // A raw image in the current directory.
    std::string raw(const std::string& name, size_t size = RAW_1440K) const {
        std::ofstream(work / name, std::ios::binary) << std::string(size, '\0');
        return name;
    }

    // Keys are handed out in turn; before each one its check sees the state
    // the keys before it left.
    struct Step {
        uint16_t key;
        std::function<void()> check;
    };
    void run(std::vector<Step> script, int selected = 0) {
        std::deque<Step> steps(script.begin(), script.end());
        run_drive_panel(video, [&]() -> uint16_t {
            if (steps.empty()) {
                ADD_FAILURE() << "the panel read more keys than scripted\n" << screen();
                return KEY_ESC;
            }
            Step step = steps.front();
            steps.pop_front();
            if (step.check) step.check();
            return step.key;
        }, PanelDrives{a.get(), b.get(), selected});
        EXPECT_TRUE(steps.empty()) << "the panel closed early";
    }
    // O, the text typed, then the keys after it.
    static std::vector<Step> open(const std::string& text, std::vector<Step> then) {
        std::vector<Step> steps{{key('o'), nullptr}};
        for (char c : text) steps.push_back({c == '\t' ? KEY_TAB : key(c), nullptr});
        steps.insert(steps.end(), then.begin(), then.end());
        return steps;
    }

    std::string row(int y) const {
        std::string chars;
        for (int x = 0; x < video.columns(); ++x) chars += static_cast<char>(video.char_at(x, y));
        return cp932_cells_to_utf8(chars);
    }
    std::string screen() const {
        std::string text;
        for (int y = 0; y < video.rows(); ++y) text += row(y) + "\n";
        return text;
    }
    // The text field's contents, from the panel's inner edge to the cursor.
    std::string field() const {
        std::string chars;
        for (int x = 4; x < video.cursor_x(); ++x) chars += static_cast<char>(video.char_at(x, video.cursor_y()));
        return cp932_cells_to_utf8(chars);
    }
    std::function<void()> shows(const std::string& text) {
        return [this, text] { EXPECT_NE(screen().find(text), std::string::npos) << text << "\n" << screen(); };
    }
    std::function<void()> field_is(const std::string& text) {
        return [this, text] { EXPECT_EQ(field(), text) << screen(); };
    }

    std::filesystem::path home;
    std::filesystem::path work;
    std::filesystem::path old_directory;
    std::string old_home;
    Video video;
    std::unique_ptr<DriveBay> a;
    std::unique_ptr<DriveBay> b;
};

// Each container the drives take, named relative to the directory the
// prompt names; the file joins the queue and answers the drive.
TEST_F(PanelOpen, OpensRawD88AndImdFilesFromTheDirectoryTheFieldNames) {
    Diskette diskette;
    diskette.set_track(0, 0, make_track(0, 0, 18, 2, 0xE5));
    ASSERT_TRUE(save_image_file(diskette, (work / "one.d88").string(), Container::D88).ok());
    ASSERT_TRUE(save_image_file(diskette, (work / "one.imd").string(), Container::IMD).ok());
    raw("one.img");
    for (const std::string name : {"one.img", "one.d88", "one.imd"}) {
        SCOPED_TRACE(name);
        run(open(name, {{KEY_ENTER, shows("Open image file (relative to ~/work):")},
                        {KEY_ESC, shows("A: " + name + " inserted")}}));
        ASSERT_EQ(a->path(), name);
        EXPECT_EQ(a->queue().back(), name);
        EXPECT_EQ(a->queue_position(), static_cast<int>(a->queue().size()) - 1);
        ASSERT_TRUE(a->images().diskette() != nullptr);
        EXPECT_EQ(a->images().container(), name == "one.img" ? Container::RAW
                                           : name == "one.d88" ? Container::D88
                                                               : Container::IMD);
        EXPECT_TRUE(a->images().change_line());
    }
    EXPECT_EQ(a->queue().size(), 3u);
    // The same file again, by another name, keeps its one place in the queue.
    run(open("~/work/one.img", {{KEY_ENTER, nullptr}, {KEY_ESC, shows("A: one.img inserted")}}));
    EXPECT_EQ(a->queue().size(), 3u);
    EXPECT_EQ(a->queue_position(), 0);
}

// The diskette in the drive goes out as on N: its changes saved first.
TEST_F(PanelOpen, TheDisketteInTheDriveIsSavedBeforeTheFileGoesIn) {
    ASSERT_TRUE(a->set_queue({raw("old.img")}).ok());
    ASSERT_TRUE(a->insert_next().ok());
    a->images().diskette()->track_for_change(0, 0).sectors[0].data.assign(512, 0xAB);
    raw("new.img");
    run(open("new.img", {{KEY_ENTER, nullptr}, {KEY_ESC, shows("A: new.img inserted")}}));
    EXPECT_EQ(a->path(), "new.img");
    std::ifstream saved(work / "old.img", std::ios::binary);
    EXPECT_EQ(saved.get(), 0xAB);
    EXPECT_EQ(a->queue(), (std::vector<std::string>{"old.img", "new.img"}));
}

// Changes the file's container cannot hold are not lost without asking.
TEST_F(PanelOpen, ChangesThatCannotBeSavedAreAskedAbout) {
    ASSERT_TRUE(a->insert_blank("part.img", Density::HD).ok());
    a->images().diskette()->set_track(0, 0, make_track(0, 0, 18, 2, 0xE5));
    raw("new.img");
    run(open("new.img", {{KEY_ENTER, nullptr},
                         {key('d'), shows("Not saved: R retry  S save as .d88/.imd  D discard the changes")},
                         {KEY_ESC, shows("A: new.img inserted")}}));
    EXPECT_EQ(a->path(), "new.img");
    EXPECT_FALSE(std::filesystem::exists(work / "part.img"));
}

TEST_F(PanelOpen, TabCompletesNames) {
    raw("alpha.img");
    raw("alps.d88");
    raw("beta.imd");
    raw(".hidden.img");
    std::filesystem::create_directories(work / "disks");
    std::ofstream(work / "disks" / "inner.img") << "x";
    std::ofstream(work / "disks" / ".inner.img") << "x";
    struct Case {
        const char* typed;
        const char* field;    // after the last Tab
        const char* message;  // on the message line, "" for none
    } cases[] = {
        {"b\t", "beta.imd", ""},
        {"al\t", "alp", "2 matches:  alpha.img  alps.d88"},
        {"d\t", "disks/", ""},
        {"d\t\t", "disks/inner.img", ""},
        {"disks/.\t", "disks/.inner.img", ""},
        {".\t", ".hidden.img", ""},
        {"~/w\t", "~/work/", ""},
        {"~/work/be\t", "~/work/beta.imd", ""},
        {"z\t", "z", "no name in this directory begins with z"},
        {"none/\t", "none/", "none/: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        run(open(c.typed, {{KEY_ESC, [&] {
                                field_is(c.field)();
                                if (*c.message != 0) {
                                    shows(c.message)();
                                } else {
                                    EXPECT_EQ(screen().find("matches:"), std::string::npos) << screen();
                                }
                            }},
                           {KEY_ESC, nullptr}}));
    }
    // A completed name opens.
    run(open("be\t", {{KEY_ENTER, nullptr}, {KEY_ESC, shows("A: beta.imd inserted")}}));
    EXPECT_EQ(a->path(), "beta.imd");
}

TEST_F(PanelOpen, ManyMatchesListWhatFitsAndCountTheRest) {
    for (int i = 10; i < 50; ++i) raw("many-" + std::to_string(i) + ".img");
    run(open("m\t", {{KEY_ESC, [&] {
                          field_is("many-")();
                          shows("40 matches:  many-10.img  many-11.img")();
                          shows("more)")();
                          EXPECT_EQ(screen().find("many-49.img"), std::string::npos) << screen();
                      }},
                     {KEY_ESC, nullptr}}));
}

// What the drive cannot take is refused, and the diskette in the drive
// stays in with its changes unsaved.
TEST_F(PanelOpen, RefusalsLeaveTheDrivesAsTheyWere) {
    ASSERT_TRUE(a->set_queue({raw("keep.img")}).ok());
    ASSERT_TRUE(a->insert_next().ok());
    a->images().diskette()->track_for_change(0, 0).sectors[0].data.assign(512, 0xAB);
    ASSERT_TRUE(b->set_queue({raw("b.img", RAW_1200K), raw("b-later.img", RAW_1200K)}).ok());
    ASSERT_TRUE(b->insert_next().ok());
    b->images().diskette()->track_for_change(0, 0).sectors[0].data.assign(512, 0xCD);
    std::filesystem::create_directories(work / "folder");
    ASSERT_EQ(::mkfifo((work / "pipe").c_str(), 0600), 0);
    std::ofstream(work / "odd.img") << "not a diskette";
    raw("big.img");
    struct Case {
        int drive;
        const char* typed;
        const char* message;
    } cases[] = {
        {0, "missing.img", "missing.img: no such file"},
        {0, "folder", "folder: a directory, not an image file"},
        {0, "pipe", "pipe: a named pipe, not an image file"},
        {0, "/dev/null", "/dev/null: a device, not an image file"},
        {0, "/dev/sdq", "/dev/sdq: a real drive is given on the command line"},
        {0, "odd.img", "odd.img: 14 bytes"},
        {0, "b.img", "b.img: the other drive's file (B:)"},
        {0, "b-later.img", "b-later.img: the other drive's file (B:)"},
        {1, "keep.img", "keep.img: the other drive's file (A:)"},
        {1, "big.img", "big.img: a 1.44 MB diskette"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        run(open(c.typed, {{KEY_ENTER, nullptr}, {KEY_ESC, shows(c.message)}}), c.drive);
        EXPECT_EQ(a->path(), "keep.img");
        EXPECT_TRUE(a->modified());
        EXPECT_EQ(a->queue(), std::vector<std::string>{"keep.img"});
        EXPECT_EQ(b->path(), "b.img");
        EXPECT_TRUE(b->modified());
        EXPECT_EQ(b->queue().size(), 2u);
    }
    std::ifstream kept(work / "keep.img", std::ios::binary);
    EXPECT_EQ(kept.get(), 0) << "nothing was saved";
}

// A directory too long for the title keeps its end in view.
TEST_F(PanelOpen, ALongDirectoryIsCutAtTheFront) {
    const std::filesystem::path deep = work / std::string(60, 'd') / "last-folder";
    std::filesystem::create_directories(deep);
    std::filesystem::current_path(deep);
    run({{key('O'), nullptr}, {KEY_ESC, [&] {
             shows("Open image file (relative to ...")();
             shows("dddd/last-folder):")();
         }},
         {KEY_ESC, nullptr}});
}

TEST_F(PanelOpen, TheHelpLinesNameEveryKeyAndHOpensTheHelp) {
    const char* keys[] = {"A/B drive", "O open image file", "N next in queue", "Ins new blank", "E eject",
                          "W write protection", "S save as another file", "H help", "Esc/F12 close"};
    // The help takes the keys until it is left; the panel is there again after it.
    run({{key('h'), [&] { for (const char* text : keys) shows(text)(); }},
         {KEY_ESC, nullptr},
         {KEY_ESC, shows("Host drives")}});
}

// H explains the system's screen under the panel, not the panel itself:
// the user opens it there where the terminal keeps F1.
TEST_F(PanelOpen, HExplainsTheSystemsScreenUnderThePanel) {
    platform::host::put_text(video, 10, 6, 12, platform::host::utf8_to_cells("準備はＯＫ？"), 0x07);
    run({{key('h'), nullptr}, {KEY_ESC, shows("ready?")}, {KEY_ESC, shows("Host drives")}});
    EXPECT_NE(screen().find("準備はＯＫ？"), std::string::npos) << "the system's screen is back";
}

// S offers a name beside the file in its own container, and the title says
// what a name's extension makes of it.
TEST_F(PanelOpen, SaveAsSaysTheExtensionPicksTheContainer) {
    ASSERT_TRUE(a->set_queue({raw("p1.img")}).ok());
    ASSERT_TRUE(a->insert_next().ok());
    run({{key('s'), nullptr},
         {KEY_ENTER, [&] {
              shows("Save as (.d88: D88, .imd: IMD, .fdi: FDI, any other name: raw):")();
              field_is("p1-saved.img")();
          }},
         {KEY_ESC, shows("A: saved as p1-saved.img")}});
    EXPECT_EQ(std::filesystem::file_size(work / "p1-saved.img"), RAW_1440K);
}

}  // namespace
