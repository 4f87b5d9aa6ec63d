// The filer on drive A:: a DOS diskette listed as DOS lists it, and the
// critical error of an empty drive with Retry and Abort.
#include "tests/filer/filer_fixture.h"
#include "tests/fixtures/fat_image.h"
#include "ui/restart_point.h"

namespace filer_test {
namespace {

class FilerDiskette : public FilerTest {
protected:
    struct Call {
        uint8_t code;
        uint8_t drive;
    };

    // A 1.44MB DOS image of the FAT tools' making: a label, two files and a
    // subdirectory with a file.
    std::string make_dos_image() {
        const std::filesystem::path image = c() / "disk.img";
        const fat_image::Spec spec{1440,
                                   "-n MYDISK",
                                   {},
                                   {{"HELLO.TXT", "hello"},
                                    {"DATA.IMG", "hello"},
                                    {"SUBDIR", {}, true},
                                    {"SUBDIR/INNER.IMG", "hello"}}};
        return fat_image::build_file(spec, image) ? image.string() : std::string();
    }

    // The handler the program would install: records the call, then does
    // what the test scripted.
    void install_handler(std::function<int()> answer) {
        tm.vectors.critical_error = [this, answer](uint8_t code, uint16_t ax, uint16_t, uint16_t) {
            calls.push_back({code, static_cast<uint8_t>(ax & 0xFF)});
            return answer();
        };
    }

    std::vector<Call> calls;
};

TEST_F(FilerDiskette, EmptyDriveRetryAfterInsertingListsTheDiskette) {
    const std::string image = make_dos_image();
    ASSERT_FALSE(image.empty());
    install_handler([&] {
        EXPECT_TRUE(tm.drive_a.insert_file(image).ok());
        return 1;  // retry
    });
    file("ON_C.IMG");
    keys_of({keys::ch('l'), keys::ch('a'), keys::ENTER});
    then([&] {
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0].code, platform::CRITICAL_NOT_READY);
        EXPECT_EQ(calls[0].drive, 0);
        EXPECT_EQ(path_line(), "A:\\");
        EXPECT_EQ(name_at(0), "SUBDIR");
        // The rest in directory order: the label first, as DOS returns it.
        EXPECT_EQ(name_at(1), "MYDISK");
        EXPECT_EQ(line(1).substr(13, 9), "  < VOL >");
        EXPECT_EQ(name_at(2), "HELLO.TXT");
        EXPECT_EQ(line(2).substr(13, 9), "        5");
        EXPECT_EQ(name_at(3), "DATA.IMG");
        EXPECT_EQ(tm.text_at(X + 2, 24, 9), "  4 Files");
    });
    keys_of({keys::ENTER});
    then([&] {
        EXPECT_EQ(path_line(), "A:\\SUBDIR");
        EXPECT_EQ(name_at(0), ".");
        EXPECT_EQ(name_at(1), "..");
        EXPECT_EQ(name_at(2), "INNER.IMG");
    });
    keys_of({keys::DOWN, keys::DOWN, keys::ENTER});
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(result(0), "A:\\SUBDIR\\INNER.IMG");
    EXPECT_EQ(current_path(), "C:\\");
}

TEST_F(FilerDiskette, AbortReturnsToTheStartingDriveAndOpensTheDriveBox) {
    dir("work");
    file("work/ON_C.IMG");
    ASSERT_TRUE(tm.dos.change_directory("C:\\WORK").ok());
    install_handler([]() -> int { throw ui::CriticalAbort{}; });
    keys_of({keys::ch('l'), keys::ch('a'), keys::ENTER});
    then([&] {
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(tm.text_at(X + 5, Y + 6, 8), "Drive[C]");  // the drive box at (x + 4, y + 5)
        EXPECT_EQ(current_path(), "C:\\WORK");
        EXPECT_EQ(path_line(), "C:\\WORK") << "the path of the drive it came back to\n" << tm.dump();
    });
    key(keys::ENTER);
    then([&] {
        EXPECT_EQ(path_line(), "C:\\WORK");
        EXPECT_EQ(name_at(2), "ON_C.IMG");
    });
    // An empty drive as the start path aborts the same way.
    key(keys::ESC);
    EXPECT_EQ(run("C:\\WORK"), -1);
    EXPECT_EQ(current_path(), "C:\\WORK");

    calls.clear();
    then([&] {
        EXPECT_EQ(calls.size(), 1u);
        EXPECT_EQ(tm.text_at(X + 5, Y + 6, 8), "Drive[C]");
        EXPECT_EQ(path_line(), "C:\\WORK") << tm.dump();
    });
    keys_of({keys::ENTER, keys::ESC});
    EXPECT_EQ(run("A:\\"), -1);
    EXPECT_EQ(current_path(), "C:\\WORK");
}

