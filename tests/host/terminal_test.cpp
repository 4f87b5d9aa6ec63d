// The renderer's bytes go through libvterm, which shows what a real terminal
// would: characters, their widths and colours at each cell.
#include "platform/host/terminal.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fake_clock.h"
#include "platform/cp932.h"
#include "platform/video.h"

using platform::Video;
using platform::host::Terminal;
using platform::host::TerminalOptions;

namespace {

// A libvterm screen that tests write to and read back cell by cell. Sizes are given as rows then
// columns, but cells are addressed as x then y. The object owns vt_; screen_ belongs to vt_ and
// goes with it.
class VirtualTerminal {
public:
    VirtualTerminal(int rows, int columns) : vt_(vterm_new(rows, columns)) {
        // Without this libvterm would take each byte of a multi-byte character as a character of
        // its own.
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        // Lets the screen follow a switch to the alternate buffer, which xterm-like terminal types
        // ask for at the start.
        vterm_screen_enable_altscreen(screen_, 1);
        vterm_screen_reset(screen_, 1);
    }
    ~VirtualTerminal() { vterm_free(vt_); }
    void write(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
    void resize(int rows, int columns) { vterm_set_size(vt_, rows, columns); }

    VTermScreenCell cell(int x, int y) const {
        VTermScreenCell c;
        // VTermPos holds the row first, hence y before x.
        vterm_screen_get_cell(screen_, VTermPos{y, x}, &c);
        return c;
    }
    char32_t ch(int x, int y) const {
        VTermScreenCell c = cell(x, y);
        // A cell never written has character 0. It reads as a space, so tests need not tell erased
        // cells from blank ones.
        return c.chars[0] == 0 ? U' ' : c.chars[0];
    }
    int width(int x, int y) const { return cell(x, y).width; }
    // Characters from x on, as UTF-8, the right halves of wide ones left out.
    std::string text(int x, int y, int count) const {
        std::string out;
        for (int i = x; i < x + count; ++i) {
            VTermScreenCell c = cell(i, y);
            // libvterm marks the right half of a wide character with -1. This skips it when the
            // range starts in the middle of one.
            if (c.chars[0] == static_cast<uint32_t>(-1)) continue;
            platform::append_utf8(out, c.chars[0] == 0 ? U' ' : c.chars[0]);
            // Passes over the right half, so count is in columns and not in characters: 日本 needs a
            // count of 4.
            if (c.width == 2) ++i;
        }
        return out;
    }
    VTermPos cursor() const {
        VTermPos pos;
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        return pos;
    }

private:
    VTerm* vt_;
    VTermScreen* screen_;
};

// Gives the palette index, or -1 for a colour not set by index, which matches no expected value.
int indexed(const VTermColor& colour) {
    if (!VTERM_COLOR_IS_INDEXED(&colour)) return -1;
    return colour.indexed.idx;
}

// Carries text along the whole path: put writes cells into the Video, the Terminal turns the shown
// ones into bytes in a temporary file, and take_output feeds the new bytes to the VirtualTerminal,
// where the test reads the result. Each test calls open first, since size and terminal type vary.
class TerminalTest : public ::testing::Test {
protected:
    void open(int rows = 25, int columns = 80, const char* type = "xterm-256color") {
        output_ = std::tmpfile();
        input_ = std::fopen("/dev/null", "r");
        ASSERT_TRUE(output_ && input_);
        TerminalOptions options{output_, input_, type, rows, columns};
        auto opened = Terminal::open(options, clock_);
        ASSERT_TRUE(opened.terminal) << opened.error;
        terminal_ = std::move(opened.terminal);
        // The Video takes the size the terminal offers, which can be smaller than the real one: 30
        // rows leave 29. The virtual terminal gets the full size.
        video_ = std::make_unique<Video>(terminal_->video_rows(), terminal_->video_columns());
        vt_ = std::make_unique<VirtualTerminal>(rows, columns);
        terminal_->attach(*video_);
        // Passes the opening output on now, so that later reads hold only what the test itself
        // caused. It needs vt_, so it comes last.
        flush();
    }
    void TearDown() override {
        // The terminal goes first, because it was given both streams and is attached to the Video.
        terminal_.reset();
        if (output_) std::fclose(output_);
        if (input_) std::fclose(input_);
    }

