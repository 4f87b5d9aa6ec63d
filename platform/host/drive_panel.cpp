/*
 * Draws a text-mode panel over the running screen and lets the user change, eject, create and save
 * the diskettes of two drives. run and run_unsaved are modal loops: draw, wait for a key, act, and
 * draw again, with the outcome of an action kept in message_ for the next draw. Actions that need
 * an empty drive go through make_room, which may open loops of its own for a choice or a file
 * name. Text is UTF-8 outside and CP932 in the cells, where one byte fills one cell. SavedScreen
 * restores the screen afterwards.
 */
#include "platform/host/drive_panel.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/cp932.h"
#include "platform/floppy/host_file.h"

namespace platform::host {

namespace {

using floppy::base_name;
using floppy::DiskDrive;
using floppy::Outcome;

constexpr uint8_t PANEL_ATTR = 0x1F;     // white on blue
constexpr uint8_t SELECTED_ATTR = 0x71;  // blue on white: the selected drive
constexpr uint8_t ERROR_ATTR = 0x1E;     // yellow on blue
constexpr uint8_t INPUT_ATTR = 0x70;     // black on white: the text field

// DOS/V line-drawing bytes.
constexpr char BOX_TOP_LEFT = 0x01;
constexpr char BOX_TOP_RIGHT = 0x02;
constexpr char BOX_BOTTOM_LEFT = 0x03;
constexpr char BOX_BOTTOM_RIGHT = 0x04;
constexpr char BOX_VERTICAL = 0x05;
constexpr char BOX_HORIZONTAL = 0x06;

constexpr int MAX_PANEL_WIDTH = 76;
// These two counts enter both the height computed in draw and the lines asked of wrap, so the
// panel keeps its height whether or not there is text to show.
constexpr int PROBLEM_LINES = 2;
constexpr int MESSAGE_LINES = 3;
constexpr size_t MAX_NAME_BYTES = 255;

constexpr uint8_t SCAN_INSERT = 0x52;
constexpr uint8_t SCAN_F12 = 0x86;
constexpr uint8_t SCAN_BACKSPACE = 0x0E;

// A key holds its character in the low byte and its scan code in the high byte: 8600h is F12, with
// no character.
uint8_t char_of(uint16_t key) { return static_cast<uint8_t>(key & 0xFF); }
uint8_t scan_of(uint16_t key) { return static_cast<uint8_t>(key >> 8); }
bool is_escape(uint16_t key) { return char_of(key) == 0x1B; }
bool is_f12(uint16_t key) { return scan_of(key) == SCAN_F12 && char_of(key) == 0; }
// The character is tested too, because 5230h has the same scan code but types a 0.
bool is_insert(uint16_t key) {
    return scan_of(key) == SCAN_INSERT && (char_of(key) == 0 || char_of(key) == 0xE0);
}
bool is_enter(uint16_t key) { return char_of(key) == 0x0D; }
bool is_backspace(uint16_t key) {
    return char_of(key) == 0x08 || char_of(key) == 0x7F ||
           (scan_of(key) == SCAN_BACKSPACE && char_of(key) == 0);
}
// The letter of a key, upper case; 0 for anything else.
char letter_of(uint16_t key) {
    uint8_t c = char_of(key);
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c);
    return 0;
}

// Cell offsets at which a character of CP932 text starts.
std::vector<size_t> character_starts(std::string_view text) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size();) {
        starts.push_back(i);
        // A lead byte that ends the text counts as a character of one cell, so the index never
        // passes the end. The bytes 82 A0 41 give the starts 0 and 2.
        bool pair = is_cp932_lead(static_cast<uint8_t>(text[i])) && i + 1 < text.size();
        i += pair ? 2 : 1;
    }
    return starts;
}

