// Shows the BIOS key words the host makes of what the terminal sends, on the
// host machine's own screen: for checking a terminal's keys and rendering.
// Esc twice in a row ends it.
#include <cstdio>
#include <string>

#include "platform/host/host_machine.h"

namespace {

constexpr const char USAGE[] = "usage: zebkeys [--help]";

void put(platform::Video& video, int x, int y, const std::string& bytes, uint8_t attr) {
    // Stops at the right edge of the screen. A cell is a character byte and an attribute byte:
    // with 80 columns, x 8 and y 1 begin at cell 88, byte 176.
    for (size_t i = 0; i < bytes.size() && x + int(i) < video.columns(); ++i) {
        uint8_t* cell = video.cells() + (y * video.columns() + x + int(i)) * 2;
        cell[0] = static_cast<uint8_t>(bytes[i]);
        cell[1] = attr;
    }
    video.show_cells(y * video.columns() + x, static_cast<int>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string arg = argc > 1 ? argv[1] : "";
    if (argc == 2 && (arg == "--help" || arg == "-h")) {
        std::printf("%s\n"
                    "\n"
                    "Shows the BIOS key word (scan code and character) the host makes of\n"
                    "each key the terminal sends, on the full screen as zeb draws it, to\n"
                    "check a terminal's keys and rendering. Esc twice in a row ends it.\n",
                    USAGE);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc > 1) {
        std::fprintf(stderr, "zebkeys: unknown argument %s\n%s\n", argv[1], USAGE);
        return 2;
    }
    auto opened = platform::host::HostMachine::open({});
    if (!opened.machine) {
        std::fprintf(stderr, "zebkeys: %s\n", opened.error.c_str());
        return 1;
    }
    platform::Machine machine = opened.machine->machine({"C:\\ZEBKEYS.EXE"});
    platform::Video& video = machine.video;
    opened.machine->terminal().set_status_text("zebkeys: Esc Esc ends");
    video.set_cursor_lines(platform::CURSOR_LINES_HIDDEN);
    int left = video.columns() / 2 - 32;
    // "キーを押してください" (press a key)
    put(video, left, 1, "\x01" + std::string(62, '\x06') + "\x02", 0x0A);
    put(video, left, 2, "\x05 \x83\x4c\x81\x5b\x82\xf0\x89\x9f\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2 "
                        "(Esc Esc) \xb6\xc0\xb6\xc5" + std::string(26, ' ') + "\x05", 0x0F);
    put(video, left, 3, "\x03" + std::string(62, '\x06') + "\x04", 0x0A);
    int row = 5;
    uint16_t previous = 0;
    for (;;) {
        uint16_t key = machine.keyboard.read_key_word();
        char line[64];
        std::snprintf(line, sizeof line, "%04X  scan %02X  char %02X   ", key, key >> 8, key & 0xFF);
        std::string text = line;
        uint8_t ch = key & 0xFF;
        if (ch >= 0x20) text += static_cast<char>(ch);
        put(video, left, row, text + std::string(40, ' '), row % 2 ? 0x1E : 0x9F);
        row = row + 1 >= video.rows() ? 5 : row + 1;
        if (key == 0x011B && previous == 0x011B) break;
        previous = key;
    }
    machine.console.put_byte('O');
    machine.console.put_byte('K');
    machine.console.put_byte('\n');
    return 0;
}