    // Flushes and passes the new output to the virtual terminal.
    std::string flush() {
        terminal_->flush();
        return take_output();
    }
    // Passes what was written since last time to the virtual terminal.
    std::string take_output() {
        std::string bytes;
        char buffer[4096];
        for (;;) {
            // pread leaves the file position alone. The terminal writes through the same
            // descriptor, and an ordinary read would move the place where its next bytes land.
            ssize_t n = pread(fileno(output_), buffer, sizeof buffer, offset_);
            if (n <= 0) break;
            bytes.append(buffer, static_cast<size_t>(n));
            offset_ += n;
        }
        vt_->write(bytes);
        return bytes;
    }
    // Writes bytes into the shadow buffer and shows them.
    void put(int x, int y, const std::string& bytes, uint8_t attr = 0x0F) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            // Cells are numbered row by row, two bytes each, character then attribute: with 80
            // columns x 2, y 1 is cell 82, at bytes 164 and 165.
            int cell = y * video_->columns() + x + static_cast<int>(i);
            video_->cells()[cell * 2] = static_cast<uint8_t>(bytes[i]);
            video_->cells()[cell * 2 + 1] = attr;
        }
        video_->show_cells(y * video_->columns() + x, static_cast<int>(bytes.size()));
    }

    // Stands still unless a test moves it, so the limit on flushes does not depend on the speed of
    // the run.
    FakeClock clock_;
    FILE* output_ = nullptr;
    FILE* input_ = nullptr;
    off_t offset_ = 0;
    std::unique_ptr<Terminal> terminal_;
    std::unique_ptr<Video> video_;
    std::unique_ptr<VirtualTerminal> vt_;
};

TEST_F(TerminalTest, TextOfEveryKindLandsInItsCells) {
    open();
    // The literal is split because a hex escape takes every hex digit after it: \xea followed by
    // ABC would be read as one number.
    put(2, 1, "\x93\xfa\x96\x7b\x8c\xea" "ABC");  // 日本語ABC
    put(20, 1, "\xb6\xc0\xb6\xc5|");             // ｶﾀｶﾅ
    // Bytes below 20h show as line pieces and arrows, one column each. The closing bar would move
    // if one of them came out wider or were lost.
    put(0, 3, "\x01\x06\x02\x10\x12\x15\x16\x17\x19\x1b\x1c|");
    put(30, 3, "\x84\x9f\x84\xa0X");  // box pieces: one column wide, two cells
    put(78, 24, "\x82\xa0");          // あ in the bottom right corner
    flush();
    EXPECT_EQ(vt_->ch(2, 1), U'日');
    EXPECT_EQ(vt_->width(2, 1), 2);
    EXPECT_EQ(vt_->ch(4, 1), U'本');
    EXPECT_EQ(vt_->ch(6, 1), U'語');
    EXPECT_EQ(vt_->text(8, 1, 3), "ABC");
    EXPECT_EQ(vt_->text(20, 1, 5), "ｶﾀｶﾅ|");
    EXPECT_EQ(vt_->text(0, 3, 12), "┌─┐┼↕┴┬┤├↵↑|");
    // Each box piece fills one of its two cells and leaves the other blank, which keeps X in
    // column 34.
    EXPECT_EQ(vt_->text(30, 3, 5), "─ │ X");
    EXPECT_EQ(vt_->ch(78, 24), U'あ');
}