// CP932 text over exactly `count` lines of `width` cells, broken after a
// space where one is at hand; what does not fit is left out.
std::vector<std::string> wrap(std::string_view text, size_t width, int count) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (int line = 0; line < count; ++line) {
        size_t end = at;
        size_t last_space = std::string::npos;
        while (end < text.size()) {
            bool pair = is_cp932_lead(static_cast<uint8_t>(text[end])) && end + 1 < text.size();
            size_t length = pair ? 2 : 1;
            if (end + length - at > width) break;
            if (text[end] == ' ') last_space = end;
            end += length;
        }
        // Breaks at a space only when text is left over: "abc def ghi" at width 9 gives "abc def "
        // and "ghi". A word longer than the line is cut at the width, but not inside a two-byte
        // character. Once the text is used up, the remaining lines come out empty.
        if (end < text.size() && last_space != std::string::npos) end = last_space + 1;
        lines.emplace_back(text.substr(at, end - at));
        at = end;
    }
    return lines;
}

// Replaces what a terminal would take as control: the host status line
// goes to the terminal as it stands.
std::string printable_utf8(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        Utf8Char ch = decode_utf8(text);
        // A length of 0 means that nothing could be decoded; the whole rest then becomes a single
        // '?', which also ends the loop.
        size_t length = ch.length == 0 ? text.size() : ch.length;
        bool control = ch.value < 0x20 || (ch.value >= 0x7F && ch.value < 0xA0);
        if (ch.length == 0 || ch.value == REPLACEMENT_CHARACTER || control) {
            out += '?';
        } else {
            out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return out;
}

std::string drive_type_text(const DiskDrive* drive) {
    if (drive == nullptr || !drive->present()) return "no drive";
    if (drive->cmos_code() == CMOS_TYPE_1200K) return "1.2 MB drive";
    return drive->three_mode() ? "3-mode 1.44 MB drive" : "1.44 MB drive";
}

// A UTF-8 name cut to `columns` characters, keeping its end (the file's own
// name) after "...".
std::string cut_name(const std::string& name, size_t columns) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < name.size();) {
        starts.push_back(i);
        const Utf8Char c = decode_utf8(std::string_view(name).substr(i));
        i += c.length == 0 ? 1 : c.length;
    }
    // The test for 3 keeps the subtraction below from wrapping. With 60 characters and 52 columns
    // the cut starts at index 11, and 3 dots plus 49 characters fill the 52.
    if (starts.size() <= columns || columns <= 3) return name;
    return "..." + name.substr(starts[starts.size() - (columns - 3)]);
}

// Room for a name on a panel line.
constexpr size_t NAME_COLUMNS = 52;

std::string inserted_text(const DiskDrive& drive) {
    if (!drive.has_diskette()) return "empty";
    std::string text = drive.path().empty() ? std::string("(memory)") : cut_name(drive.path(), NAME_COLUMNS);
    if (drive.blank()) text += ", blank";
    if (drive.write_protected()) text += ", write-protected";
    if (drive.modified()) text += ", modified";
    return text;
}

// A name for saving the inserted diskette elsewhere: in another container
// when its own cannot hold it, else beside it under another name.
std::string suggested_save_name(const DiskDrive& drive) {
    std::string path = drive.path();
    if (path.empty()) return "diskette.d88";
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    std::string extension;
    // A dot before the last slash belongs to a directory: "disks.old/game" has no extension.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        extension = path.substr(dot);
        path.resize(dot);
    }
    // "games/a.img" becomes "games/a-saved.img" when its container can hold the diskette and
    // "games/a.d88" when it cannot; a "games/a.d88" that cannot turns into "games/a.imd".
    if (drive.storage_problem().empty()) return path + "-saved" + extension;
    // A raw file named .d88 stays raw under its own name.
    if (path + ".d88" == drive.path()) return path + ".imd";
    return path + ".d88";
}

// Looks at the name itself without following a link, so a dangling link counts as existing. So
// does a name whose status cannot be read, which makes insert_blank refuse it.
bool file_exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::symlink_status(path, ignored).type() !=
           std::filesystem::file_type::not_found;
}

