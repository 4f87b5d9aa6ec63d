// The help's one table: README.md's key reference is what build/help_reference
// prints from it, every Japanese text in the system's sources has its
// English there, and a screen is read for its texts and its keys.
#include "platform/host/help_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp932.h"

namespace fs = std::filesystem;
using platform::host::HelpScreen;

namespace {

// Binary mode keeps every byte as stored, since the callers compare or scan raw bytes. A file that
// cannot be opened reads as an empty string, so the tests check by other means that something was
// read.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Collects what the command writes to standard output. A command that cannot be started gives an
// empty string, the same as one that prints nothing, so the caller asserts on emptiness before
// using the result.
std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// The tests spell their texts in UTF-8, while the help table's functions take and give CP932
// bytes; both inputs and expected values pass through here.
std::string cp932(const std::string& utf8) { return platform::utf8_to_cp932(utf8).value(); }

TEST(HelpTable, ReadmeHoldsTheKeyReferenceTheToolPrints) {
    const std::string printed = output_of(std::string(ZEB_BINARY_DIR) + "/help_reference");
    ASSERT_FALSE(printed.empty());
    // The first printed line doubles as the marker that finds the reference in README.md. The + 1
    // takes its newline in, so a longer line that merely starts the same way does not match.
    const std::string first_line = printed.substr(0, printed.find('\n') + 1);
    const std::string readme = read_file(fs::path(ZEB_SOURCE_DIR) / "README.md");
    const size_t begin = readme.find(first_line);
    ASSERT_NE(begin, std::string::npos) << "README.md has no key reference marker: " << first_line;
    // Only as many bytes as the tool printed are compared, so README.md may hold any text before
    // and after the reference. If README.md ends sooner, substr stops there and the comparison
    // fails.
    EXPECT_EQ(readme.substr(begin, printed.size()), printed)
        << "README.md's key reference is not the table's: run build/help_reference --write README.md";
}

// The bytes of the C string literals of a source file, adjacent ones joined
// as the compiler joins them; comments and character literals skipped.
std::vector<std::string> string_literals(const std::string& source) {
    std::vector<std::string> literals;
    std::string current;
    bool joining = false;
    // The cast matters: isxdigit is undefined for negative values, and bytes from 0x80 up are
    // negative where char is signed.
    auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    for (size_t i = 0; i < source.size();) {
        const char c = source[i];
        // Comments are tested before quotes, so an apostrophe or quote inside one opens no
        // literal. The newline itself is left for the next round, which treats it as a blank.
        if (source.compare(i, 2, "//") == 0) {
            i = source.find('\n', i);
            if (i == std::string::npos) break;
            continue;
        }
        if (source.compare(i, 2, "/*") == 0) {
            i = source.find("*/", i) + 2;
            continue;
        }
        // Skipped so that '"' does not open a string. A backslash steps over two characters: in
        // '\'' the scan goes from the backslash straight to the closing quote.
        if (c == '\'') {
            for (++i; i < source.size() && source[i] != '\''; i += source[i] == '\\' ? 2 : 1) {
            }
            ++i;
            continue;
        }
        if (c == '"') {
            // While joining, current still holds the previous literal's bytes and must be kept.
            if (!joining) current.clear();
            for (++i; i < source.size() && source[i] != '"';) {
                if (source[i] != '\\') {
                    current.push_back(source[i++]);
                    continue;
                }
                const char e = source[i + 1];
                // As in C, \x takes all the hex digits that follow. For \x8C, end stops four
                // characters after the backslash and the two digits become the byte 0x8C. A
                // closing quote also stops the digits, so "\x8C" "A" gives that byte and then the
                // letter A.
                if (e == 'x') {
                    size_t end = i + 2;
                    while (end < source.size() && hex(source[end])) ++end;
                    current.push_back(static_cast<char>(std::stoul(source.substr(i + 2, end - i - 2), nullptr, 16)));
                    i = end;
                    continue;
                }
                // An escape not listed stands for its own character, which covers \" and \\.
                // Moving on by two keeps an escaped quote from ending the literal.
                current.push_back(e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e == '0' ? '\0' : e);
                i += 2;
            }
            ++i;
            joining = true;
            continue;
        }
        // Code between two literals parts them, so the finished one is stored here, once its last
        // piece is known.
        if (!std::isspace(static_cast<unsigned char>(c)) && joining) {
            literals.push_back(current);
            joining = false;
        }
        ++i;
    }
    // A literal with nothing but blanks or comments after it has met no code to store it, so it is
    // stored here.
    if (joining) literals.push_back(current);
    return literals;
}

TEST(HelpTable, EveryJapaneseTextInTheSystemsSourcesHasItsEnglish) {
    // Gathers the unknown texts with their files, so that one run reports them all instead of
    // stopping at the first.
    std::ostringstream missing;
    int texts = 0;
    for (const char* folder : {"app", "ui", "disk", "ops", "image", "filer", "config"}) {
        // The iterator throws on a folder that does not exist, so a renamed folder fails the test
        // instead of quietly dropping out of it.
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(ZEB_SOURCE_DIR) / folder)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h") continue;
            for (const std::string& literal : string_literals(read_file(entry.path()))) {
                // Each line of a literal is shown on a row of its own.
                std::istringstream lines(literal);
                for (std::string line; std::getline(lines, line);) {
                    for (const std::string& run : platform::host::japanese_runs(line)) {
                        ++texts;
                        if (!platform::host::help_knows_run(run))
                            missing << "\n  " << entry.path().lexically_relative(ZEB_SOURCE_DIR).string() << ": "
                                    << platform::cp932_to_utf8(run);
                    }
                }
            }
        }
    }
    // An empty list of unknown texts would also result from reading no sources at all; the count
    // tells the two apart.
    EXPECT_GT(texts, 50) << "the sources were not read";
    EXPECT_EQ(missing.str(), "") << "Japanese without English in the help table";
}

