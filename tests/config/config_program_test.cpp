// The configuration utility from start to end: the missing file, the menu,
// the end question and what reaches ZEB.INI.
#include "config/config_program.h"

#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "platform/cp932.h"
#include "tests/config/config_fixture.h"

namespace fs = std::filesystem;

namespace {

using config::SettingsRecord;
using namespace config_test;

// A test queues its keys and checks first and then calls run(), which returns once the utility has
// ended. A check queued with then() sees the screen at its own place in the key sequence.
class Zebcfg : public ConfigTest {
protected:
    int run() { return config::run_config(m.machine); }
    // Takes in whatever lies on drive C:, so comparing the set with {"ZEB.INI"} also fails when a
    // save leaves a temporary file behind.
    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(m.drive_c())) names.insert(e.path().filename().string());
        return names;
    }
    // The menu's choices start at column 2, 11 columns apart.
    bool menu_on(int choice) const { return highlighted(2 + choice * 11, 2); }
};

// No keys are queued: without its file the utility must end by itself, not wait for an answer.
TEST_F(Zebcfg, WithoutTheFileItSaysWhereAndHowToGetOneAndEnds) {
    EXPECT_EQ(run(), config::CONFIG_EXIT_OK);
    EXPECT_EQ(platform::cp932_to_utf8(m.console.bytes),
              "ZEB.EXEと同じディレクトリ\r\nC:\\ZEB.INI\r\nが見つかりません\r\n"
              "既定のファイルはビルドで build/ZEB.INI に置かれます\r\n");
    const std::vector<platform::testing::Tone> twice_800{{800, 60}, {800, 60}};
    EXPECT_EQ(m.speaker.tones, twice_800);
    // The missing file is reported, not created.
    EXPECT_TRUE(files().empty());
}

TEST_F(Zebcfg, MenuHotKeyOpensTheDialogAndTheMenuComesBackOnIt) {
    write_ini(SettingsRecord{});
    const std::string before = "what the terminal showed";
    // Put on the screen before the start. The same text must stand there after the run, which
    // shows that the utility puts the old screen back.
    ctx.ui.screen.put_text(0, 3, 0x07, before.c_str());
    key(keys::ch('f'));
    then([&] {
        EXPECT_TRUE(shows("FLOPPY DISK FORMAT")) << m.dump();
        // The sleep log holds one pause here because a single hot key has been pressed so far.
        EXPECT_EQ(m.clock.sleeps(), std::vector<unsigned>{ui::HOTKEY_PAUSE_MS});
    });
    keys_of({keys::ESC, keys::ch('y')});
    then([&] {
        EXPECT_TRUE(shows("設定をする項目を選んでください。 [ESC] で終了。")) << m.dump();
        EXPECT_TRUE(menu_on(1)) << m.dump();
        // The title centred on the box's top border.
        EXPECT_EQ(m.text_at(34 - 51 / 2, 0, 51), config::CONFIG_TITLE_LINE);
        // The sixth choice: 2 + 5 * 11 = column 57.
        EXPECT_EQ(m.text_at(2 + 5 * 11, 2, 8), "O その他");
    });
    // Esc on the menu leads to the end question, which starts on "no" so that a hasty Enter does
    // not write.
    key(keys::ESC);
    then([&] {
        EXPECT_EQ(m.text_at(5, 0, 51), config::CONFIG_TITLE_LINE);
        EXPECT_EQ(m.text_at(20, 1, 18), "=== 設定終わり ===") << m.dump();
        EXPECT_EQ(m.text_at(22, 3, 12), "Write config") << m.dump();
        EXPECT_TRUE(highlighted(16, 5)) << "starts on N 書かない\n" << m.dump();
    });
    key(keys::ch('n'));
    EXPECT_EQ(run(), config::CONFIG_EXIT_OK);
    EXPECT_TRUE(m.keyboard.empty());
    EXPECT_EQ(m.text_at(0, 3, static_cast<int>(before.size())), before);
    EXPECT_EQ(m.console.bytes, config::CONFIG_TITLE_LINE);
    EXPECT_EQ(m.shown.cursor_lines(), platform::CURSOR_LINES_FULL);
}