// What the panel shows in its bottom lines besides the key help.
struct Prompt {
    std::string first;   // CP932
    std::string second;  // CP932
    std::optional<std::string> input;  // the text field, CP932, when asking
};

class DrivePanel {
public:
    // Video and the key reader are held by reference and must outlive the panel. The mask keeps
    // selected_ at 0 or 1.
    DrivePanel(Video& video, const std::function<uint16_t()>& read_key, PanelDrives drives)
        : video_(video), read_key_(read_key), drives_(drives), selected_(drives.selected & 1) {}

    // Returns the drive selected last.
    int run();
    UnsavedChoice run_unsaved(int drive, const std::string& cause, bool at_exit);

private:
    DiskDrive* selected() const { return selected_ == 0 ? drives_.a : drives_.b; }
    char selected_letter() const { return selected_ == 0 ? 'A' : 'B'; }
    std::string drive_name() const { return std::string(1, selected_letter()) + ":"; }

    void handle(uint16_t key);
    void insert_next(DiskDrive& drive);
    void eject(DiskDrive& drive);
    void insert_blank(DiskDrive& drive);
    void save_as(DiskDrive& drive);
    void toggle_write_protect(DiskDrive& drive);
    // Takes the diskette out, asking what to do with changes that cannot
    // be saved. False when the diskette stays in.
    bool make_room(DiskDrive& drive);
    std::optional<std::string> ask_name(const std::string& title, std::string initial);

    void report(const Outcome& outcome, const std::string& done);
    void inform(const std::string& text) { message_ = text; message_is_error_ = false; }
    void fail(const std::string& text) { message_ = text; message_is_error_ = true; }

    void draw(const Prompt& prompt);
    void drive_lines(const DiskDrive* drive, int index, int inner, int queue_lines,
                     std::vector<std::pair<std::string, uint8_t>>& lines) const;
    void put_text(int x, int y, int width, std::string_view cells, uint8_t attr);

    Video& video_;
    const std::function<uint16_t()>& read_key_;
    PanelDrives drives_;
    int selected_;
    std::string message_;  // UTF-8
    bool message_is_error_ = false;
    bool discarded_ = false;  // make_room threw changes away
};

const Prompt HELP_PROMPT{
    "A/B drive  N next image  E eject  Ins new blank diskette",
    "W write protection  S save as .d88/.imd  Esc/F12 close",
    std::nullopt,
};

int DrivePanel::run() {
    for (;;) {
        // Drawn before each read, so a key's effect and message show while the panel waits for the
        // next one.
        draw(HELP_PROMPT);
        uint16_t key = read_key_();
        if (is_escape(key) || is_f12(key)) return selected_;
        handle(key);
    }
}

// Loops until the changes are saved, put off or given up; a failed attempt only replaces the
// message. DISCARDED leaves the diskette untouched, since nothing is ejected here and only the
// answer goes back to the caller.
UnsavedChoice DrivePanel::run_unsaved(int drive, const std::string& cause, bool at_exit) {
    selected_ = drive;
    DiskDrive* d = selected();
    fail(drive_name() + " not saved: " + cause);
    const bool own_container = d == nullptr || d->storage_problem().empty();
    const Prompt prompt{
        utf8_to_cells(std::string("R retry  S save as ") + (own_container ? "another name" : ".d88/.imd")),
        at_exit ? "D discard the changes (the file keeps what was saved last)"
                : "Esc later (the next save tries again)",
        std::nullopt,
    };
    for (;;) {
        draw(prompt);
        const uint16_t key = read_key_();
        const char letter = letter_of(key);
        // Without a drive there is nothing to save, so the message is shown until a key is
        // pressed, whichever it is.
        if (d == nullptr) return UnsavedChoice::LATER;
        // At exit Esc is ignored: the user has to retry with success, save elsewhere or discard.
        if (!at_exit && (is_escape(key) || is_f12(key))) return UnsavedChoice::LATER;
        if (at_exit && letter == 'D') return UnsavedChoice::DISCARDED;
        if (letter == 'R') {
            if (Outcome saved = d->save(); saved.ok()) return UnsavedChoice::SAVED;
            else fail(saved.error);
        }
        if (letter == 'S') {
            std::optional<std::string> name = ask_name("Save as, file name:", suggested_save_name(*d));
            if (!name) continue;
            if (Outcome saved = d->save_as(*name); saved.ok()) return UnsavedChoice::SAVED;
            else fail(saved.error);
        }
    }
}