// Overwrites halves of double-byte characters one at a time. The Z in column 40 is the witness: a
// half drawn with the wrong width would push it sideways.
TEST_F(TerminalTest, BrokenPairsShowBlanksAndNothingShifts) {
    open();
    put(10, 5, "\x93\xfa\x96\x7b" "abcd");  // 日本abcd
    put(40, 5, "Z");
    flush();
    put(10, 5, "B");  // lead of 日 replaced: its trail FAh alone is blank
    flush();
    EXPECT_EQ(vt_->text(10, 5, 4), "B 本");
    put(13, 5, " ");  // trail of 本 replaced: its lead alone is blank
    flush();
    EXPECT_EQ(vt_->text(10, 5, 8), "B   abcd");
    put(15, 5, "\x8c\xea");  // 語 over "bc", at an odd column
    flush();
    EXPECT_EQ(vt_->text(14, 5, 4), "a語d");
    put(10, 5, "\x82\xa0\x82\xa2");  // あい over "B  " and the lead of nothing
    flush();
    // Only cell 11 is shown, but the character starts in cell 10, so the renderer has to redraw
    // from the cell to the left.
    put(11, 5, "\xa4");  // only the trail changes: あ becomes う (82 A4)
    flush();
    EXPECT_EQ(vt_->text(10, 5, 8), "ういa語d");
    EXPECT_EQ(vt_->ch(40, 5), U'Z');
    EXPECT_EQ(vt_->ch(39, 5), U' ');
}

// The two bytes lie next to each other in the buffer, cells 639 and 640, and would form a pair if
// rows were not decoded separately.
TEST_F(TerminalTest, DoubleByteCharacterAcrossTheRightEdgeIsBlank) {
    open();
    put(78, 7, "x\x93");
    put(0, 8, "\xfaQ");
    flush();
    EXPECT_EQ(vt_->text(78, 7, 2), "x ");
    EXPECT_EQ(vt_->text(0, 8, 2), " Q");
}

TEST_F(TerminalTest, AttributesBecomeColours) {
    open();
    // Blue and red change places between the two numberings: a PC attribute has blue as 1 and red
    // as 4, ANSI the other way round. So 1Eh, yellow on blue, has foreground 14 become 11 and
    // background 1 become 4.
    struct Case {
        uint8_t attr;
        int fg, bg;  // ANSI indexes
    } cases[] = {
        {0x0F, 15, 0}, {0x0A, 10, 0}, {0x0B, 14, 0}, {0x0C, 9, 0},  {0x0E, 11, 0},
        {0x1E, 11, 4}, {0x4F, 15, 1}, {0x07, 7, 0},  {0x00, 0, 0},
        // bit 7: bright backgrounds
        {0x9F, 15, 12}, {0xC0, 0, 9}, {0xF0, 0, 15}, {0xFC, 9, 15},
    };
    int x = 0;
    for (const Case& c : cases) put(x++, 2, "#", c.attr);
    flush();
    x = 0;
    for (const Case& c : cases) {
        VTermScreenCell cell = vt_->cell(x++, 2);
        EXPECT_EQ(indexed(cell.fg), c.fg) << std::hex << int(c.attr);
        EXPECT_EQ(indexed(cell.bg), c.bg) << std::hex << int(c.attr);
    }
}

TEST_F(TerminalTest, FewerColoursFallBackToBoldAndReverse) {
    open(25, 80, "xterm");  // 8 colours, 64 pairs
    put(0, 0, "#", 0x0E);
    put(1, 0, "#", 0x9F);
    put(2, 0, "#", 0x77);  // the pair that does not fit
    flush();
    // Bright yellow, 11 with more colours, becomes plain 3 plus bold. The bright blue background
    // of the next cell falls back from 12 to 4.
    EXPECT_EQ(indexed(vt_->cell(0, 0).fg), 3);
    EXPECT_TRUE(vt_->cell(0, 0).attrs.bold);
    EXPECT_EQ(indexed(vt_->cell(1, 0).bg), 4);
    EXPECT_EQ(indexed(vt_->cell(2, 0).bg), 7);
}