// A file with values outside their choices and bytes after the mask's end:
// only "Y 書き込む" writes, and then with choice 0 for those values, in the
// dialog opened and in the others.
TEST_F(Zebcfg, OnlyTheYesAnswerWritesTheFile) {
    // Three values lie outside their choices, and four bytes follow the mask's terminating zero.
    SettingsRecord odd;
    odd.copy_verify = 7;
    odd.compare_tracks = -2;
    odd.filer_sort = 6;
    // 8 bytes are three for "*.*", the zero and four of junk; a string copy would stop at the zero
    // and lose the junk.
    std::memcpy(odd.filer_mask, "*.*\0junk", 8);
    const std::string original = config::to_text_mode(config::to_bytes(odd));
    struct Case {
        const char* name;
        uint16_t answer;
        bool written;
    };
    const Case cases[] = {{"N 書かない", keys::ch('n'), false}, {"Esc", keys::ESC, false}, {"Y 書き込む", keys::ch('y'), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file and the queue are set afresh, so one case's leftovers cannot decide the next.
        write_ini(original);
        m.keyboard.clear();
        m.console.bytes.clear();
        // Drive B: in the copy dialog, its Verify shown on "Y Yes".
        key(keys::ch('c'));
        then([&] { EXPECT_TRUE(highlighted(choice_column(8, 5, 0), Y + 2)) << m.dump(); });
        // Right picks drive B:, Enter and Y close the dialog, Esc leaves the menu, and the last
        // key answers the end question.
        keys_of({keys::RIGHT, keys::ENTER, keys::ch('y'), keys::ESC, c.answer});
        EXPECT_EQ(run(), config::CONFIG_EXIT_OK);
        EXPECT_TRUE(m.keyboard.empty());
        if (c.written) {
            // Built from the odd record, so the junk after the mask must survive the save. Compare
            // tracks and the sort become 0 although their dialogs were not opened.
            SettingsRecord expected = odd;
            expected.copy_drive = 1;
            expected.copy_verify = 0;
            expected.compare_tracks = 0;
            expected.filer_sort = 0;
            EXPECT_EQ(ini(), config::to_text_mode(config::to_bytes(expected)));
        } else {
            EXPECT_EQ(ini(), original);
        }
        EXPECT_EQ(files(), std::set<std::string>{"ZEB.INI"});
    }
}

// Sort code 10 is the byte 0A, a line feed, which text mode writes as 0D 0A. That makes the usual
// 88 bytes 89.
TEST_F(Zebcfg, ExtDescendingIsWrittenAs89BytesAndReadBack) {
    write_ini(SettingsRecord{});
    // Down goes from the path to the sort; the hot keys E and D each pick a choice and move on a
    // field.
    keys_of({keys::ch('o'), keys::DOWN, keys::ch('e'), keys::ch('d'), keys::ENTER, keys::ch('y'), keys::ESC,
             keys::ch('y')});
    EXPECT_EQ(run(), config::CONFIG_EXIT_OK);
    const std::string file = ini();
    // Asserted, since substr below would throw on a file shorter than 40 bytes.
    ASSERT_EQ(file.size(), 89u);
    EXPECT_EQ(file.substr(40, 3), std::string("\x0D\x0A\x00", 3));
    EXPECT_EQ(ini_record().filer_sort, 10);

    // The utility reads it back as Ext, Descend.
    key(keys::ch('o'));
    // Code 10 is shown as sort choice 2 with direction choice 1: descending adds 8 to the choice's
    // number.
    then([&] {
        EXPECT_TRUE(highlighted(choice_column(12, 4, 2), Y + 2)) << m.dump();
        EXPECT_TRUE(highlighted(choice_column(12, 7, 1), Y + 3)) << m.dump();
    });
    keys_of({keys::ENTER, keys::ch('y'), keys::ESC, keys::ch('n')});
    EXPECT_EQ(run(), config::CONFIG_EXIT_OK);
    // The second run answers N, so not a byte may differ.
    EXPECT_EQ(ini(), file);
}

// Without write permission even for root: the directory's write bits go and
// the file system checks this thread as another user.
class UnwritableDirectory {
public:
    // The old mode is read before it is changed. The mode goes first and the user id second,
    // because the new id could not change a directory it does not own.
    explicit UnwritableDirectory(const fs::path& dir) : dir_(dir), perms_(fs::status(dir).permissions()) {
        fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        // Root passes over permission bits, so the bits alone would not stop it. setfsuid returns
        // the previous id, which is kept for the destructor.
        if (::geteuid() == 0) saved_fsuid_ = setfsuid(65534);
    }
    UnwritableDirectory(const UnwritableDirectory&) = delete;
    UnwritableDirectory& operator=(const UnwritableDirectory&) = delete;
    // Undoes the steps in reverse: the user id comes back first, as the mode can then be changed
    // again.
    ~UnwritableDirectory() {
        if (saved_fsuid_ >= 0) setfsuid(static_cast<uid_t>(saved_fsuid_));
        fs::permissions(dir_, perms_);
    }

private:
    fs::path dir_;
    fs::perms perms_;
    // -1 means that the id was not changed and there is nothing to put back.
    int saved_fsuid_ = -1;
};

TEST_F(Zebcfg, AFailedWriteSaysWhyAndKeepsTheOldFile) {
    SettingsRecord old;
    old.compare_mode = 1;
    const std::string original = config::to_text_mode(config::to_bytes(old));
    struct Case {
        const char* name;
        const char* cause;
        const char* host_cause;  // what the host said
        std::optional<uint64_t> free_space;
        bool unwritable;
        bool read_only_file;
    };
    // 40 bytes of free space is less than the 88 of the file, so that write breaks off part of the
    // way; with 0 it fails at once.
    const Case cases[] = {
        {"read-only directory", "ファイルを作れません", "Permission denied", std::nullopt, true, false},
        {"full disk", "ディスクが一杯です", "No space left on device", 0, false, false},
        {"disk full after 40 bytes", "ディスクが一杯です", "No space left on device", 40, false, false},
        {"read-only file", "置き換えられません", "ZEB.INI is read-only (mode 444)", std::nullopt, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written before the limits below are set, as they would stop this write too.
        write_ini(original);
        m.keyboard.clear();
        m.speaker.tones.clear();
        m.dos.set_free_space('C', c.free_space);
        if (c.read_only_file) fs::permissions(ini_path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        // An optional, so that the permissions can be put back in the middle of the case and not
        // at its end.
        std::optional<UnwritableDirectory> unwritable;
        if (c.unwritable) unwritable.emplace(m.drive_c());
        // Drive B: in the copy dialog, then the write.
        keys_of({keys::ch('c'), keys::RIGHT, keys::ENTER, keys::ch('y'), keys::ESC});
        key(keys::ch('y'));
        then([&] {
            // The file as the host names it, and the host's own words.
            EXPECT_TRUE(shows(ini_path().string())) << m.dump();
            EXPECT_TRUE(shows(c.cause)) << m.dump();
            EXPECT_TRUE(shows(c.host_cause)) << m.dump();
            EXPECT_TRUE(shows("何かキーを押してください")) << m.dump();
            EXPECT_EQ(beeps(), 2u);  // the question, then the failure
        });
        key(keys::ch('x'));
        EXPECT_EQ(run(), config::CONFIG_EXIT_WRITE_FAILED);
        // The limits are lifted before the file is checked and before the next case writes its
        // own.
        unwritable.reset();
        if (c.read_only_file) fs::permissions(ini_path(), fs::perms::owner_read | fs::perms::owner_write);
        m.dos.set_free_space('C', std::nullopt);
        EXPECT_TRUE(m.keyboard.empty()) << m.dump();
        // The old file must be whole, and the check after it shows that no half-written one stays
        // beside it.
        EXPECT_EQ(ini(), original);
        EXPECT_EQ(files(), std::set<std::string>{"ZEB.INI"});
    }
}

TEST_F(Zebcfg, TheCriticalErrorBoxIsItsOwnWhileItRuns) {
    write_ini(SettingsRecord{});
    int outside_calls = 0;
    m.vectors.critical_error = [&](uint8_t, uint16_t, uint16_t, uint16_t) { return ++outside_calls, 3; };
    int answer = -1;
    then([&] { answer = m.dos.raise_critical_error(platform::CRITICAL_NOT_READY, 0); });
    then([&] { EXPECT_TRUE(shows("Fatal error Drive A:")) << m.dump(); });
    key(keys::ch('i'));
    keys_of({keys::ESC, keys::ch('n')});
    EXPECT_EQ(run(), config::CONFIG_EXIT_OK);
    EXPECT_EQ(answer, 0);  // ignore
    EXPECT_EQ(outside_calls, 0);
    // The outside handler must be back in place; it is told by its answer, 3.
    ASSERT_TRUE(m.vectors.critical_error);
    EXPECT_EQ(m.vectors.critical_error(0, 0, 0, 0), 3);
}

// The settings file is there, so the shortage of memory is what ends the run, and it does so
// without a key.
TEST_F(Zebcfg, NoMemoryForTheScreenEndsWith255) {
    write_ini(SettingsRecord{});
    m.set_far_free(1000);
    EXPECT_EQ(run(), config::CONFIG_EXIT_FATAL);
    EXPECT_TRUE(shows("メモリが確保できません")) << m.dump();
}

}  // namespace