void DrivePanel::handle(uint16_t key) {
    char letter = letter_of(key);
    if (letter == 'A' || letter == 'B') {
        selected_ = letter == 'A' ? 0 : 1;
        message_.clear();
        return;
    }
    // Keys without a meaning end here, before the drive is looked at, so that a stray key on a
    // missing drive brings up no error.
    if (letter != 'N' && letter != 'E' && letter != 'W' && letter != 'S' && !is_insert(key)) {
        return;
    }
    DiskDrive* drive = selected();
    if (drive == nullptr || !drive->present()) {
        fail(drive_name() + " has no drive");
        return;
    }
    // letter is 0 for the Insert key, so at most one of these runs.
    if (letter == 'N') insert_next(*drive);
    if (letter == 'E') eject(*drive);
    if (letter == 'W') toggle_write_protect(*drive);
    if (letter == 'S') save_as(*drive);
    if (is_insert(key)) insert_blank(*drive);
}

void DrivePanel::report(const Outcome& outcome, const std::string& done) {
    if (outcome.ok()) {
        inform(done);
    } else {
        fail(outcome.error);
    }
}

void DrivePanel::insert_next(DiskDrive& drive) {
    // Tested before make_room, so that an empty queue does not cost the user the diskette in the
    // drive.
    if (drive.queue().empty()) {
        fail(drive_name() + " has no images queued");
        return;
    }
    if (!make_room(drive)) return;
    Outcome out = drive.insert_next();
    report(out, drive_name() + " " + base_name(drive.path()) + " inserted");
}

void DrivePanel::eject(DiskDrive& drive) {
    if (!drive.has_diskette()) {
        fail(drive_name() + " is empty");
        return;
    }
    // The ejecting itself happens in make_room, which also sets discarded_ for the message.
    if (make_room(drive)) {
        inform(drive_name() + (discarded_ ? " ejected, the changes were discarded" : " ejected"));
    }
}

// Puts the name through its checks before make_room, so a refused name leaves the present diskette
// in place.
void DrivePanel::insert_blank(DiskDrive& drive) {
    std::optional<std::string> name = ask_name("New blank diskette, file name:", {});
    if (!name) return;
    // An existing file is refused rather than loaded: the user asked for a
    // blank diskette, and the file's contents must not be overwritten.
    if (file_exists(*name)) {
        fail(*name + ": already exists");
        return;
    }
    std::error_code ec;
    // absolute gives a bare name a parent directory to test; weakly_canonical resolves links and
    // ".." even though the file itself does not exist yet. Together they make different spellings
    // of one path compare equal below.
    const std::filesystem::path wanted = std::filesystem::weakly_canonical(std::filesystem::absolute(*name), ec);
    if (!std::filesystem::is_directory(wanted.parent_path(), ec)) {
        fail(*name + ": no such directory");
        return;
    }
    // Two diskettes would be saved into one file.
    const DiskDrive* other = selected_ == 0 ? drives_.b : drives_.a;
    if (other && !other->path().empty() &&
        std::filesystem::weakly_canonical(std::filesystem::absolute(other->path()), ec) == wanted) {
        fail(*name + ": the other drive's file");
        return;
    }
    if (!make_room(drive)) return;
    Outcome out = drive.insert_blank(*name);
    report(out, drive_name() + " blank diskette " + base_name(*name) + " inserted");
}

