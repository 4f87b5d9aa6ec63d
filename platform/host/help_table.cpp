/*
 * Finds out from the characters on a screen which known texts it shows and which keys work there.
 * Screen rows and table texts both go through japanese_runs, which reduces them to stretches of
 * Japanese, so that ASCII and small differences in spacing do not matter. help_for_screen compares
 * the two sets: a matching entry gives its English, and its screen competes to be the one in
 * front, whose keys are then listed. The table's runs are worked out at the first use and kept in
 * the table's order, so one index serves both.
 */
#include "platform/host/help_table.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/cp932.h"
#include "platform/host/panel_text.h"

namespace platform::host {

namespace {

using S = HelpScreen;

// A text's runs must all be on the screen for its English to show; its
// ASCII (a hot key, a number, a placeholder such as X:) only reads better.
constexpr HelpEntry TABLE[] = {
    // The host's keys.
    {S::EVERYWHERE, nullptr, "F1", "this help, in English (also H in the drive panel)"},
    {S::EVERYWHERE, nullptr, "F12, Ctrl-]", "the drive panel: swap, eject, protect, make diskettes"},

    // Main menu.
    {S::MAIN_MENU, "処理を選んでください。 [ESC] で終了。", nullptr, "choose an operation; Esc ends the program"},
    {S::MAIN_MENU, "C コピー", nullptr, "copy a diskette with one drive"},
    {S::MAIN_MENU, "F ﾌｫｰﾏｯﾄ", nullptr, "format"},
    {S::MAIN_MENU, "V 検査比較", nullptr, "verify, or compare diskettes"},
    {S::MAIN_MENU, "R FD→ﾌｧｲﾙ", nullptr, "diskette to image file"},
    {S::MAIN_MENU, "W ﾌｧｲﾙ→FD", nullptr, "image file to diskettes"},
    {S::MAIN_MENU, nullptr, "Left, Right", "move the highlight"},
    {S::MAIN_MENU, nullptr, "Enter", "run the highlighted operation"},
    {S::MAIN_MENU, nullptr, "C F V R W", "run that operation at once"},
    {S::MAIN_MENU, nullptr, "Esc", "end the program"},

    // zebcfg's menu and its questions.
    {S::SETTINGS_MENU, "設定をする項目を選んでください。 [ESC] で終了。", nullptr,
     "choose what to set; Esc ends"},
    {S::SETTINGS_MENU, "O その他", nullptr, "other settings: the filer, warnings, drive A:"},
    {S::SETTINGS_MENU, "=== 設定終わり ===", nullptr, "end of the settings"},
    {S::SETTINGS_MENU, nullptr, "Left, Right", "move the highlight"},
    {S::SETTINGS_MENU, nullptr, "Enter", "set the highlighted part"},
    {S::SETTINGS_MENU, nullptr, "C F V R W O", "set that part at once"},
    {S::SETTINGS_MENU, nullptr, "Esc", "end; Write config then asks whether to write ZEB.INI"},

    // Option rows and fields of the dialogs.
    {S::DIALOG, "Path   [", nullptr, nullptr},
    {S::DIALOG, "A 自動", nullptr, "auto: format a target that needs it"},
    {S::DIALOG, "F 強制", nullptr, "force: format every target"},
    {S::DIALOG, "V 検査", nullptr, "verify: read the diskette through"},
    {S::DIALOG, "C 比較", nullptr, "compare with other diskettes"},
    {S::DIALOG, "種類", nullptr, "type"},
    {S::DIALOG, "方法", nullptr, "method"},
    {S::DIALOG, "Q 論理", nullptr, "logical: write the file system only"},
    {S::DIALOG, "U 物理", nullptr, "physical: format every track and read it back"},
    {S::DIALOG, "Y あり", nullptr, "yes (with)"},
    {S::DIALOG, "N なし", nullptr, "no (without)"},
    {S::DIALOG, "圧縮", nullptr, "compress"},
    {S::DIALOG, "非圧縮", nullptr, "not compressed"},
    {S::DIALOG, "ﾌｫｰﾏｯﾄ前警告", nullptr, "warn before a diskette with files is overwritten"},
    {S::DIALOG, "3ﾓｰﾄﾞ ﾄﾞﾗｲﾌﾞ", nullptr, "3-mode drive: A: also takes the 1.2 MB formats"},
    {S::DIALOG, "N 無し", nullptr, "no"},
    {S::DIALOG, "Y 有り", nullptr, "yes"},
    {S::DIALOG, nullptr, "Up, Down", "the previous or the next field"},
    {S::DIALOG, nullptr, "Left, Right", "change the choice"},
    {S::DIALOG, nullptr, "a choice's letter", "take that choice, on to the next field"},
    {S::DIALOG, nullptr, "Enter", "go on with the choices shown"},
    {S::DIALOG, nullptr, "Esc", "leave; while the operation works, ask whether to stop"},
    {S::DIALOG, nullptr, "Up, Down in a path", "open the mini filer (so does Enter on an empty path)"},
    {S::DIALOG, nullptr, "Home End Ins Del Bs", "edit a text field; Ctrl-Home erases it"},

    // The mini filer.
    {S::FILER, "KWO mini filer", nullptr, nullptr},
    {S::FILER, "↓", nullptr, "ascending order"},
    {S::FILER, "↑", nullptr, "descending order"},
    {S::FILER, nullptr, "Up, Down, PgUp, PgDn", "move through the list"},
    {S::FILER, nullptr, "Enter", "choose the file, or enter the directory"},
    {S::FILER, nullptr, "Bs", "the directory above"},
    {S::FILER, nullptr, "Space", "mark a file (file to disk takes up to 32)"},
    {S::FILER, nullptr, "V", "show an image file's header"},
    {S::FILER, nullptr, "L, M, S", "another drive, the mask, the sort order"},
    {S::FILER, nullptr, "Esc", "back to the field"},

    // Questions.
    {S::QUESTION, "準備はＯＫ？", nullptr, "ready?"},
    {S::QUESTION, "Y はい", nullptr, "yes"},
    {S::QUESTION, "N いいえ", nullptr, "no"},
    {S::QUESTION, "続けますか？", nullptr, "continue?"},
    {S::QUESTION, "上書しますか？", nullptr, "overwrite?"},
    {S::QUESTION, "Y する", nullptr, "yes, do it"},
    {S::QUESTION, "N しない", nullptr, "no, do not"},
    {S::QUESTION, "中断します", nullptr, "stop the operation?"},
    {S::QUESTION, "R 復帰", nullptr, "resume"},
    {S::QUESTION, "A 中断", nullptr, "stop"},
    {S::QUESTION, "違い有り", nullptr, "the diskettes differ"},
    {S::QUESTION, "処置", nullptr, "what to do"},
    {S::QUESTION, "R 再試行", nullptr, "retry"},
    {S::QUESTION, "A 中止", nullptr, "abort"},
    {S::QUESTION, "I 無視", nullptr, "ignore"},
    {S::QUESTION, "C 続行", nullptr, "continue"},
    {S::QUESTION, "FDの種類を確認", nullptr, "no known format: check the diskette"},
    {S::QUESTION, "扱えないＦＤです", nullptr, "a diskette this program cannot handle"},
    {S::QUESTION, "C FD交換", nullptr, "change the diskette"},
    {S::QUESTION, "ディスク交換", nullptr, "change the diskette in the drive"},
    {S::QUESTION, "Y 交換した", nullptr, "changed"},
    {S::QUESTION, "N 交換中止", nullptr, "no change: stop"},
    {S::QUESTION, "他のディスクに書込？", nullptr, "write another diskette?"},
    {S::QUESTION, "N 書かない", nullptr, "do not write"},
    {S::QUESTION, "Y 書き込む", nullptr, "write"},
    {S::QUESTION, "他と比較？", nullptr, "compare with another diskette?"},
    {S::QUESTION, "N 終了", nullptr, "end"},
    {S::QUESTION, "設定終わり？", nullptr, "done with the settings?"},
    {S::QUESTION, "設定を書込ますか？", nullptr, "write the settings to ZEB.INI?"},
    {S::QUESTION, nullptr, "a choice's letter", "answer with that choice"},
    {S::QUESTION, nullptr, "Left, Right, Enter", "move to a choice and answer with it"},
    {S::QUESTION, nullptr, "Esc", "leave the box without a choice"},

    // Boxes that wait for a key.
    {S::PRESS_KEY, "確認", nullptr, "press a key to go on"},
    {S::PRESS_KEY, "何かキーを押してください", nullptr, "press any key"},
    {S::PRESS_KEY, nullptr, "any key", "go on"},

    // Reports.
    {S::MESSAGE, "DOSﾌｫｰﾏｯﾄ以外です\n全トラック指定に\n変更します。", nullptr,
     "not a DOS format: all tracks are taken"},
    {S::MESSAGE, "圧縮率 nKB→nKB", nullptr, "compression: the size before and after"},
    {S::MESSAGE, "(nトラック書きました)", nullptr, "(n tracks written)"},
    {S::MESSAGE, "ファイル化時にはドライブ X: が使われました。", nullptr, "the image was saved from drive X:"},
    {S::MESSAGE, "イメージが途中で終わっています", nullptr, "the image file ends too early"},
    {S::MESSAGE, "解凍エラー続行不能", nullptr, "decompression error: cannot go on"},
    {S::MESSAGE, "イメージは読み書きするドライブに置けません", nullptr,
     "the image file cannot lie on the drive being read or written"},
    {S::MESSAGE, "ドライブがありません", nullptr, "no such drive"},
    {S::MESSAGE, "中断しました", nullptr, "stopped"},
    {S::MESSAGE, "元のファイルはそのままです", nullptr, "the old file is kept as it was"},
    {S::MESSAGE, "メモリ不足、圧縮不能", nullptr, "short of memory: cannot compress"},
    {S::MESSAGE, "ファイルを作れません", nullptr, "cannot create the file"},
    {S::MESSAGE, "ディスクが一杯です", nullptr, "the disk is full"},
    {S::MESSAGE, "書き込めません", nullptr, "cannot write"},
    {S::MESSAGE, "置き換えられません", nullptr, "cannot replace the file"},
    {S::MESSAGE, "メモリが足りません", nullptr, "not enough memory"},
    {S::MESSAGE, "メモリが確保できません", nullptr, "cannot get the memory needed"},
    {S::MESSAGE, "XMS転送エラー", nullptr, "XMS transfer error"},
    {S::MESSAGE, "TEMP.ZEB作成エラー", nullptr, "cannot create TEMP.ZEB"},
    {S::MESSAGE, "TEMP.ZEB書込エラー", nullptr, "cannot write TEMP.ZEB"},
    {S::MESSAGE, "TEMP.ZEB読込エラー", nullptr, "cannot read TEMP.ZEB"},
    {S::MESSAGE, "トラック未格納", nullptr, "track not stored"},
    {S::MESSAGE, "ZEB.INIが見つかりません。", nullptr, "ZEB.INI is not there"},
    {S::MESSAGE, "すべてデフォルト設定にします", nullptr, "every setting takes its default"},
    {S::MESSAGE, "ZEB.EXEと同じディレクトリ\nが見つかりません", nullptr, "not in the directory of ZEB.EXE"},
    {S::MESSAGE, "既定のファイルはビルドで build/ZEB.INI に置かれます", nullptr,
     "the build places a default build/ZEB.INI"},

    // In the help itself.
    {S::HELP, nullptr, "Esc, F1", "close the help"},
    {S::HELP, nullptr, "PgDn, PgUp", "the next or the previous page, when there is more"},
};

bool is_blank_pair(uint8_t lead, uint8_t trail) { return lead == 0x81 && trail == 0x40; }  // full-width space
// The line-drawing pieces (849Fh-84BEh) frame boxes; they are no text.
bool is_box_pair(uint8_t lead, uint8_t trail) { return lead == 0x84 && trail >= 0x9F && trail <= 0xBE; }
// These single bytes lie outside the CP932 lead ranges (81h-9Fh, E0h-FCh), so a byte cannot count
// both as katakana and as the start of a pair.
bool is_half_width_katakana(uint8_t b) { return b >= 0xA1 && b <= 0xDF; }

// The screen in front, of those that have keys: a box before the filer,
// the filer before a dialog, a dialog before the menu it came from.
int front_rank(HelpScreen screen) {
    // The lowest rank wins in help_for_screen, and 0 keeps a screen out of the contest. A new
    // screen with keys of its own needs a rank here, or its keys are not listed.
    switch (screen) {
    case S::QUESTION: return 1;
    case S::PRESS_KEY: return 2;
    case S::FILER: return 3;
    case S::DIALOG: return 4;
    case S::SETTINGS_MENU: return 5;  // zebcfg's menu shows the operations too
    case S::MAIN_MENU: return 6;
    default: return 0;  // no keys of its own
    }
}

// The text's lines as CP932; a line without a CP932 form is left out.
std::vector<std::string> text_lines(const char* text) {
    std::vector<std::string> lines;
    std::string_view rest(text);
    while (true) {
        const size_t end = rest.find('\n');
        // At the last line end is npos, so substr takes all that is left. An empty text still
        // gives one empty line.
        if (std::optional<std::string> line = utf8_to_cp932(rest.substr(0, end))) lines.push_back(*line);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return lines;
}

// A run is part of a text when it starts at one of the text's characters.
bool is_part(std::string_view run, std::string_view text) {
    // Steps by whole characters, so a match cannot begin at a trail byte: in 83 81 81 5B only
    // offsets 0 and 2 are tried, and a run 81 81 is not found at 1, where a plain search would
    // find it.
    for (size_t i = 0; i + run.size() <= text.size();) {
        if (text.compare(i, run.size(), run) == 0) return true;
        i += is_cp932_lead(static_cast<uint8_t>(text[i])) ? 2 : 1;
    }
    return false;
}

// The runs of every entry, worked out once.
const std::vector<std::vector<std::string>>& table_runs() {
    // Kept in step with TABLE: element i holds the runs of entry i, and an entry without Japanese
    // keeps its place with an empty list. Skipping such entries would pair texts with the wrong
    // runs in help_for_screen.
    static const std::vector<std::vector<std::string>> runs = [] {
        std::vector<std::vector<std::string>> all;
        for (const HelpEntry& entry : TABLE) all.push_back(entry_runs(entry));
        return all;
    }();
    return runs;
}

}  // namespace

std::span<const HelpEntry> help_table() { return TABLE; }

const char* help_screen_name(HelpScreen screen) {
    switch (screen) {
    case S::EVERYWHERE: return "everywhere";
    case S::MAIN_MENU: return "main menu";
    case S::SETTINGS_MENU: return "zebcfg menu";
    case S::DIALOG: return "dialogs";
    case S::FILER: return "mini filer";
    case S::QUESTION: return "questions";
    case S::PRESS_KEY: return "boxes that wait";
    case S::MESSAGE: return "messages";
    case S::HELP: return "this help";
    }
    // Reached only with a value outside the enumeration; every named screen returns above.
    return "";
}

// Cuts a row of cells into stretches of Japanese. Blanks are counted but not stored, so "ﾓｰﾄﾞ
// ﾄﾞﾗｲﾌﾞ" gives one run without its space and still compares equal when the screen spaces it by
// two cells. ASCII, box pieces and longer gaps end a run: "R FD→ﾌｧｲﾙ" gives "→ﾌｧｲﾙ", since the
// arrow is a double-byte character too.
std::vector<std::string> japanese_runs(std::string_view cells) {
    constexpr size_t MAX_GAP = 2;  // cells of blanks inside a run
    std::vector<std::string> runs;
    std::string run;
    size_t gap = 0;
    auto end_run = [&] {
        // Nothing is stored for an empty run, so this may be called at every ASCII cell and again
        // at the end of the row.
        if (!run.empty()) runs.push_back(run);
        run.clear();
        gap = 0;
    };
    for (size_t i = 0; i < cells.size();) {
        const auto b = static_cast<uint8_t>(cells[i]);
        // 0 is no trail byte, so a lead byte in the last cell makes no pair and ends the run like
        // ASCII.
        const auto trail = static_cast<uint8_t>(i + 1 < cells.size() ? cells[i + 1] : 0);
        const bool pair = is_cp932_lead(b) && is_cp932_trail(trail);
        // A box piece is stepped over as two cells as well. Its trail may lie in the katakana
        // range: the A5h of 84h A5h, read by itself, would start a false run.
        const size_t width = pair ? 2 : 1;
        if (b == ' ' || (pair && is_blank_pair(b, trail))) {
            gap += width;
        } else if ((pair && !is_box_pair(b, trail)) || is_half_width_katakana(b)) {
            // The gap is judged only when Japanese follows, so blanks at the end of a row have no
            // effect. Two blank cells or one full-width space join the run; three split it.
            if (gap > MAX_GAP) end_run();
            run.append(cells.substr(i, width));
            gap = 0;
        } else {
            end_run();
        }
        i += width;
    }
    end_run();
    return runs;
}

// Each line is cut by itself, so no run crosses a line break, just as none crosses a row on the
// screen. "DOSﾌｫｰﾏｯﾄ以外です\n全トラック指定に\n変更します。" gives three runs, the first without its DOS. A key
// entry, or a text of ASCII alone, gives none.
std::vector<std::string> entry_runs(const HelpEntry& entry) {
    std::vector<std::string> runs;
    if (!entry.text) return runs;
    for (const std::string& line : text_lines(entry.text)) {
        std::vector<std::string> found = japanese_runs(line);
        runs.insert(runs.end(), found.begin(), found.end());
    }
    return runs;
}

// A part of a text is enough here, whatever its length: "設定" is known because it begins "設定終わり".
bool help_knows_run(std::string_view run) {
    return std::any_of(table_runs().begin(), table_runs().end(), [&](const std::vector<std::string>& runs) {
        return std::any_of(runs.begin(), runs.end(), [&](const std::string& text) { return is_part(run, text); });
    });
}

// Works in three passes: collect the runs on the screen, match the texts and find the front
// screen, then gather the keys. The page holds pointers into TABLE, which lasts as long as the
// program, so it may outlive the rows. Its texts come in the table's order, not in that of the
// screen.
HelpPage help_for_screen(const std::vector<std::string>& rows) {
    std::vector<std::string> shown_runs;
    for (const std::string& row : rows) {
        std::vector<std::string> found = japanese_runs(row);
        shown_runs.insert(shown_runs.end(), found.begin(), found.end());
    }
    // The whole run must be equal here; cut texts are left to holds_a_part.
    auto shown = [&](const std::string& run) {
        return std::find(shown_runs.begin(), shown_runs.end(), run) != shown_runs.end();
    };
    // A run that is no text of the table whole is part of one: wrapped over
    // rows, or partly under a box. Of two characters or more it still tells
    // which text it is.
    std::vector<std::string> parts;
    for (const std::string& run : shown_runs) {
        // A run that is a text of its own must not count as part of a longer one: "検査" from a
        // dialog is whole, so it does not bring up the main menu's "検査比較".
        const bool whole = std::any_of(table_runs().begin(), table_runs().end(), [&](const auto& runs) {
            return std::find(runs.begin(), runs.end(), run) != runs.end();
        });
        // A cut "上書しま" is kept and later finds "上書しますか？"; a lone "中" is not, as it occurs in "中断"
        // and "中止" alike.
        if (!whole && character_starts(run).size() >= 2) parts.push_back(run);
    }
    auto holds_a_part = [&](const std::vector<std::string>& runs) {
        return std::any_of(runs.begin(), runs.end(), [&](const std::string& run) {
            return std::any_of(parts.begin(), parts.end(), [&](const std::string& part) { return is_part(part, run); });
        });
    };
    auto on_screen = [&](const HelpEntry& entry, const std::vector<std::string>& runs) {
        if (runs.empty()) {
            // A marker of ASCII: somewhere on a row.
            const std::vector<std::string> lines = text_lines(entry.text);
            // Only the first line of the marker is looked for, byte for byte, so its spaces must
            // be those of the screen.
            return !lines.empty() && std::any_of(rows.begin(), rows.end(), [&](const std::string& row) {
                return row.find(lines.front()) != std::string::npos;
            });
        }
        // Asking for all runs keeps apart texts that share one: both menus' headings end in
        // "で終了。", and only the run before it tells which menu is shown. For a cut text a single
        // part is enough, since its other runs may be covered.
        return std::all_of(runs.begin(), runs.end(), shown) || holds_a_part(runs);
    };

    HelpPage page;
    int front = 0;
    for (size_t i = 0; i < std::size(TABLE); ++i) {
        const HelpEntry& entry = TABLE[i];
        const std::vector<std::string>& runs = table_runs()[i];
        // Key entries are passed over here; which of them apply is known only once the front
        // screen has been found.
        if (!entry.text || !on_screen(entry, runs)) continue;
        // Markers such as "KWO mini filer" have no English, so they only help to find the front
        // screen. An entry with Japanese in its text must have English, because help_lines uses it
        // without a test.
        if (!runs.empty()) page.texts.push_back(&entry);
        const int rank = front_rank(entry.screen);
        // With a question over a dialog over the main menu, the table's order brings ranks 6, 4
        // and 1, and the question ends in front. A message has rank 0: its English is listed, but
        // it leaves the front as it is.
        if (rank != 0 && (front == 0 || rank < front)) {
            front = rank;
            page.front = entry.screen;
        }
    }
    // The order here is the order of the keys in the help: the front screen's first, then the
    // host's, then the help's own. Without a front screen EVERYWHERE stands in the list twice.
    for (HelpScreen screen : {front != 0 ? page.front : S::EVERYWHERE, S::EVERYWHERE, S::HELP}) {
        for (const HelpEntry& entry : TABLE) {
            // Comparing addresses keeps an entry from being listed again when its screen comes up
            // a second time.
            if (entry.key && entry.screen == screen &&
                std::find(page.keys.begin(), page.keys.end(), &entry) == page.keys.end())
                page.keys.push_back(&entry);
        }
    }
    return page;
}

}  // namespace platform::host