TEST_F(TerminalTest, MonochromeTerminalShowsHighlightsReversed) {
    open(25, 80, "xterm-mono");
    put(0, 0, "\x93\xfa", 0xF0);
    flush();
    EXPECT_EQ(vt_->ch(0, 0), U'日');
    EXPECT_TRUE(vt_->cell(0, 0).attrs.reverse);
}

TEST_F(TerminalTest, OnlyShownCellsReachTheTerminal) {
    open();
    put(0, 0, std::string(80, 'a'));
    put(0, 1, std::string(80, 'b'));
    EXPECT_GT(flush().size(), 160u);

    // One attribute changed: a short update.
    video_->cells()[(1 * 80 + 5) * 2 + 1] = 0xF0;
    // The index is that of row 1, column 5, the cell whose attribute was just changed.
    video_->show_cells(80 + 5, 1);
    std::string update = flush();
    // Leaves room for a cursor move and a colour change, but not for redrawing the row of 80.
    EXPECT_LT(update.size(), 64u) << update;
    EXPECT_EQ(std::count(update.begin(), update.end(), 'b'), 1) << update;
    EXPECT_EQ(indexed(vt_->cell(5, 1).bg), 15);

    // Showing unchanged cells writes no characters.
    video_->show_cells(0, 160);
    // Looks for the letter and not for empty output, since control bytes without text are allowed
    // here.
    EXPECT_EQ(flush().find('a'), std::string::npos);

    // A cell written but not shown stays as it was shown.
    video_->cells()[(3 * 80 + 5) * 2] = 'X';
    // Shows only the neighbour. The X beside it must not come along, although the buffer already
    // holds it.
    put(6, 3, "Y");
    flush();
    EXPECT_EQ(vt_->text(5, 3, 2), " Y");

    // Nothing changed at all: nothing written.
    EXPECT_TRUE(flush().empty());
}

TEST_F(TerminalTest, FlushesAtMostSixtyTimesASecondWhileWorking) {
    open();
    put(0, 0, "a");
    EXPECT_TRUE(take_output().empty());  // waits for the next flush
    // Exactly the interval is enough. The next show then flushes by itself and brings the waiting
    // "a" with it.
    clock_.now += Terminal::MIN_FLUSH_INTERVAL_MS;
    put(1, 0, "b");
    take_output();
    EXPECT_EQ(vt_->text(0, 0, 2), "ab");  // flushed by the show itself
}

TEST_F(TerminalTest, CursorFollowsTheVideoCursor) {
    open();
    video_->set_cursor(12, 7);
    video_->set_cursor_lines(platform::CURSOR_LINES_HALF);
    flush();
    EXPECT_EQ(vt_->cursor().col, 12);
    EXPECT_EQ(vt_->cursor().row, 7);
    video_->set_cursor_lines(platform::CURSOR_LINES_HIDDEN);
    // Checked in the raw bytes, as this is the sequence that hides the cursor and VirtualTerminal
    // does not report visibility.
    EXPECT_NE(flush().find("\x1b[?25l"), std::string::npos);
}

TEST_F(TerminalTest, TallTerminalKeepsAStatusLine) {
    open(30, 100);
    EXPECT_EQ(terminal_->video_rows(), 29);
    EXPECT_EQ(terminal_->video_columns(), 100);
    terminal_->set_status_text("A: 日本.img  F12 drives");
    put(0, 28, "last row");
    flush();
    // The count is 23 columns for 21 characters, the two kanji being wide.
    EXPECT_EQ(vt_->text(0, 29, 23), "A: 日本.img  F12 drives");
    EXPECT_EQ(vt_->text(0, 28, 8), "last row");
}