void DrivePanel::save_as(DiskDrive& drive) {
    if (!drive.has_diskette()) {
        fail(drive_name() + " is empty");
        return;
    }
    std::optional<std::string> name =
        ask_name("Save as (.d88 or .imd), file name:", suggested_save_name(drive));
    if (!name) return;
    // Read before the save, because save_as can change the answer.
    const bool had_disks = drive.has_further_disks();
    Outcome out = drive.save_as(*name);
    report(out, drive_name() + " saved as " + base_name(*name) +
                    (had_disks && !drive.has_further_disks() ? "; its further disks stay in the old file only" : ""));
}

void DrivePanel::toggle_write_protect(DiskDrive& drive) {
    if (!drive.has_diskette()) {
        fail(drive_name() + " is empty");
        return;
    }
    drive.toggle_write_protect();
    inform(drive_name() + (drive.write_protected() ? " write-protected" : " writable"));
}

// An empty drive returns true at once. Otherwise eject is tried first, and only its failure opens
// the choice. Saving under another name does not end the method: it leaves the inner loop, and the
// outer one ejects again, which can fail and ask anew.
bool DrivePanel::make_room(DiskDrive& drive) {
    // Cleared on each call, since eject reads it afterwards and an earlier discard must not show
    // in its message.
    discarded_ = false;
    while (drive.has_diskette()) {
        Outcome out = drive.eject();
        if (out.ok()) return true;
        fail(out.error);
        Prompt choice{
            "The changes cannot be saved: S save as .d88/.imd  D discard the changes",
            "Esc keep the diskette in the drive",
            std::nullopt,
        };
        for (;;) {
            draw(choice);
            uint16_t key = read_key_();
            if (is_escape(key) || is_f12(key)) {
                inform(drive_name() + " diskette kept");
                return false;
            }
            char letter = letter_of(key);
            if (letter == 'D') {
                // Discarding throws away only what is in memory: the file
                // keeps what was last saved.
                if (Outcome gone = drive.eject(true); !gone.ok()) {
                    fail(gone.error);
                    return false;
                }
                discarded_ = true;
                return true;
            }
            if (letter == 'S') {
                std::optional<std::string> name =
                    ask_name("Save as (.d88 or .imd), file name:", suggested_save_name(drive));
                if (!name) continue;
                if (Outcome saved = drive.save_as(*name); !saved.ok()) {
                    fail(saved.error);
                    continue;
                }
                break;  // saved: try the eject again
            }
        }
    }
    return true;
}

// Keeps the text in CP932 while it is edited, so that a byte is a cell on the screen, and converts
// it to UTF-8 on Enter. A name that is refused stays in the field for correction. A returned name
// is never empty.
std::optional<std::string> DrivePanel::ask_name(const std::string& title, std::string initial) {
    std::string text = utf8_to_cells(initial);
    for (;;) {
        Prompt prompt{utf8_to_cells(title), "Enter confirm  Esc cancel  Backspace delete", text};
        draw(prompt);
        uint16_t key = read_key_();
        if (is_escape(key) || is_f12(key)) return std::nullopt;
        if (is_enter(key)) {
            std::string name = cp932_to_utf8(text);
            if (name.empty()) {
                fail("no file name given");
                continue;
            }
            // EF BF BD is U+FFFD in UTF-8, the mark for bytes that could not be converted, such as
            // half of a two-byte character.
            if (name.find("\xEF\xBF\xBD") != std::string::npos) {
                fail("the file name holds a character that is not text");
                continue;
            }
            return name;
        }
        if (is_backspace(key)) {
            std::vector<size_t> starts = character_starts(text);
            // Cuts at the start of the last character, so both bytes of a pair go together.
            if (!starts.empty()) text.resize(starts.back());
            continue;
        }
        uint8_t c = char_of(key);
        bool ascii = c >= 0x20 && c < 0x7F;
        // Bytes of CP932 text from an input method carry scan code 0.
        bool from_input_method = c >= 0x80 && scan_of(key) == 0;
        // The scan code sets an E0h byte of text apart from keys such as Insert, which can arrive
        // as 52E0h. A two-byte character comes in over two reads, and between them the text ends
        // in its first half.
        if ((ascii || from_input_method) && text.size() < MAX_NAME_BYTES) text += static_cast<char>(c);
    }
}

