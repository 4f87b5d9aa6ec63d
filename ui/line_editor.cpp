#include "ui/line_editor.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ui/dialogs.h"
#include "ui/keys.h"

namespace ui {

namespace {

// The text being edited with its width map: 2 at the first byte of a
// double-byte character, 1 at every other byte. A first byte left alone at
// the end of the text counts 1: it is shown as a space and stepped over as
// one column.
class EditText {
public:
    EditText(char* text, int max_len) : text_(text), max_len_(std::max(max_len, 0)) {
        const int n = static_cast<int>(std::strlen(text_));
        int i = 0;
        while (i < n) {
            const int w = (is_key_lead_byte(byte(i)) && i + 1 < n) ? 2 : 1;
            // A text longer than the field is cut on a character boundary.
            if (i + w > max_len_) break;
            widths_.push_back(static_cast<uint8_t>(w));
            if (w == 2) widths_.push_back(1);
            i += w;
        }
        text_[i] = '\0';
    }

    int size() const { return static_cast<int>(widths_.size()); }
    int max_len() const { return max_len_; }
    int width(int i) const { return widths_[i]; }
    uint8_t byte(int i) const { return static_cast<uint8_t>(text_[i]); }

    // The text from byte i on, as the screen shows it.
    std::string shown_from(int i) const {
        std::string s(text_ + i, static_cast<size_t>(size() - i));
        if (lone_lead_at_end() && !s.empty()) s.back() = ' ';
        return s;
    }

    void remove(int at, int count) {
        std::memmove(text_ + at, text_ + at + count, static_cast<size_t>(size() - at - count));
        widths_.erase(widths_.begin() + at, widths_.begin() + at + count);
        text_[size()] = '\0';
    }

    void clear() {
        widths_.clear();
        text_[0] = '\0';
    }

    void append(uint8_t b, int w) {
        // The lone first byte before it shows as a space: make it one, so
        // the new byte never pairs up with it.
        if (lone_lead_at_end()) text_[size() - 1] = ' ';
        text_[size()] = static_cast<char>(b);
        widths_.push_back(static_cast<uint8_t>(w));
        text_[size()] = '\0';
    }

    // Inserts at `at`; a full text drops its last byte to keep max_len bytes.
    void insert(int at, uint8_t b, int w) {
        if (size() >= max_len_) {
            widths_.pop_back();
            text_[size()] = '\0';
        }
        std::memmove(text_ + at + 1, text_ + at, static_cast<size_t>(size() - at));
        text_[at] = static_cast<char>(b);
        widths_.insert(widths_.begin() + at, static_cast<uint8_t>(w));
        text_[size()] = '\0';
        fix_lone_lead_at_end();
    }

    // Replaces the byte at `at`. When it was the first byte of a double-byte
    // character whose second byte stays, that second byte becomes a space so
    // no half character remains.
    void overwrite(int at, uint8_t b, int w, int typed_end) {
        if (widths_[at] == 2 && at + 1 >= typed_end && at + 1 < size()) {
            text_[at + 1] = ' ';
            widths_[at + 1] = 1;
        }
        text_[at] = static_cast<char>(b);
        widths_[at] = static_cast<uint8_t>(w);
    }

private:
    bool lone_lead_at_end() const {
        const int n = size();
        return n > 0 && widths_[n - 1] == 1 && is_key_lead_byte(byte(n - 1)) && (n < 2 || widths_[n - 2] != 2);
    }
    void fix_lone_lead_at_end() {
        const int n = size();
        if (n > 0 && widths_[n - 1] == 2) widths_[n - 1] = 1;
    }

    char* text_;
    int max_len_;
    std::vector<uint8_t> widths_;
};

int wait_poll_key(Ui& ui) {
    int key;
    while ((key = poll_key(ui)) == 0) {
    }
    return key;
}

}  // namespace

int edit_line(Ui& ui, int x, int y, char* text, int max_len, int at_end, TypedByteFilter filter) {
    Screen& screen = ui.screen;
    EditText t(text, max_len);
    int cur = at_end ? t.size() : 0;
    bool insert_mode = true;

    auto redraw_from = [&](int from) {
        screen.set_cursor(x + from, y);
        screen.put_text_at_cursor(t.shown_from(from).c_str());
    };

    redraw_from(0);
    screen.set_cursor(x, y);
    screen.set_cursor_shape(CURSOR_HALF);

    for (;;) {
        const int n = t.size();
        const int prev_w = cur <= 1 ? 1 : t.width(cur - 2);
        const int next_w = cur < n ? t.width(cur) : 1;
        screen.set_cursor(x + cur, y);
        const int key = wait_poll_key(ui);
        switch (key) {
        case KEY_HOME:
            cur = 0;
            continue;
        case KEY_RIGHT:
            if (cur < n) cur += next_w;
            continue;
        case KEY_END:
            cur = n;
            continue;
        case KEY_DELETE:
            if (cur < n) {
                t.remove(cur, next_w);
                redraw_from(cur);
                screen.put_spaces(next_w);
            }
            continue;
        case KEY_BACKSPACE:
            if (cur > 0) {
                cur -= prev_w;
                t.remove(cur, prev_w);
                redraw_from(cur);
                screen.put_spaces(prev_w);
            }
            continue;
        case KEY_LEFT:
            if (cur > 0) cur -= prev_w;
            continue;
        case KEY_INSERT:
            insert_mode = !insert_mode;
            screen.set_cursor_shape(insert_mode ? CURSOR_HALF : CURSOR_FULL);
            continue;
        case KEY_ERASE:
            t.clear();
            screen.set_cursor(x, y);
            screen.put_spaces(t.max_len());
            cur = 0;
            continue;
        default:
            break;
        }
        if ((key >= 0x01 && key <= 0x1F) || key == 0x7F) return key;

        // Typing: a double-byte character brings its second byte at once.
        uint8_t first = static_cast<uint8_t>(key);
        const int w = is_key_lead_byte(first) ? 2 : 1;
        if (w == 1 && filter) {
            const int allowed = filter(first);
            if (allowed < 0) {
                beep(ui, 1);
                continue;
            }
            first = static_cast<uint8_t>(allowed);
        }
        uint8_t bytes[2] = {first, 0};
        if (w == 2) bytes[1] = static_cast<uint8_t>(wait_poll_key(ui));
        // No room for the whole character: it is ignored, never half typed.
        if (cur + w > t.max_len()) continue;
        const int start = cur;
        for (int k = 0; k < w; ++k) {
            const int bw = k == 0 ? w : 1;
            if (cur >= t.size()) {
                t.append(bytes[k], bw);
            } else if (insert_mode) {
                t.insert(cur, bytes[k], bw);
            } else {
                t.overwrite(cur, bytes[k], bw, start + w);
            }
            ++cur;
        }
        redraw_from(start);
    }
}

}  // namespace ui