TEST_F(TerminalTest, ALongStatusLineKeepsItsLastPart) {
    open(26, 80);
    // The text is 131 columns long for a line of 80. The file names are cut and marked with "...",
    // while the labels and the F12 hint stay.
    terminal_->set_status_text("A: " + std::string(60, 'x') + ".img, modified | B: " + std::string(30, 'y') +
                               ".img | F12: drives");
    flush();
    std::string line = vt_->text(0, 25, 80);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    EXPECT_EQ(line.substr(line.size() - 14), " | F12: drives") << line;
    EXPECT_EQ(line.substr(0, 6), "A: xxx") << line;
    EXPECT_NE(line.find("... | B: yyy"), std::string::npos) << line;
}

TEST_F(TerminalTest, ATerminalTooSmallShowsANoticeUntilItGrowsAgain) {
    open();
    put(3, 4, "kept");
    flush();
    // The virtual terminal is resized first, so that it reads the bytes from the terminal's own
    // resize at the new size.
    vt_->resize(20, 60);
    terminal_->resize(20, 60);
    // No flush is asked for: the resize must write the notice, and later the restored screen, by
    // itself.
    take_output();
    EXPECT_EQ(vt_->text(0, 0, 42), "Terminal too small: 60 x 20, needs 80 x 25");
    vt_->resize(25, 80);
    terminal_->resize(25, 80);
    take_output();
    EXPECT_EQ(vt_->text(3, 4, 4), "kept");
    EXPECT_EQ(vt_->text(0, 0, 8), "        ");
}

TEST_F(TerminalTest, ResizeRedrawsFromWhatWasShown) {
    open();
    put(3, 4, "\x93\xfa\x96\x7b", 0x1E);
    flush();
    vt_->resize(40, 120);
    // With the screen wiped, sending only differences would leave it empty, so the text can come
    // back only by a full redraw.
    vt_->write("\x1b[2J");  // the terminal loses its contents
    terminal_->resize(40, 120);
    flush();
    EXPECT_EQ(vt_->text(3, 4, 4), "日本");
    EXPECT_EQ(indexed(vt_->cell(3, 4).bg), 4);
}

TEST(TerminalOpen, RefusesASmallTerminalAndOneThatCannotPlaceTheCursor) {
    FakeClock clock;
    FILE* output = std::tmpfile();
    FILE* input = std::fopen("/dev/null", "r");
    // Each size is one short of the minimum in one direction only, so both limits are tested.
    for (auto [rows, columns] : {std::pair{24, 80}, std::pair{25, 79}}) {
        auto opened = Terminal::open(TerminalOptions{output, input, "xterm-256color", rows, columns}, clock);
        EXPECT_FALSE(opened.terminal);
        EXPECT_NE(opened.error.find("80 x 25"), std::string::npos) << opened.error;
    }
    auto unknown = Terminal::open(TerminalOptions{output, input, "no-such-terminal", 25, 80}, clock);
    EXPECT_FALSE(unknown.terminal);
    EXPECT_FALSE(unknown.error.empty());
    // A terminal that cannot place the cursor would show nothing.
    auto dumb = Terminal::open(TerminalOptions{output, input, "dumb", 25, 80}, clock);
    EXPECT_FALSE(dumb.terminal);
    EXPECT_NE(dumb.error.find("\"dumb\" cannot place the cursor"), std::string::npos) << dumb.error;
    std::fclose(output);
    std::fclose(input);
}

// With LANG=C the screen still comes out as UTF-8.
TEST_F(TerminalTest, RendersUtf8UnderTheCLocale) {
    const char* saved = std::getenv("LC_ALL");
    // Copied because the string getenv returns may change or vanish once setenv is called.
    std::string saved_value = saved ? saved : "";
    // Both the variable and the current locale are set to C, so neither can supply UTF-8 when the
    // terminal opens.
    setenv("LC_ALL", "C", 1);
    std::setlocale(LC_ALL, "C");
    open();
    if (saved) setenv("LC_ALL", saved_value.c_str(), 1); else unsetenv("LC_ALL");
    put(0, 0, "\x93\xfa\x01");
    flush();
    EXPECT_EQ(vt_->text(0, 0, 3), "日┌");
}

}  // namespace