// Adds exactly 4 + queue_lines entries whatever state the drive is in; draw counts on that for the
// panel's height.
void DrivePanel::drive_lines(const DiskDrive* drive, int index, int inner, int queue_lines,
                             std::vector<std::pair<std::string, uint8_t>>& lines) const {
    char letter = index == 0 ? 'A' : 'B';
    bool chosen = index == selected_;
    std::string head = std::string(chosen ? "> " : "  ") + letter + ": " + drive_type_text(drive);
    lines.emplace_back(utf8_to_cells(head), chosen ? SELECTED_ATTR : PANEL_ATTR);
    bool usable = drive != nullptr && drive->present();
    lines.emplace_back(utf8_to_cells("    " + (usable ? inserted_text(*drive) : std::string())),
                       PANEL_ATTR);
    // Only changes can be lost: an unchanged diskette ejects without a save.
    std::string problem;
    if (usable && drive->modified()) {
        problem = drive->storage_problem();
    }
    if (!problem.empty()) problem = "! " + problem + " - S saves it as .d88/.imd";
    // Four cells less than the line, for the indent added below. An empty problem still gives its
    // blank lines.
    for (std::string& line : wrap(utf8_to_cells(problem), static_cast<size_t>(inner - 4), PROBLEM_LINES)) {
        lines.emplace_back("    " + line, ERROR_ATTR);
    }

    const std::vector<std::string> empty_queue;
    const std::vector<std::string>& queue = usable ? drive->queue() : empty_queue;
    // With no diskette in, -1 matches no item: no star is drawn and the window starts at the top
    // of the queue.
    int position = usable && drive->has_diskette() ? drive->queue_position() : -1;
    int count = static_cast<int>(queue.size());
    // A window of the queue that holds the inserted image.
    int first = 0;
    if (count > queue_lines && position >= 0) {
        // The inserted image sits in the middle where it can: of 10 images with 3 lines and
        // position 6, first is 5 and items 5 to 7 show. The test for count > queue_lines keeps the
        // clamp's upper bound above its lower one.
        first = std::clamp(position - queue_lines / 2, 0, count - queue_lines);
    }
    for (int line = 0; line < queue_lines; ++line) {
        int item = first + line;
        std::string text = line == 0 ? "    queue: " : "           ";
        if (line == 0 && count == 0) {
            text += "(none)";
        } else if (item < count) {
            text += item == position ? "* " : "  ";
            text += std::to_string(item + 1) + " " + cut_name(base_name(queue[item]), NAME_COLUMNS);
            // Counts only what follows the window: in that example 10 - 7 - 1 = 2 more.
            if (line == queue_lines - 1 && item + 1 < count) {
                text += "  (" + std::to_string(count - item - 1) + " more)";
            }
        } else {
            text.clear();
        }
        lines.emplace_back(utf8_to_cells(text), PANEL_ATTR);
    }
}