// The diskette of the entry drive is taken out while the filer lists it;
// the next reading meets the critical error.
TEST_F(FilerDiskette, EmptiedEntryDriveLetsEveryAnswerOut) {
    enum class Answer { ABORT, IGNORE, RETRY_AFTER_INSERTING };
    struct NoWayOut {};
    struct Case {
        const char* what;
        const char* entry_directory;  // current on A: when the filer is called
        const char* start;
        std::vector<Answer> answers;  // one per critical error, in order
        std::vector<uint16_t> keys;   // after the last of them
        int result;
        const char* chosen;      // results[0] when result is 0
        const char* left_in;     // the current directory afterwards
    };
    const Case cases[] = {
        {"abort", "A:\\", "", {Answer::ABORT}, {}, -1, nullptr, "A:\\"},
        // Going back to A:\SUBDIR needs the diskette too; its Abort still
        // ends the filer.
        {"abort twice", "A:\\SUBDIR", "A:\\", {Answer::ABORT, Answer::ABORT}, {}, -1, nullptr, "A:\\"},
        // Both searches of the reading fail; "File not found" follows.
        {"ignore, Esc", "A:\\", "", {Answer::IGNORE, Answer::IGNORE}, {keys::ESC}, -1, nullptr, "A:\\"},
        {"ignore, any key", "A:\\", "", {Answer::IGNORE, Answer::IGNORE}, {keys::ch('x')}, 0, "A:\\", "A:\\"},
        // Backspace in SUBDIR fails in the directory change.
        {"retry", "A:\\SUBDIR", "", {Answer::RETRY_AFTER_INSERTING}, {keys::ENTER, keys::DOWN, keys::DOWN, keys::ENTER},
         0, "A:\\SUBDIR\\INNER.IMG", "A:\\SUBDIR"},
    };
    const std::string image = make_dos_image();
    ASSERT_FALSE(image.empty());
    paint_background();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (tm.drive_a.has_diskette()) {
            ASSERT_TRUE(tm.drive_a.eject().ok());
        }
        ASSERT_TRUE(tm.drive_a.insert_file(image).ok());
        (void)tm.dos.select_drive(0);
        ASSERT_TRUE(tm.dos.change_directory(c.entry_directory).ok());
        for (auto& b : buffers) b.fill('Z');
        calls.clear();
        size_t next = 0;
        install_handler([&]() -> int {
            if (next >= c.answers.size()) throw NoWayOut{};
            switch (c.answers[next++]) {
            case Answer::ABORT: throw ui::CriticalAbort{};
            case Answer::IGNORE: return 0;
            case Answer::RETRY_AFTER_INSERTING: EXPECT_TRUE(tm.drive_a.insert_file(image).ok()); return 1;
            }
            return 0;
        });
        const std::string before = tm.dump();
        const std::vector<uint8_t> before_cells = tm.shown.cells();
        then([&] { EXPECT_TRUE(tm.drive_a.eject().ok()); });
        key(keys::BACKSPACE);  // reads the drive again
        for (uint16_t k : c.keys) key(k);
        int got = -2;
        try {
            got = run(c.start);
        } catch (const NoWayOut&) {
            ADD_FAILURE() << "critical error " << calls.size() << " not expected";
            tm.keyboard.clear();
            continue;
        }
        EXPECT_EQ(got, c.result);
        EXPECT_EQ(next, c.answers.size());
        EXPECT_TRUE(tm.keyboard.empty());
        if (c.chosen) {
            EXPECT_EQ(result(0), c.chosen);
        } else {
            EXPECT_EQ(buffers[0][0], 'Z');
        }
        EXPECT_EQ(current_path(), c.left_in);
        EXPECT_EQ(tm.dump(), before);
        EXPECT_TRUE(tm.shown.cells() == before_cells);
    }
    tm.vectors.critical_error = nullptr;
}

}  // namespace
}  // namespace filer_test