// One or two blank cells inside a word are spacing and vanish from the run, whether typed as ASCII
// blanks or one double-byte blank. Single-byte letters and digits end a run: 120KB→60KB leaves
// just the arrow.
TEST(HelpTable, JapaneseRunsReadSpacedWordsWhole) {
    struct Case {
        const char* cells;  // UTF-8
        std::vector<std::string> runs;
    };
    const Case cases[] = {
        {"A 中　止 I 無  視", {"中止", "無視"}},
        {"Y は  い  N いいえ", {"はい", "いいえ"}},
        {"処理を選んでください。 [ESC] で終了。", {"処理を選んでください。", "で終了。"}},
        {"圧縮率 120KB→60KB", {"圧縮率", "→"}},
        {"3ﾓｰﾄﾞ ﾄﾞﾗｲﾌﾞ", {"ﾓｰﾄﾞﾄﾞﾗｲﾌﾞ"}},
        {"種類   ﾌｫｰﾏｯﾄ", {"種類", "ﾌｫｰﾏｯﾄ"}},  // three blanks part two texts
        {"│ 準備はＯＫ？ │", {"準備はＯＫ？"}},  // the double-byte box pieces frame it
        {"Drive   A A:(1.44)", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cells);
        std::string cells = cp932(c.cells);
        // Runs come back as CP932 bytes, so the expected ones are converted before the comparison.
        std::vector<std::string> expected;
        for (const std::string& run : c.runs) expected.push_back(cp932(run));
        EXPECT_EQ(platform::host::japanese_runs(cells), expected);
    }
    // A lead byte whose trail a box overwrote is no character.
    EXPECT_EQ(platform::host::japanese_runs("\x8C\x05" + cp932("換")),
              (std::vector<std::string>{cp932("換")}));
}

// The rows of a screen, as CP932 cells of 80 columns.
std::vector<std::string> screen(const std::vector<std::string>& utf8_rows) {
    std::vector<std::string> rows;
    for (const std::string& row : utf8_rows) {
        std::string cells = cp932(row);
        // Pads each row with blanks to the full screen width. The size counts bytes, which are
        // cells here: a double-byte character takes two.
        cells.resize(80, ' ');
        rows.push_back(cells);
    }
    return rows;
}