void DrivePanel::draw(const Prompt& prompt) {
    int width = std::min(MAX_PANEL_WIDTH, video_.columns());
    int inner = width - 4;
    if (inner < 1 || video_.rows() < 3) return;

    // Lines besides the queues: per drive its type, contents and problem; a
    // gap, the messages, a gap and three prompt lines.
    int fixed = 2 * (2 + PROBLEM_LINES) + 1 + MESSAGE_LINES + 1 + 3;
    int room = video_.rows() - 2;
    // On 25 rows room is 23 and fixed is 16, which leaves 3 lines for each queue. The lower limit
    // of 1 can make the list taller than the screen; the height below then cuts it from the
    // bottom.
    int queue_lines = std::max((room - fixed) / 2, 1);

    std::vector<std::pair<std::string, uint8_t>> lines;
    drive_lines(drives_.a, 0, inner, queue_lines, lines);
    drive_lines(drives_.b, 1, inner, queue_lines, lines);
    lines.emplace_back(std::string(), PANEL_ATTR);
    // The message wraps over its lines so that a long error is not cut short.
    uint8_t message_attr = message_is_error_ ? ERROR_ATTR : PANEL_ATTR;
    for (std::string& line : wrap(utf8_to_cells(message_), static_cast<size_t>(inner), MESSAGE_LINES)) {
        lines.emplace_back(std::move(line), message_attr);
    }
    lines.emplace_back(std::string(), PANEL_ATTR);
    // The same height whether or not a text field is open, so that no
    // frame leaves lines of the one before.
    lines.emplace_back(prompt.first, PANEL_ATTR);
    // Only holds the place: the attribute marks the row, and the loop below notes its position for
    // the text drawn at the end.
    lines.emplace_back(std::string(), prompt.input ? INPUT_ATTR : PANEL_ATTR);
    lines.emplace_back(prompt.second, PANEL_ATTR);

    int height = std::min(static_cast<int>(lines.size()) + 2, video_.rows());
    int x0 = (video_.columns() - width) / 2;
    int y0 = (video_.rows() - height) / 2;

    std::string border(static_cast<size_t>(width), BOX_HORIZONTAL);
    border.front() = BOX_TOP_LEFT;
    border.back() = BOX_TOP_RIGHT;
    std::string title = " Host drives ";
    // Replaces as many cells as the title puts in, so the border keeps its width even when the
    // title is cut.
    border.replace(2, std::min(title.size(), static_cast<size_t>(width - 4)), title, 0,
                   static_cast<size_t>(width - 4));
    put_text(x0, y0, width, border, PANEL_ATTR);
    // Stays -1 when there is no field or its row was cut off, and the cursor is then hidden.
    int input_y = -1;
    for (int row = 1; row < height - 1; ++row) {
        const auto& [text, attr] = lines[static_cast<size_t>(row - 1)];
        int y = y0 + row;
        put_text(x0, y, 2, std::string(1, BOX_VERTICAL) + " ", PANEL_ATTR);
        put_text(x0 + width - 2, y, 2, std::string(" ") + BOX_VERTICAL, PANEL_ATTR);
        if (attr == INPUT_ATTR) {
            input_y = y;
        } else {
            put_text(x0 + 2, y, inner, text, attr);
        }
    }
    std::string bottom(static_cast<size_t>(width), BOX_HORIZONTAL);
    bottom.front() = BOX_BOTTOM_LEFT;
    bottom.back() = BOX_BOTTOM_RIGHT;
    put_text(x0, y0 + height - 1, width, bottom, PANEL_ATTR);

    if (prompt.input && input_y >= 0) {
        // The field shows the end of the text and room for the cursor.
        const std::string& text = *prompt.input;
        std::vector<size_t> text_starts = character_starts(text);
        size_t from = 0;
        // Takes the first character start that leaves at least one cell free behind the text. With
        // inner 72 and 80 single-byte characters it is 9: 71 cells of text, then the cursor.
        for (size_t start : text_starts) {
            if (text.size() - start < static_cast<size_t>(inner)) {
                from = start;
                break;
            }
        }
        std::string shown = text.substr(from);
        put_text(x0 + 2, input_y, inner, shown, INPUT_ATTR);
        video_.set_cursor(x0 + 2 + static_cast<int>(shown.size()), input_y);
        video_.set_cursor_lines(CURSOR_LINES_HALF);
    } else {
        video_.set_cursor_lines(CURSOR_LINES_HIDDEN);
    }

    video_.show_cells(y0 * video_.columns(), height * video_.columns());
}

