/*
 * Converts the settings record to and from its 88-byte form and loads and saves it as a text-mode
 * file. Reading goes from file text to raw bytes, then to a record, and sanitize comes last, so
 * indexes taken from a file are in range before a selector uses them. Saving runs the other way
 * and writes a temporary file that replaces the old one only when complete. The main program's
 * loader falls back to defaults with a message, while the utility's reader just reports failure.
 */
#include "config/settings.h"

#include <algorithm>
#include <cstring>

#include "platform/dos_file.h"
#include "types/sort_code.h"
#include "ui/dialogs.h"
#include "ui/keys.h"
#include "ui/restart_point.h"
#include "ui/ui.h"

namespace config {

namespace {

// The layout has no gaps: 21 words take 42 bytes, the mask's 14 bytes end at 56, and the path's 32
// end at 88.
constexpr size_t WORD_FIELDS = 21;  // copy_drive .. filer_sort
constexpr size_t MASK_OFFSET = 42;
constexpr size_t PATH_OFFSET = 56;

// The one place that fixes the order of the words in the file. Moving an entry changes the file
// format and also breaks the match with CHOICES, where index 6, format_type, is the one with four
// choices. The pointer is into r and valid only as long as r is.
int16_t* word_field(SettingsRecord& r, size_t i) {
    int16_t* words[WORD_FIELDS] = {
        &r.copy_drive,     &r.copy_verify,     &r.copy_mode,      &r.copy_format,  &r.format_drive,
        &r.format_method,  &r.format_type,     &r.format_verify,  &r.format_volume, &r.compare_drive,
        &r.compare_mode,   &r.compare_tracks,  &r.tofile_drive,   &r.tofile_compress, &r.tofile_tracks,
        &r.todisk_drive,   &r.todisk_format,   &r.todisk_verify,  &r.format_warning, &r.three_mode_drive,
        &r.filer_sort};
    return words[i];
}

// Number of choices of the selector that shows each word field.
constexpr int CHOICES[WORD_FIELDS - 1] = {2, 2, 2, 2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};

// "が見つかりません。\r\n"
constexpr char NOT_FOUND[] = "\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x42\r\n";
// "すべてデフォルト設定にします\r\n"
constexpr char USING_DEFAULTS[] =
    "\x82\xb7\x82\xd7\x82\xc4\x83\x66\x83\x74\x83\x48\x83\x8b\x83\x67\x90\xdd\x92\xe8\x82\xc9\x82\xb5"
    "\x82\xdc\x82\xb7\r\n";
// "何かキーを押してください "
constexpr char PRESS_A_KEY[] =
    "\x89\xbd\x82\xa9\x83\x4c\x81\x5b\x82\xf0\x89\x9f\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2 ";

// Reads the whole file, or nothing when it cannot be opened.
bool read_file(ui::Ui& ui, std::string_view path, std::string& contents) {
    auto& dos = ui.machine.dos;
    auto opened = dos.open(path, platform::OpenMode::READ);
    if (!opened.ok()) return false;
    platform::DosFile file(dos, opened.value);
    uint8_t chunk[256];
    for (;;) {
        auto got = dos.read(file.handle(), chunk, sizeof chunk);
        // A read error ends the loop just as the end of the file does; what was read so far is
        // kept and the result is still true.
        if (!got.ok() || got.value == 0) break;
        contents.append(reinterpret_cast<const char*>(chunk), got.value);
        // Checked after appending, so contents can reach 4352 bytes. A record needs at most 176,
        // with each of its 88 bytes doubled.
        if (contents.size() > 4096) break;  // more than any record needs
    }
    return true;
}

// path with its last component replaced by name.
std::string beside(std::string_view path, std::string_view name) {
    // Keeps the directory or a bare drive: C:\ZEB\ZEB.INI gives C:\ZEB\ZEBINI.$$$, C:ZEB.INI gives
    // C:ZEBINI.$$$, and a plain name gives the new name alone.
    const size_t slash = path.rfind('\\');
    const size_t keep = slash == std::string_view::npos ? (path.size() >= 2 && path[1] == ':' ? 2 : 0) : slash + 1;
    return std::string(path.substr(0, keep)) + std::string(name);
}

SettingsRecord record_from_file(std::string_view file) {
    uint8_t bytes[SETTINGS_SIZE] = {};
    size_t n = from_text_mode(file, bytes, sizeof bytes);
    SettingsRecord record = from_bytes(bytes, n);
    sanitize(record);
    return record;
}

}  // namespace

SettingsBytes to_bytes(const SettingsRecord& record) {
    SettingsBytes out{};
    // word_field needs a record it may change, so the words are read from a copy.
    SettingsRecord copy = record;
    for (size_t i = 0; i < WORD_FIELDS; ++i) {
        auto v = static_cast<uint16_t>(*word_field(copy, i));
        // Low byte first: a format_type of 3 is stored as 03h 00h at offsets 12 and 13.
        out[i * 2] = static_cast<uint8_t>(v & 0xFF);
        out[i * 2 + 1] = static_cast<uint8_t>(v >> 8);
    }
    std::memcpy(out.data() + MASK_OFFSET, record.filer_mask, SETTINGS_MASK_SIZE);
    std::memcpy(out.data() + PATH_OFFSET, record.filer_path, SETTINGS_PATH_SIZE);
    return out;
}

SettingsRecord from_bytes(const uint8_t* bytes, size_t count) {
    // Input beyond 88 bytes is ignored. A short input does not keep the record's defaults: with
    // only 42 bytes the mask and path become empty, not "*.*" and "C:". The strings may lack a
    // terminator until sanitize has run.
    uint8_t full[SETTINGS_SIZE] = {};
    std::memcpy(full, bytes, std::min(count, SETTINGS_SIZE));
    SettingsRecord record;
    for (size_t i = 0; i < WORD_FIELDS; ++i)
        *word_field(record, i) = static_cast<int16_t>(full[i * 2] | (full[i * 2 + 1] << 8));
    std::memcpy(record.filer_mask, full + MASK_OFFSET, SETTINGS_MASK_SIZE);
    std::memcpy(record.filer_path, full + PATH_OFFSET, SETTINGS_PATH_SIZE);
    return record;
}

void sanitize(SettingsRecord& record) {
    // Stops before the last word, filer_sort, whose valid codes have a gap and need their own
    // test. A format_type of 3 stays, 4 becomes 0.
    for (size_t i = 0; i + 1 < WORD_FIELDS; ++i) {
        int16_t* field = word_field(record, i);
        if (*field < 0 || *field >= CHOICES[i]) *field = 0;
    }
    if (!filer::valid_sort_code(record.filer_sort)) record.filer_sort = 0;
    record.filer_mask[SETTINGS_MASK_SIZE - 1] = '\0';
    record.filer_path[SETTINGS_PATH_SIZE - 1] = '\0';
}

std::string to_text_mode(const SettingsBytes& bytes) {
    std::string out;
    for (uint8_t b : bytes) {
        // A sort code of 10 is such a byte, 0Ah. The other two special values, 0Dh and 1Ah, would
        // not survive reading, but sanitized words never contain them: the largest is 12.
        if (b == 0x0A) out.push_back('\r');
        out.push_back(static_cast<char>(b));
    }
    return out;
}

size_t from_text_mode(std::string_view file, uint8_t* out, size_t capacity) {
    size_t n = 0;
    for (char c : file) {
        auto b = static_cast<uint8_t>(c);
        if (b == 0x1A) break;
        if (b == 0x0D) continue;
        // Tested after the skipped 0Dh, so only kept bytes count towards capacity. The input 41h
        // 0Dh 0Ah 1Ah 42h gives 41h 0Ah and returns 2.
        if (n == capacity) break;
        out[n++] = b;
    }
    return n;
}

std::string settings_path(std::string_view program_path) {
    size_t slash = program_path.rfind('\\');
    std::string path = slash == std::string_view::npos
                           ? std::string("ZEB.INI")
                           : std::string(program_path.substr(0, slash + 1)) + "ZEB.INI";
    // Both lengths matter, as the program's name may be shorter than ZEB.INI: a 57-character
    // directory with a 5-character name passes the first test at 62, but the result is 64 and does
    // not fit.
    if (program_path.size() >= PROGRAM_PATH_SIZE || path.size() >= PROGRAM_PATH_SIZE) return {};
    return path;
}

SettingsRecord load_settings(ui::Ui& ui, std::string_view program_path) {
    std::string path = settings_path(program_path);
    std::string contents;
    // A CriticalAbort thrown during the read is not caught here and goes on to the caller, unlike
    // in read_settings_file.
    if (!path.empty() && read_file(ui, path, contents)) return record_from_file(contents);

    ui::beep(ui, 3);
    auto& screen = ui.screen;
    screen.put_text_at_cursor(path.empty() ? "ZEB.INI" : path.c_str());
    screen.put_text_at_cursor(NOT_FOUND);
    screen.put_text_at_cursor(USING_DEFAULTS);
    screen.put_text_at_cursor(PRESS_A_KEY);
    ui::wait_key(ui);
    return SettingsRecord{};
}

// record is assigned only after a successful read, so on false the caller's values stay.
bool read_settings_file(ui::Ui& ui, std::string_view path, SettingsRecord& record) {
    std::string contents;
    try {
        if (path.empty() || !read_file(ui, path, contents)) return false;
    } catch (const ui::CriticalAbort&) {
        return false;
    }
    record = record_from_file(contents);
    return true;
}

SaveFailure save_settings(ui::Ui& ui, std::string_view path, const SettingsRecord& record) {
    if (path.empty()) return SaveFailure::NO_PATH;
    auto& dos = ui.machine.dos;
    // The temporary file is in the same directory as the target, hence on the same drive, so it
    // can take the target's place without being copied.
    platform::PendingFile file(dos, std::string(path), beside(path, SAVE_TEMP_NAME));
    const std::string text = to_text_mode(to_bytes(record));
    try {
        if (!file.create()) return SaveFailure::CANNOT_CREATE;
        auto wrote = dos.write(file.handle(), reinterpret_cast<const uint8_t*>(text.data()), text.size());
        if (!wrote.ok()) return SaveFailure::CANNOT_WRITE;
        // DOS tells a full disk by writing fewer bytes than asked.
        if (wrote.value != text.size()) return SaveFailure::DISK_FULL;
        // Reached only when every byte was written, so a short file never replaces the old
        // settings.
        switch (file.commit()) {
        case platform::PendingFile::Commit::DONE: return SaveFailure::NONE;
        case platform::PendingFile::Commit::CLOSE_FAILED: return SaveFailure::CANNOT_WRITE;
        case platform::PendingFile::Commit::REPLACE_FAILED: return SaveFailure::CANNOT_REPLACE;
        }
    } catch (const ui::CriticalAbort&) {
    }
    // Reached after a critical error was answered with Abort, at whichever step it came; it is
    // reported as a write failure.
    return SaveFailure::CANNOT_WRITE;
}

}  // namespace config