// Keeps the page's order, so comparing the result checks the order of the texts as well as the
// texts.
std::vector<std::string> englishes(const platform::host::HelpPage& page) {
    std::vector<std::string> out;
    for (const auto* entry : page.texts) out.push_back(entry->english);
    return out;
}

// Matches the screen as well as the key's name, so the same key listed for another screen does not
// count.
bool has_key(const platform::host::HelpPage& page, HelpScreen screen, const std::string& key) {
    for (const auto* entry : page.keys)
        if (entry->screen == screen && entry->key == key) return true;
    return false;
}

// The keys are those of the screen in front: a question over its dialog,
// the filer over the dialog it came from; the host's keys always.
TEST(HelpTable, AScreenShowsItsTextsAndTheKeysOfTheScreenInFront) {
    struct Case {
        const char* what;
        std::vector<std::string> rows;
        HelpScreen front;
        std::vector<std::string> english;
    };
    // The expected English does not always follow the rows: in the zebcfg case the title, on the
    // first row, comes third, after two operations. In the last case three rows of a wrapped
    // notice make a single text, and no particular screen is in front.
    const Case cases[] = {
        {"main menu",
         {"処理を選んでください。 [ESC] で終了。", "C コピー   F ﾌｫｰﾏｯﾄ   V 検査比較 R FD→ﾌｧｲﾙ W ﾌｧｲﾙ→FD"},
         HelpScreen::MAIN_MENU,
         {"choose an operation; Esc ends the program", "copy a diskette with one drive", "format",
          "verify, or compare diskettes", "diskette to image file", "image file to diskettes"}},
        {"zebcfg's menu shows the operations too",
         {"設定をする項目を選んでください。 [ESC] で終了。", "C コピー   F ﾌｫｰﾏｯﾄ   O その他"},
         HelpScreen::SETTINGS_MENU,
         {"copy a diskette with one drive", "format", "choose what to set; Esc ends",
          "other settings: the filer, warnings, drive A:"}},
        {"a question over a dialog",
         {"│ Format  A 自動 F 強制", "│ │ 準備はＯＫ？", "│ │ Y は  い N いいえ"},
         HelpScreen::QUESTION,
         {"auto: format a target that needs it", "force: format every target", "ready?", "yes", "no"}},
        {"an I/O error box",
         {"│ ┌─I/O ERROR [80h]─┐", "│ │ Drive not ready │", "│ │ R 再試行 A 中　止 I 無  視"},
         HelpScreen::QUESTION,
         {"retry", "abort", "ignore"}},
        {"the filer over a path field",
         {"Path   [C:\\                ]", "┌─KWO mini filer v0.9", "│ Mask:*.*  Sort:Name↓"},
         HelpScreen::FILER,
         {"ascending order"}},
        {"a notice wrapped over rows",
         {"│ イメージは読み書", "│ きするドライブに", "│ 置けません"},
         HelpScreen::EVERYWHERE,
         {"the image file cannot lie on the drive being read or written"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const platform::host::HelpPage page = platform::host::help_for_screen(screen(c.rows));
        EXPECT_EQ(page.front, c.front);
        EXPECT_EQ(englishes(page), c.english);
        EXPECT_TRUE(has_key(page, HelpScreen::EVERYWHERE, "F12, Ctrl-]"));
        EXPECT_TRUE(has_key(page, HelpScreen::HELP, "Esc, F1"));
        // Keys of a screen lying behind must not show, although its texts do. With the question
        // over the Format dialog, the page translates the dialog's choices but lists the
        // question's keys, the general ones and the help's own.
        for (const auto* entry : page.keys)
            EXPECT_TRUE(entry->screen == c.front || entry->screen == HelpScreen::EVERYWHERE ||
                        entry->screen == HelpScreen::HELP)
                << entry->key << " of " << platform::host::help_screen_name(entry->screen);
    }
}

}  // namespace
