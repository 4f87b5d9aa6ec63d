// Drawing the drive panel: each drive's type, diskette, problem and queue,
// the messages, and the prompt lines with the text field.
#include <algorithm>

#include "platform/floppy/host_file.h"
#include "platform/host/drive_panel_view.h"
#include "platform/host/panel_text.h"

namespace platform::host::panel {

namespace {

using floppy::base_name;

std::string drive_type_text(const DiskDrive* drive) {
    if (drive == nullptr || !drive->present()) return "no drive";
    if (drive->cmos_code() == CMOS_TYPE_1200K) return "1.2 MB drive";
    return drive->three_mode() ? "3-mode 1.44 MB drive" : "1.44 MB drive";
}

std::string inserted_text(const DiskDrive& drive) {
    // A real drive names itself, its diskette's layout and tab.
    if (drive.holds_device()) return drive.describe();
    if (!drive.has_diskette()) return "empty";
    std::string text = drive.path().empty() ? std::string("(memory)") : cut_name(drive.path(), NAME_COLUMNS);
    if (drive.blank()) text += ", blank";
    if (drive.write_protected()) text += ", write-protected";
    if (drive.modified()) text += ", modified";
    return text;
}

}  // namespace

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
    for (std::string& line : wrap(utf8_to_cells(problem), static_cast<size_t>(inner - 4), PROBLEM_LINES)) {
        lines.emplace_back("    " + line, ERROR_ATTR);
    }

    const std::vector<std::string> empty_queue;
    const std::vector<std::string>& queue = usable ? drive->queue() : empty_queue;
    int position = usable && drive->has_diskette() ? drive->queue_position() : -1;
    int count = static_cast<int>(queue.size());
    // A window of the queue that holds the inserted image.
    int first = 0;
    if (count > queue_lines && position >= 0) {
        first = std::clamp(position - queue_lines / 2, 0, count - queue_lines);
    }
    for (int line = 0; line < queue_lines; ++line) {
        int item = first + line;
        std::string text = line == 0 ? "    queue: " : "           ";
        if (line == 0 && count == 0) {
            text += "(none)";
        } else if (item < count) {
            text += item == position ? "* " : "  ";
            // A device is named by its whole path (/dev/sdb), a file by its name.
            const std::string& entry = queue[static_cast<size_t>(item)];
            const bool device = entry.rfind("/dev/", 0) == 0;
            text += std::to_string(item + 1) + " " + cut_name(device ? entry : base_name(entry), NAME_COLUMNS);
            if (line == queue_lines - 1 && item + 1 < count) {
                text += "  (" + std::to_string(count - item - 1) + " more)";
            }
        } else {
            text.clear();
        }
        lines.emplace_back(utf8_to_cells(text), PANEL_ATTR);
    }
}

int DrivePanel::inner_width() const { return std::min(MAX_PANEL_WIDTH, video_.columns()) - 4; }

void DrivePanel::draw(const Prompt& prompt) {
    int width = std::min(MAX_PANEL_WIDTH, video_.columns());
    int inner = inner_width();
    if (inner < 1 || video_.rows() < 3) return;

    // Lines besides the queues: per drive its type, contents and problem; a
    // gap, the messages, a gap and three prompt lines.
    int fixed = 2 * (2 + PROBLEM_LINES) + 1 + MESSAGE_LINES + 1 + 3;
    int room = video_.rows() - 2;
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
    lines.emplace_back(std::string(), prompt.input ? INPUT_ATTR : PANEL_ATTR);
    lines.emplace_back(prompt.second, PANEL_ATTR);

    int height = std::min(static_cast<int>(lines.size()) + 2, video_.rows());
    int x0 = (video_.columns() - width) / 2;
    int y0 = (video_.rows() - height) / 2;

    std::string border(static_cast<size_t>(width), BOX_HORIZONTAL);
    border.front() = BOX_TOP_LEFT;
    border.back() = BOX_TOP_RIGHT;
    std::string title = " Host drives ";
    border.replace(2, std::min(title.size(), static_cast<size_t>(width - 4)), title, 0,
                   static_cast<size_t>(width - 4));
    put_text(video_, x0, y0, width, border, PANEL_ATTR);
    int input_y = -1;
    for (int row = 1; row < height - 1; ++row) {
        const auto& [text, attr] = lines[static_cast<size_t>(row - 1)];
        int y = y0 + row;
        put_text(video_, x0, y, 2, std::string(1, BOX_VERTICAL) + " ", PANEL_ATTR);
        put_text(video_, x0 + width - 2, y, 2, std::string(" ") + BOX_VERTICAL, PANEL_ATTR);
        if (attr == INPUT_ATTR) {
            input_y = y;
        } else {
            put_text(video_, x0 + 2, y, inner, text, attr);
        }
    }
    std::string bottom(static_cast<size_t>(width), BOX_HORIZONTAL);
    bottom.front() = BOX_BOTTOM_LEFT;
    bottom.back() = BOX_BOTTOM_RIGHT;
    put_text(video_, x0, y0 + height - 1, width, bottom, PANEL_ATTR);

    if (prompt.input && input_y >= 0) {
        // The field shows the end of the text and room for the cursor.
        const std::string& text = *prompt.input;
        std::vector<size_t> text_starts = character_starts(text);
        size_t from = 0;
        for (size_t start : text_starts) {
            if (text.size() - start < static_cast<size_t>(inner)) {
                from = start;
                break;
            }
        }
        std::string shown = text.substr(from);
        put_text(video_, x0 + 2, input_y, inner, shown, INPUT_ATTR);
        video_.set_cursor(x0 + 2 + static_cast<int>(shown.size()), input_y);
        video_.set_cursor_lines(CURSOR_LINES_HALF);
    } else {
        video_.set_cursor_lines(CURSOR_LINES_HIDDEN);
    }

    video_.show_cells(y0 * video_.columns(), height * video_.columns());
}

}  // namespace platform::host::panel
