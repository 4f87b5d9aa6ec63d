// Paths too long for the caller's field or for the filer: a box says so,
// with the limit and the way round it, and the filer stays open as it was.
#include "tests/filer/filer_fixture.h"

namespace filer_test {
namespace {

// The box's rows, from the row under its top border.
constexpr int NOTICE_TEXT_X = X + 4;
constexpr int NOTICE_TEXT_Y = Y + 6;

class DeepPath : public FilerTest {
protected:
    std::vector<uint8_t> all_cells() const { return cells_outside(1, 1, 0, 0); }
    std::string notice_line(int r) const {
        std::string s = tm.text_at(NOTICE_TEXT_X, NOTICE_TEXT_Y + r, 36);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
};

TEST_F(DeepPath, TooLongAPathIsSaidWithItsLimitAndTheFilerStaysAsItWas) {
    platform::testing::TempDirectory d_dir;
    tm.dos.mount({'D', d_dir.path().string()});
    const std::filesystem::path deep = d_dir.path() / "Long Directory/AAAAAAAA/BBBBBBBB/CCCCCCCC";
    std::filesystem::create_directories(deep / "DDDDDDDD");
    std::ofstream(deep / "shallow.img") << "x";
    const std::string deep_dos = "D:\\LONGDI~1\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC";  // 38 bytes

    // The batch's name buffers: 34 characters each.
    std::vector<std::array<char, 35>> names(32);
    for (auto& n : names) n.fill('Z');
    std::vector<std::span<char>> name_results;
    for (auto& n : names) name_results.emplace_back(n);

    struct Case {
        const char* what;
        std::vector<uint16_t> to_entry;  // from the top of ".", "..", DDDDDDDD, SHALLOW.IMG
        const char* first_line;
        const char* limit_line;
        const char* bar_on;
    };
    const Case cases[] = {
        {"the file under the bar", {keys::DOWN, keys::DOWN, keys::DOWN},
         "The path is too long for the dialog:", "50 characters, at most 34.", "SHALLOW.IMG"},
        {"a marked file", {keys::DOWN, keys::DOWN, keys::DOWN, keys::ch(' ')},
         "The path is too long for the dialog:", "50 characters, at most 34.", "SHALLOW.IMG"},
        {"a directory too deep to enter", {keys::DOWN, keys::DOWN}, "The directory is too deep to enter:",
         "47 characters, at most 39.", "DDDDDDDD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tm.speaker.tones.clear();
        std::vector<uint8_t> before;
        for (uint16_t k : c.to_entry) key(k);
        then([&] { before = all_cells(); });
        key(keys::ENTER);
        then([&] {
            EXPECT_EQ(notice_line(0), c.first_line);
            EXPECT_EQ(notice_line(1), c.limit_line);
            EXPECT_EQ(notice_line(2), "Give the directory a drive of its");
            EXPECT_EQ(notice_line(3), "own: start zeb with --mount X=DIR.");
            EXPECT_EQ(tm.text_at(X + 33, NOTICE_TEXT_Y + 5, 4), "確認");
            EXPECT_EQ(tm.speaker.tones.size(), 1u);
        });
        key(keys::ch('x'));  // any key
        then([&] {
            EXPECT_EQ(all_cells(), before) << tm.dump();
            EXPECT_EQ(name_at(bar_row()), c.bar_on);
        });
        key(keys::ESC);
        EXPECT_EQ(filer::mini_filer(context, X, Y, deep_dos, 1, "*.*", 32, name_results), -1);
        for (auto& n : names) EXPECT_EQ(n[0], 'Z');
    }

    // The way round: the deep directory as a drive of its own.
    tm.dos.mount({'E', deep.string()});
    keys_of({keys::DOWN, keys::ENTER});
    EXPECT_EQ(filer::mini_filer(context, X, Y, "E:\\", 1, "*.*", 32, name_results), 0);
    EXPECT_STREQ(names[0].data(), "E:\\SHALLOW.IMG");
}

}  // namespace
}  // namespace filer_test