// Writes character and attribute pairs, two bytes a cell, and fills the rest of the width with
// blanks so that longer text from the frame before is wiped. Rows off the screen are skipped and
// the right edge is clipped; x must not be negative.
void DrivePanel::put_text(int x, int y, int width, std::string_view cells, uint8_t attr) {
    if (y < 0 || y >= video_.rows()) return;
    uint8_t* row = video_.cells() + static_cast<size_t>(y) * video_.columns() * 2;
    int end = std::min(x + width, video_.columns());
    int column = x;
    size_t i = 0;
    while (column < end && i < cells.size()) {
        uint8_t b = static_cast<uint8_t>(cells[i]);
        bool pair = is_cp932_lead(b) && i + 1 < cells.size();
        if (pair && column + 1 >= end) break;  // half a character is not shown
        row[column * 2] = b;
        row[column * 2 + 1] = attr;
        ++column;
        if (pair) {
            row[column * 2] = static_cast<uint8_t>(cells[i + 1]);
            row[column * 2 + 1] = attr;
            ++column;
        }
        i += pair ? 2 : 1;
    }
    for (; column < end; ++column) {
        row[column * 2] = ' ';
        row[column * 2 + 1] = attr;
    }
}

// The system's screen and cursor, put back however the panel ends.
class SavedScreen {
public:
    // Copies the cells, two bytes each, so it has to be made before the panel first draws.
    explicit SavedScreen(Video& video)
        : video_(video),
          cells_(video.cells(), video.cells() + video.cell_count() * 2),
          cursor_x_(video.cursor_x()),
          cursor_y_(video.cursor_y()),
          cursor_lines_(video.cursor_lines()) {}
    // Runs on a normal return and when an exception unwinds through the panel. It writes back as
    // many bytes as were saved, so the screen must not have become smaller in between.
    ~SavedScreen() {
        std::memcpy(video_.cells(), cells_.data(), cells_.size());
        video_.set_cursor(cursor_x_, cursor_y_);
        video_.set_cursor_lines(cursor_lines_);
        video_.show_cells(0, video_.cell_count());
    }
    SavedScreen(const SavedScreen&) = delete;
    SavedScreen& operator=(const SavedScreen&) = delete;

private:
    Video& video_;
    std::vector<uint8_t> cells_;
    int cursor_x_;
    int cursor_y_;
    uint16_t cursor_lines_;
};

}  // namespace

// Gives the bytes that go into the cells, one per cell. Controls, DEL and characters without a
// CP932 form become '?', so no line break gets into a panel line and the length is the width.
std::string utf8_to_cells(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        Utf8Char ch = decode_utf8(text);
        size_t length = ch.length == 0 ? text.size() : ch.length;
        std::optional<std::string> cells;
        if (ch.length != 0 && ch.value >= 0x20 && ch.value != 0x7F &&
            ch.value != REPLACEMENT_CHARACTER) {
            cells = utf8_to_cp932(text.substr(0, length));
        }
        out += cells ? *cells : std::string("?");
        text.remove_prefix(length);
    }
    return out;
}

int run_drive_panel(Video& video, const std::function<uint16_t()>& read_key, PanelDrives drives) {
    // Declared before the panel, so it is destroyed after it and nothing draws over the restored
    // screen.
    SavedScreen saved(video);
    DrivePanel panel(video, read_key, drives);
    return panel.run();
}

UnsavedChoice run_unsaved_panel(Video& video, const std::function<uint16_t()>& read_key, PanelDrives drives,
                                int drive, const std::string& cause, bool at_exit) {
    SavedScreen saved(video);
    DrivePanel panel(video, read_key, drives);
    return panel.run_unsaved(drive, cause, at_exit);
}

// The drives' own texts pass through printable_utf8; only the fixed parts go out unchanged.
std::string drive_status_line(const DiskDrive& a, const DiskDrive& b) {
    return "A: " + printable_utf8(a.describe()) + " | B: " + printable_utf8(b.describe()) +
           " | F12: drives";
}

}  // namespace platform::host
