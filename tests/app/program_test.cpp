/*
 * Runs the main program from its arguments to its exit code on a simulated machine, after a table
 * test of the command-line parser. A Program test queues keys and actions on the keyboard and then
 * calls run(), which uses them up in that order, so a queued lambda sees the screen as it is
 * between the keys around it. The whole script therefore has to be queued before run(). What is
 * checked after run() is the state left behind: console text, speaker tones, vectors, heap, screen
 * and exit code.
 */
#include "app/program.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/command_line.h"
#include "image/compressor.h"
#include "image/image_file.h"
#include "platform/testing/test_machine.h"

namespace {

using platform::testing::TestMachine;
namespace keys = platform::testing::keys;

TEST(CommandLine, SwitchesAndDrives) {
    // A drive of -1 means that none was given. The rows show that a letter counts only as the
    // first argument ({"/C", "A"} keeps -1), that a later switch replaces an earlier one ({"/C",
    // "/F"} gives FORMAT), that "-" works like "/", and that an unknown switch or an empty
    // argument leaves MENU.
    struct Case {
        std::vector<std::string> args;
        app::Operation operation;
        int drive;
    } cases[] = {
        {{}, app::MENU, -1},
        {{"b", "/v"}, app::COMPARE, 1},
        {{"/C"}, app::COPY, -1},
        {{"A"}, app::MENU, -1},
        {{"A", "/Q"}, app::MENU, -1},
        {{"/C", "/F"}, app::FORMAT, -1},
        {{"B", "-Copy"}, app::COPY, 1},
        {{"/C", "A"}, app::COPY, -1},
        {{"a", "-r"}, app::TO_FILE, 0},
        {{"/w"}, app::TO_DISK, -1},
        {{""}, app::MENU, -1},
        {{"/"}, app::MENU, -1},
    };
    for (const auto& c : cases) {
        // Element 0 is the program's own path, so the arguments under test start at element 1.
        std::vector<std::string> args{"C:\\ZEB.EXE"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        app::CommandLine line = app::parse_command_line(args);
        std::string shown = c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(line.operation, c.operation) << shown;
        // The drive is compared only when an operation was chosen; in the MENU rows the -1 is not
        // checked, even where a letter was given.
        if (line.operation != app::MENU) {
            EXPECT_EQ(line.drive, c.drive) << shown;
        }
    }
}

class Program : public ::testing::Test {
protected:
    void write_settings() {
        std::ofstream ini(m.drive_c() / "ZEB.INI", std::ios::binary);
        // Each replace() swaps equal lengths, so the record stays 88 bytes long and the zero bytes
        // at 45 and 58 end the two strings. Streaming a std::string writes its full size, embedded
        // zeros included.
        std::string record(88, '\0');
        record.replace(42, 3, "*.*");
        record.replace(56, 2, "C:");
        ini << record;
    }
    int run(std::vector<std::string> args = {}) {
        // Keeps the program path in element 0 and drops the arguments of an earlier run.
        m.machine.arguments.resize(1);
        m.machine.arguments.insert(m.machine.arguments.end(), args.begin(), args.end());
        return app::run_program(m.machine);
    }
    bool screen_has(const std::string& utf8) const { return m.dump().find(utf8) != std::string::npos; }
    TestMachine m;
};

TEST_F(Program, MenuThenEscapeEndsWithTheTitleOnTheConsole) {
    write_settings();
    // Checks inside an action are silently skipped if the action never runs; this flag, tested
    // after run(), proves that the menu was reached.
    bool saw_menu = false;
    m.keyboard.push_action([&] {
        saw_menu = screen_has("処理を選んでください。 [ESC] で終了。");
        // The title on the top border, the first choice highlighted.
        EXPECT_NE(m.row_text(0).find("ZEB"), std::string::npos) << m.dump();
        int left = 8;
        // Column 10 is the hot letter of the highlighted first choice and column 11 its following
        // cell. The next choice starts 11 columns on, at column 21, with its letter in the plain
        // colours.
        EXPECT_EQ(m.attr_at(left + 2, 2), 0xC0) << m.dump();
        EXPECT_EQ(m.attr_at(left + 3, 2), 0xF0);
        EXPECT_EQ(m.attr_at(left + 2 + 11, 2), 0x0C);
        EXPECT_EQ(m.text_at(left + 2, 2, 8), "C コピー");
    });
    m.keyboard.push_keys({keys::RIGHT, keys::LEFT, keys::ESC});
    EXPECT_EQ(run(), app::EXIT_OK);
    EXPECT_TRUE(saw_menu);
    EXPECT_EQ(m.console.bytes, app::TITLE_LINE);
    EXPECT_TRUE(m.keyboard.empty());
}

TEST_F(Program, MissingSettingsFileShowsThePathAndWaitsForAKey) {
    m.keyboard.push_action([&] {
        EXPECT_NE(m.row_text(0).find("ZEB.INIが見つかりません。"), std::string::npos) << m.dump();
        EXPECT_NE(m.row_text(1).find("すべてデフォルト設定にします"), std::string::npos) << m.dump();
        EXPECT_NE(m.row_text(2).find("何かキーを押してください"), std::string::npos) << m.dump();
    });
    // The 'x' answers the wait for a key and Escape then leaves the menu, so a missing settings
    // file does not stop the program.
    m.keyboard.push_keys({keys::ch('x'), keys::ESC});
    EXPECT_EQ(run(), app::EXIT_OK);
    std::vector<platform::testing::Tone> twice_800{{800, 60}, {800, 60}};
    EXPECT_EQ(m.speaker.tones, twice_800);
}

TEST_F(Program, HotKeyRunsCompareAndTheMenuComesBackOnIt) {
    write_settings();
    bool saw_compare = false;
    m.keyboard.push_key(keys::ch('v'));
    m.keyboard.push_action([&] { saw_compare = screen_has("FLOPPY DISK ONE DRIVE COMPARE"); });
    m.keyboard.push_key(keys::ESC);  // leaves the compare dialog
    m.keyboard.push_action([&] {
        EXPECT_TRUE(screen_has("処理を選んでください。")) << m.dump();
        // The third choice has index 2, so its letter is at column 8 + 2 + 22 = 32.
        EXPECT_EQ(m.attr_at(8 + 2 + 2 * 11, 2), 0xC0) << m.dump();  // "V 検査比較" highlighted
    });
    m.keyboard.push_key(keys::ESC);
    EXPECT_EQ(run(), app::EXIT_OK);
    EXPECT_TRUE(saw_compare);
}

TEST_F(Program, SwitchRunsTheOperationOnceWithoutTheMenu) {
    write_settings();
    bool menu_seen = false;
    m.keyboard.push_action([&] {
        menu_seen = screen_has("処理を選んでください。");
        EXPECT_TRUE(screen_has("FLOPPY DISK ONE DRIVE COMPARE")) << m.dump();
    });
    // One Escape is enough here: with a switch, leaving the dialog also ends the program.
    m.keyboard.push_key(keys::ESC);
    EXPECT_EQ(run({"b", "/v"}), app::EXIT_OK);
    EXPECT_FALSE(menu_seen);
    EXPECT_TRUE(m.keyboard.empty());
}

TEST_F(Program, AbortResumesStartUpWithoutSavingItsOwnHandler) {
    write_settings();
    int outside_calls = 0;
    // Stands for the handler installed before the program: it counts its calls and returns 3, a
    // value the last checks recognise.
    m.vectors.critical_error = [&](uint8_t, uint16_t, uint16_t, uint16_t) { return ++outside_calls, 3; };
    // What was on the screen before the program started must come back at
    // exit, and resuming must not take a second screen save or track buffer.
    const std::string before = "before the program";
    // A cell is two bytes with the character first, so row 3, column 0 starts at byte 3 * 80 * 2 =
    // 480. The attribute bytes stay as they were.
    for (size_t i = 0; i < before.size(); ++i) m.video.cells()[(3 * 80 + i) * 2] = static_cast<uint8_t>(before[i]);
    m.video.show_cells(3 * 80, static_cast<int>(before.size()));
    size_t far_free_in_menu = 0;
    // The error is raised while the menu waits for a key, so the entries queued after this action
    // are used up by the error box. The free far heap is noted first; anything allocated twice on
    // resuming would make the later figure smaller.
    m.keyboard.push_action([&] {
        far_free_in_menu = m.memory.far_heap.free_bytes();
        (void)m.dos.raise_critical_error(2, 0);  // drive A: not ready
    });
    m.keyboard.push_action([&] {
        EXPECT_NE(m.dump().find("Fatal error Drive A:"), std::string::npos) << m.dump();
        EXPECT_NE(m.dump().find("Drive not ready"), std::string::npos) << m.dump();
    });
    m.keyboard.push_key(keys::ch('a'));  // Abort
    m.keyboard.push_action([&] {
        EXPECT_TRUE(screen_has("処理を選んでください。")) << m.dump();
        EXPECT_EQ(m.memory.far_heap.free_bytes(), far_free_in_menu);
    });
    m.keyboard.push_key(keys::ESC);
    EXPECT_EQ(run(), app::EXIT_OK);
    EXPECT_EQ(m.text_at(0, 3, 18), before) << m.dump();
    // The vector found at start is back, not the program's own handler.
    ASSERT_TRUE(m.vectors.critical_error);
    // This call is the first to reach the outside handler. Had the error raised in the menu gone
    // there too, the count would be 2.
    EXPECT_EQ(m.vectors.critical_error(0, 0, 0, 0), 3);
    EXPECT_EQ(outside_calls, 1);
    EXPECT_EQ(m.console.bytes, app::TITLE_LINE);
}

TEST_F(Program, NoFarMemoryEndsWith255) {
    write_settings();
    m.set_far_free(1000);
    EXPECT_EQ(run(), app::EXIT_FATAL);
    EXPECT_NE(m.dump().find("メモリが確保できません"), std::string::npos) << m.dump();
}

// A compressed image whose stream is corrupt ends the program with 255
// after the box, the vectors and the drives put back.
TEST_F(Program, ACorruptCompressedImageEndsTheProgramWith255) {
    write_settings();
    std::vector<uint8_t> track(9216);
    // The i / 512 term makes the sectors differ: 512 * 7 is a multiple of 256, so without it all
    // 18 sectors would hold the same bytes.
    for (size_t i = 0; i < track.size(); ++i) track[i] = static_cast<uint8_t>(i * 7 + i / 512);
    std::vector<uint8_t> stream;
    image::VectorSink sink(stream);
    image::Compressor compressor;
    ASSERT_TRUE(image::compressor_start(compressor, sink, 13, m.memory));
    for (int t = 0; t < 160; ++t) image::compressor_put_bytes(compressor, track.data(), track.size());
    const image::CompressResult result = image::compressor_finish(compressor);
    ASSERT_TRUE(result.output_ok);
    // Done after compressor_finish(), so the header is still built from the totals of the intact
    // stream. The XOR changes each byte it touches but not the length.
    for (size_t i = 0; i < 40 && i < stream.size(); ++i) stream[i] = static_cast<uint8_t>(stream[i] ^ 0x5A);
    image::TrackMap map;
    map.fill(1);
    image::ImageHeader header = image::make_header(0, 146, true, map, "corrupt");
    image::finish_compressed_header(header, result.given, result.stored_size - 1);
    {
        // The inner block closes the file, and so flushes it, before the program opens it. The
        // order is header, track map, stream.
        std::ofstream file(m.drive_c() / "BAD.IMG", std::ios::binary);
        const image::HeaderBytes bytes = image::encode_header(header);
        file.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        file.write(reinterpret_cast<const char*>(map.data()), map.size());
        file.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    }
    // A 1.44MB diskette in A:, so nothing is formatted before the write.
    platform::floppy::Diskette target;
    for (int c = 0; c < 80; ++c)
        for (int h = 0; h < 2; ++h) target.set_track(c, h, platform::floppy::make_track(c, h, 18, 2, 0));
    // Byte 24 of a FAT boot sector holds the sectors per track. It has to be set before the
    // diskette is moved into the drive.
    target.track_for_change(0, 0).sectors[0].data[24] = 18;
    ASSERT_TRUE(m.drive_a.insert_diskette(std::move(target)).ok());
    // A copy taken before the run, to compare with the table in force after the fatal exit.
    const platform::ParameterTable start_table = m.vectors.diskette_parameters;

    m.keyboard.push_text("C:\\BAD.IMG");
    m.keyboard.push_keys({keys::ENTER, keys::ENTER, keys::ENTER});
    bool box_seen = false;
    m.keyboard.push_action([&] { box_seen = screen_has("解凍エラー続行不能"); });
    m.keyboard.push_key(keys::ENTER);
    EXPECT_EQ(run({"/w"}), app::EXIT_FATAL);
    EXPECT_TRUE(box_seen) << m.dump();
    EXPECT_FALSE(screen_has("解凍エラー続行不能")) << "the screen is cleared at the end";
    EXPECT_EQ(m.vectors.diskette_parameters, start_table);
    EXPECT_TRUE(m.keyboard.empty());
}

}  // namespace
