/*
 * Writes a disk image file back to a diskette, track by track, for one file or a batch of marked
 * ones. restore_from_image saves the screen and repeats the dialog's pass: a path is chosen, then
 * file_pass reads the image's start, asks for the options, formats the target where needed and
 * calls write_phase. That phase fills the shared track buffer from a decompressor, a raw file or a
 * foreign image, and write_track writes and verifies it. The current format in ctx.disk gives the
 * track size and sector count, so it must be the image's before writing. Pass and Phase values
 * carry aborts back up.
 */
#include "ops/to_disk.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "disk/disk_services.h"
#include "disk/formats.h"
#include "filer/field_text.h"
#include "filer/mini_filer.h"
#include "image/decompressor.h"
#include "image/dos_stream.h"
#include "disk/foreign_image.h"
#include "image/image_file.h"
#include "ops/dialog_parts.h"
#include "ops/format.h"
#include "ops/io_error.h"
#include "ops/notice.h"
#include "ops/track_progress.h"
#include "ui/dialogs.h"
#include "ui/keys.h"
#include "ui/line_editor.h"
#include "ui/operation_dialogs.h"
#include "ui/restart_point.h"
#include "ui/screen.h"
#include "ui/widgets.h"

namespace ops {

namespace {

// Bytes without the terminator; path has one more. A name takes at most NAME_SIZE bytes with its
// terminator, so copying one into path with strcpy fits.
constexpr int PATH_SIZE = 43;
constexpr int MAX_NAMES = 32;
constexpr size_t NAME_SIZE = 35;
// Must hold one whole track of a raw image: 18 sectors of 512 bytes are 9216.
constexpr size_t READ_BUFFER_SIZE = 9300;
// This and VERIFY_ON are positions in their option rows, compared with the selected choice.
constexpr int FORMAT_FORCED = 1;
constexpr int VERIFY_ON = 0;

constexpr uint8_t ATTR_LIST_BOX = 0x0D;
constexpr uint8_t ATTR_BAR = 0xF0;
constexpr uint8_t ATTR_BAR_CELL = 0xC0;
constexpr uint8_t ATTR_WRITE = 0x0C;
constexpr uint8_t ATTR_VERIFY = 0x0B;

constexpr const char* NO_MEMORY = "\x83\x81\x83\x82\x83\x8A\x82\xAA\x91\xAB\x82\xE8\x82\xDC\x82\xB9\x82\xF1";  // メモリが足りません

// How a pass of the dialog ended.
enum class Pass { START_OVER, LEAVE, ESC, DECODE_ERROR };
// How the write phase of one file ended.
enum class Phase { DONE, START_OVER, DECODE_ERROR };

// Text for a field of the screen: control bytes show as blanks.
std::string shown_text(std::string_view text) {
    // Bytes are compared as unsigned, since the lead bytes of double-byte characters are negative
    // where char is signed and would be blanked. Trail bytes start at 0x40, so they stay as they
    // are.
    std::string out(text);
    for (char& c : out)
        if (static_cast<uint8_t>(c) < 0x20 || static_cast<uint8_t>(c) == 0x7F) c = ' ';
    return out;
}

// State of one run of the dialog. The path and the option choices outlast a pass, so starting over
// offers them again, while pass() resets the batch counters, the open file, the foreign image and
// the list box.
struct ToDiskDialog {
    Context& ctx;
    int x;
    int y;
    // The screen under the dialog, owned by restore_from_image. leave() draws it back and frees
    // it, so leave() may run only once.
    std::optional<platform::Block>& area;
    ui::OptionSelector format_row;
    ui::OptionSelector verify;
    std::array<char, PATH_SIZE + 1> path{};
    std::array<std::array<char, NAME_SIZE>, MAX_NAMES> names{};
    // Used as the index of the last name, not as a number of names: 2 stands for names 0, 1 and 2.
    // With 0 there is no batch and path alone names the file.
    int count = 0;
    // The next name to take. take_next_name moves it on, so after the last file of a batch it is
    // count + 1.
    int index = 0;
    std::optional<image::ImageFile> file;
    std::optional<disk::ForeignImage> foreign;  // the file when it is a diskette image of the drives
    std::optional<platform::Block> list_area;  // what the batch list box covers

    int x2() const { return x + ui::TO_DISK_BOX.width; }
    int y2() const { return y + ui::TO_DISK_BOX.height; }
    int px() const { return x + 2; }
    int py() const { return y + 1; }
    ui::Ui& ui() { return ctx.ui; }
    ui::Screen& screen() { return ctx.ui.screen; }
    platform::Machine& machine() { return ctx.ui.machine; }

    // The list box goes first: its copy was taken while the dialog showed, and drawing it back
    // later could leave part of the dialog on the screen.
    int leave(int result) {
        screen().set_cursor_shape(ui::CURSOR_HIDDEN);
        close_list_box();
        screen().restore_rect(x, y, x2(), y2(), std::span<const uint8_t>(area->data(), area->size()));
        area.reset();
        return result;
    }

    Frame frame() const { return {x, y, x2(), y2()}; }

    // A box about the file of the path, its " 確認 " beside it.
    void file_notice(const char* text, int x2, int confirm_x) {
        show_notice_at(ui(), frame(), {px() + 4, py() + 1, x2, py() + 3, px() + 6, confirm_x, py() + 1}, {text});
    }

    // A notice of our own, where the boxes of the file show.
    void notice(std::initializer_list<std::string_view> lines) { show_notice(ui(), frame(), px() + 4, py() + 1, lines); }

    void show_path() {
        ui::draw_path_line(screen(), px(), py());
        screen().put_text(px() + ui::FIELD_TEXT_X, py(), ui::ATTR_TEXT, path.data());
    }

    // The path field, the filer behind it; false for Esc.
    bool choose_path() {
        // Each round starts with count 0, since a typed path is a single file. Up, Down or an
        // empty field opens the filer, and a choice without a usable file leads back to the field.
        for (;;) {
            count = 0;
            show_path();
            const int key = ui::edit_line(ui(), px() + 8, py(), path.data(), PATH_SIZE,
                                          static_cast<int>(std::strlen(path.data())));
            screen().set_cursor_shape(ui::CURSOR_HIDDEN);
            if (key == ui::KEY_ESC) return false;
            if (key == ui::KEY_UP || key == ui::KEY_DOWN || path[0] == '\0') {
                std::array<std::span<char>, MAX_NAMES> results;
                for (int i = 0; i < MAX_NAMES; ++i) results[static_cast<size_t>(i)] = std::span<char>(names[static_cast<size_t>(i)]);
                filer::FilerContext filer_context{ui(), ctx.sort_memory};
                const config::SettingsRecord& s = ctx.settings;
                const int result = filer::mini_filer(filer_context, px() + 10, py() + 1, s.filer_path, s.filer_sort,
                                                     s.filer_mask, MAX_NAMES, results);
                // A listed directory is no choice of a file.
                if (result < 0 || (result == 0 && filer::names_directory(names[0].data()))) continue;
                // 0 leaves a single file; a higher result makes a batch, which starts with the
                // name copied here.
                count = result;
                std::strcpy(path.data(), names[0].data());
            }
            show_path();
            return true;
        }
    }

    // Does nothing without a saved copy, so it can be called on every way out; the reset keeps a
    // second call from drawing an outdated copy.
    void close_list_box() {
        if (!list_area) return;
        screen().restore_rect(x, y + 12, x + 34, y + 21, std::span<const uint8_t>(list_area->data(), list_area->size()));
        list_area.reset();
    }

    // The batch list box with the next file marked; the file becomes the path.
    void take_next_name() {
        // The comment and type lines told of the file before.
        if (index > 0) clear_area(ui(), x + 1, py() + 1, x + 56, py() + 3);
        std::strcpy(path.data(), names[static_cast<size_t>(index)].data());
        show_path();
        // Saved only once for a batch: a copy taken for a later file would contain the list box
        // itself.
        if (!list_area) {
            list_area = ui::rect_buffer(ui(), x, y + 12, x + 34, y + 21);
            if (list_area)
                screen().save_rect(x, y + 12, x + 34, y + 21, std::span<uint8_t>(list_area->data(), list_area->size()));
        }
        screen().draw_box(x, y + 12, x + 34, y + 21, ATTR_LIST_BOX);
        // Eight rows from the current name on, blank past the last one. Cutting and padding to 32
        // bytes wipes a longer name from before and ends just left of the border at x + 34.
        for (int row = 0; row < 8; ++row) {
            const int i = index + row;
            char line[33];
            std::snprintf(line, sizeof line, "%-32s", i <= count ? names[static_cast<size_t>(i)].data() : "");
            screen().put_text(x + 2, y + 13 + row, ui::ATTR_TEXT, line);
        }
        screen().set_attr_span(x + 2, y + 13, 32, ui::ATTR_EDIT_LABEL);
        screen().print_at(x + 2, y + 12, ui::ATTR_NOTICE, "Now mark %2d", index + 1);
        // With count 2 the three files show 2, 1 and 0 left.
        screen().print_at(x + 2, y + 21, ui::ATTR_NOTICE, "%2d files left", count - index);
        ++index;
    }

    // Between two diskettes of one file or of a batch.
    void tidy_up(int drive) {
        screen().put_text(px(), py() + 8, ui::ATTR_TEXT, ctx.disk.current_format.bar_blank);
        screen().scroll_region_up(x + 1, y + 7, x + 54, y + 9);
        disk::recover_drive(ui(), ctx.disk, drive);
        // The next file_pass opens its path anew, even when the same file goes to another
        // diskette.
        file.reset();
        foreign.reset();
        machine().dos.disk_reset();
    }

    // Fields, header, options, the target and its format; then the write.
    Pass file_pass() {
        // file_pass calls itself for the next file or another diskette. In a batch each call uses
        // up one name, so the chain ends once index has passed count.
        if (count > 0) take_next_name();
        file = image::open_image_for_reading(machine().dos, path.data());
        if (!file) {
            file_notice("File not found", px() + 22, px() + 24);
            return Pass::START_OVER;
        }
        image::ImageStatus status = image::ImageStatus::OK;
        const std::optional<image::ImageStart> start = image::read_image_start(machine().dos, file->handle(), status);
        // A diskette image of the drives stands for a file of all its tracks.
        foreign.reset();
        // Tried only when the file has no start of our own format. From here on, start being empty
        // means that foreign holds the image.
        if (!start) foreign = disk::read_foreign_image(machine().dos, file->handle());
        if (!start && !foreign) {
            file_notice("Unknown file type", px() + 25, px() + 26);
            file.reset();
            // In a batch an unknown file is passed over and the next name taken. After the last
            // name the batch ends without a drive, as this file never got as far as choosing one.
            if (count == 0) return Pass::START_OVER;
            return index <= count ? file_pass() : end_of_batch();
        }
        const int format_kind = start ? start->header.format_kind : foreign->format_kind();
        // The drive the image was saved from becomes the proposed target; the user can still
        // change it in the option rows.
        if (start) ctx.drive_row.selected = start->header.drive;
        // Applied this early for the format name in the Type line; the detection further down can
        // replace it.
        disk::apply_format(ctx.disk, format_kind);
        const disk::CurrentFormat& format = ctx.disk.current_format;
        const int total = start ? static_cast<int>(image::track_count(start->header)) : foreign->stored_tracks();
        ui::draw_comment_line(screen(), px(), py() + 1);
        const std::string comment = start ? shown_text(image::comment_text(start->header))
                                          : filer::field_text(foreign->comment(), image::IMAGE_COMMENT_SIZE);
        screen().put_text(px() + 8, py() + 1, ui::ATTR_TEXT, comment.c_str());
        // A batch's earlier file may have left a longer line.
        const std::string blank(54, ' ');
        screen().put_text(px(), py() + 2, ui::ATTR_TEXT, blank.c_str());
        screen().put_text(px(), py() + 3, ui::ATTR_TEXT, blank.c_str());
        // A diskette image names its container where ours say whether they are compressed.
        const char* type = foreign ? foreign->container().c_str()
                           : image::is_compressed(start->header) ? "\x88\xB3\x8Fk"  // 圧縮
                                                                 : "\x94\xF1\x88\xB3\x8Fk";  // 非圧縮
        const uint32_t raw_size = start ? start->header.raw_size : foreign->raw_size();
        const uint32_t stored_size = start ? start->header.stored_size : foreign->file_size();
        // KB here means 1000 bytes: 1474560 shows as 1474KB.
        screen().print_at(px(), py() + 2, ui::ATTR_TEXT, "Type:%s(%s)  %3dtrack %luKB/%luKB", format.format_name, type,
                          total, static_cast<unsigned long>(raw_size / 1000),
                          static_cast<unsigned long>(stored_size / 1000));
        // The row's choice text without its hot key: "A:(1.44MB) ". A
        // diskette image was saved from no drive of ours.
        if (start)
            screen().print_at(px(), py() + 3, ui::ATTR_HOTKEY, "\x83t\x83@\x83" "C\x83\x8B\x89\xBB\x8E\x9E\x82\xC9\x82\xCD\x83h\x83\x89\x83" "C\x83u %s \x82\xAA\x8Eg\x82\xED\x82\xEA\x82\xDC\x82\xB5\x82\xBD\x81" "B",  // ファイル化時にはドライブ %s が使われました。
                              ctx.drive_row.items[start->header.drive] + 2);

        // Leaving the rows with -1 skips the ready question; both ways of giving up lead back to
        // the path field.
        if (edit_option_rows(ui(), px(), py() + 4, {&ctx.drive_row, &format_row, &verify}) == -1 ||
            ui::ask_ready(ui(), px() + 16, py() + 7) != 0)
            return Pass::START_OVER;

        const int drive = ctx.drive_row.selected;
        // Asked once the drive is known but before the diskette is examined or formatted, since an
        // image lying on the target would be overwritten while it is being read.
        if (image_on_drive(ctx, path.data(), drive)) {
            notice({path.data(), IMAGE_ON_THE_DRIVE});
            return Pass::START_OVER;
        }
        const int found = disk::detect_and_apply_format(ui(), ctx.disk, drive);
        if (found == disk::FORMAT_GAVE_UP) return Pass::START_OVER;
        if (ctx.settings.format_warning == 1 && warn_formatted_disk(ctx, x + 10, y + 7, drive, found) == 0)
            return Pass::START_OVER;
        // The detection may have made the diskette's own format current; formatting and writing
        // need the image's.
        disk::apply_format(ctx.disk, format_kind);
        // A 720KB image for a diskette found as 1.44MB has it formatted first. A diskette of the
        // right kind keeps its tracks unless formatting is forced.
        if (found != format_kind || format_row.selected == FORMAT_FORCED) {
            (void)disk::prepare_drive_for_format(machine(), drive, format_kind);
            if (format_tracks(ctx, px(), py() + 7, drive, format_kind, 1) == -1) return Pass::START_OVER;
        }

        const Phase phase = start ? write_phase(drive, start->map, format_kind, total,
                                                image::is_compressed(start->header))
                                  : write_phase(drive, foreign->map(), format_kind, total, false);
        if (phase == Phase::DECODE_ERROR) return Pass::DECODE_ERROR;
        if (phase == Phase::START_OVER) return Pass::START_OVER;
        return after_file(drive);
    }

    // Reached whenever write_phase ends with DONE, which includes Esc during writing and an image
    // that ended early. A single file may go to another diskette; a batch asks for the next
    // diskette until index has passed count.
    Pass after_file(int drive) {
        if (count == 0) {
            // count stays 0, so the next file_pass takes path as it stands and writes the same
            // file again.
            if (ui::ask_write_another(ui(), px() + 6, py() + 9) == 1) {
                tidy_up(drive);
                return file_pass();
            }
            disk::recover_drive(ui(), ctx.disk, drive);
            file.reset();
            machine().dos.disk_reset();
            return Pass::LEAVE;
        }
        if (index <= count) {
            if (!wait_for_disk_change(ctx, px() + 6, py() + 9, drive)) return Pass::START_OVER;
            tidy_up(drive);
            return file_pass();
        }
        return end_of_batch(drive);
    }

    // Without a drive from the caller, the one selected in the drive row is used. The drive is
    // recovered whatever the answer: 0 closes the dialog, anything else goes back to the path
    // field.
    Pass end_of_batch(int drive = -1) {
        if (drive < 0) drive = ctx.drive_row.selected;
        if (ui::ask_continue(ui(), x + 2, y + 11) != 0) {
            disk::recover_drive(ui(), ctx.disk, drive);
            close_list_box();
            return Pass::START_OVER;
        }
        tidy_up(drive);
        return Pass::LEAVE;
    }

    // Writes one track from the TrackBuffer; false to end the phase, with
    // start_over set when the user aborted.
    bool write_track(int drive, int track, int total, int done, bool& start_over) {
        // Each round writes and then verifies, so RETRY after a failed verify writes the track
        // again. Track numbers alternate between the two sides: 37 goes to side 1 of cylinder 18.
        platform::Machine& m = machine();
        disk::DiskState& state = ctx.disk;
        const int spt = state.current_format.sectors_per_track;
        uint8_t* buffer = state.track_buffer.data();
        const size_t size = state.track_buffer.size();
        for (;;) {
            screen().put_text(px(), py() + 7, ATTR_WRITE, "Write ");
            show_track_count(ctx, px(), py(), total, done);
            // Esc ends the phase with start_over still false, which write_phase reports as DONE;
            // STOP sets it and leads back to the path field.
            if (ui::check_escape(ui(), px(), py() + 2) == -1) return false;
            int status = disk::write_track(m, drive, track % 2, track / 2, spt, buffer, size);
            if (status != platform::DISK_OK) {
                const Next next = answer_io_error(ctx, px() + 10, py() + 8, drive, status, RESTORE_WRITE_POLICY);
                if (next == Next::RETRY) continue;
                if (next == Next::STOP) {
                    start_over = true;
                    return false;
                }
                // SKIP leaves out the verify as well and counts the track as done. An answer other
                // than these three goes on to the verify.
                if (next == Next::SKIP) return true;
            }
            if (verify.selected != VERIFY_ON) return true;
            screen().put_text(px(), py() + 7, ATTR_VERIFY, "Verify");
            status = disk::verify_track(m, drive, track % 2, track / 2, spt, buffer, size);
            if (status == platform::DISK_OK) return true;
            const Next next = answer_io_error(ctx, px(), py() + 8, drive, status, RESTORE_VERIFY_POLICY);
            if (next == Next::RETRY) continue;
            if (next == Next::STOP) {
                start_over = true;
                return false;
            }
            // Any other answer accepts the track despite the failed verify, and writing goes on.
            return true;
        }
    }

    // From the open file (compressed or raw) or the diskette image read.
    Phase write_phase(int drive, const image::TrackMap& map, int format_kind, int total, bool compressed) {
        // Tracks the map leaves out have no data in the image and are stepped over on the
        // diskette. With tracks 0, 1 and 5 stored, the third block of data goes to track 5.
        const disk::CurrentFormat& format = ctx.disk.current_format;
        const size_t track_size = static_cast<size_t>(format.bytes_per_track);
        uint8_t* buffer = ctx.disk.track_buffer.data();
        screen().put_text(px(), py() + 8, ATTR_BAR, format.bar_blank);
        show_track_count(ctx, px(), py(), total, 0);

        // track is the position on the diskette, done the number of stored tracks finished; they
        // part at the first track left out. Progress is counted in done.
        int track = 0;
        int done = 0;
        bool start_over = false;
        // The next stored track from `track` on; false when there is none.
        auto next_stored = [&] {
            // Stays put on a stored track, so the foreign loop and put_track can both call it for
            // the same track.
            while (track <= format.last_track && !image::is_stored_track(map, format_kind, track))
                ++track;
            return track <= format.last_track;
        };
        // A full track is in the buffer: false to end the phase.
        auto put_track = [&] {
            // Data beyond the last stored track ends the phase without a message.
            if (!next_stored()) return false;
            if (!write_track(drive, track, total, done, start_over)) return false;
            ++track;
            ++done;
            return true;
        };

        bool short_image = false;
        if (foreign) {
            while (next_stored()) {
                // next_stored has already settled track here; put_track moves it on only after the
                // write.
                const std::span<const uint8_t> bytes = foreign->track(track);
                std::memcpy(buffer, bytes.data(), bytes.size());
                if (!put_track()) break;
            }
        } else if (compressed) {
            image::DosFileSource source(machine().dos, file->handle());
            image::Decompressor decompressor;
            if (!image::decompressor_start(decompressor, source, machine().memory)) {
                show_notice_at(ui(), frame(), {px() + 4, py() + 5, px() + 25, py() + 7, px() + 6, px() + 26, py() + 5},
                               {"Uncompress error!"});
                file.reset();
                return Phase::START_OVER;
            }
            bool corrupt = false;
            size_t pos = 0;
            bool going = true;
            while (going) {
                // The callback only sets a flag, which is tested before n so that a decoding error
                // is not taken for the end of the data.
                const size_t n = image::decompressor_read(decompressor, [&] { corrupt = true; });
                if (corrupt) break;
                if (n == 0) {
                    // The image ended early if a track is only partly filled, the decompressor was
                    // cut short or reading the file failed.
                    short_image = pos > 0 || decompressor.cut_short || source.failed();
                    break;
                }
                const uint8_t* piece = decompressor.window;
                for (size_t i = 0; i < n && going;) {
                    // Pieces need not match tracks. With tracks of 9216 bytes and pieces of 4096,
                    // the third piece gives 1024 bytes to complete the first track and 3072 to
                    // begin the second.
                    const size_t k = std::min(n - i, track_size - pos);
                    std::memcpy(buffer + pos, piece + i, k);
                    pos += k;
                    i += k;
                    if (pos == track_size) {
                        going = put_track();
                        pos = 0;
                    }
                }
            }
            // The loop is left only by break or its condition, so this runs for a corrupt image
            // too, before the error box.
            image::decompressor_end(decompressor);
            if (corrupt) {
                decode_error_exit(ctx);
                return Phase::DECODE_ERROR;
            }
        } else {
            std::optional<platform::Block> read_buffer = machine().memory.far_heap.allocate(READ_BUFFER_SIZE);
            if (!read_buffer) {
                notice({NO_MEMORY});
                return Phase::START_OVER;
            }
            for (;;) {
                const size_t got = image::read_fully(machine().dos, file->handle(), read_buffer->data(), track_size);
                // An incomplete track never reaches the track buffer. A file ending exactly on a
                // track boundary gives 0 here and counts as complete.
                if (got < track_size) {
                    short_image = got > 0;
                    break;
                }
                std::memcpy(buffer, read_buffer->data(), track_size);
                if (!put_track()) break;
            }
        }
        // An abort goes back without the notice about a short image. That notice only informs: the
        // phase still ends as DONE and a batch goes on.
        if (start_over) return Phase::START_OVER;
        if (short_image) {
            char written[32];
            std::snprintf(written, sizeof written, "(%d\x83g\x83\x89\x83" "b\x83N\x8F\x91\x82\xAB\x82\xDC\x82\xB5\x82\xBD)", done);  // (%dトラック書きました)
            notice({"\x83" "C\x83\x81\x81[\x83W\x82\xAA\x93r\x92\x86\x82\xC5\x8FI\x82\xED\x82\xC1\x82\xC4\x82\xA2\x82\xDC\x82\xB7",  // イメージが途中で終わっています
                    written});
        }
        return Phase::DONE;
    }

    // May follow any earlier exit, even an abort in the middle of writing, so it first drops what
    // the last pass left. The list box must go before the frame is drawn, or its old copy would
    // land on the new dialog.
    Pass pass() {
        count = 0;
        index = 0;
        file.reset();
        foreign.reset();
        close_list_box();
        screen().draw_box(x, y, x2(), y2(), ui::ATTR_FRAME);
        ui::dialog_title(ui(), y, ui::TO_DISK_BOX.title);
        if (!choose_path()) return Pass::ESC;
        return file_pass();
    }
};

}  // namespace

// Shows the track being worked on, one more than those done: with total 160 and done 79 it prints
// 80 tracks and 50%. A total of 0 counts as 100%, which avoids the division.
void show_track_count(Context& ctx, int px, int py, int total, int done) {
    const int percent = total > 0 ? std::min((done + 1) * 100 / total, 100) : 100;
    ctx.ui.screen.print_at(px + 8, py + 7, ui::ATTR_NOTICE, " %3d Tracks (%3d%%)", done + 1, percent);
    const int bar = static_cast<int>(std::strlen(ctx.disk.current_format.bar_blank));
    const int cells = bar_cells(bar, percent);
    // Cells are only coloured here, never cleared, so the caller must draw bar_blank before a new
    // count starts.
    for (int c = 0; c < cells && c < bar; ++c) ctx.ui.screen.put_text(px + c, py + 8, ATTR_BAR_CELL, " ");
}

// Leaves an empty screen with the full cursor instead of the screen from before the dialog, so
// leave() must not follow.
void decode_error_exit(Context& ctx) {
    ui::Screen& screen = ctx.ui.screen;
    screen.draw_box(10, 5, 30, 7, ui::ATTR_HOTKEY);
    screen.put_text(12, 6, ui::ATTR_HOTKEY, "\x89\xF0\x93\x80\x83G\x83\x89\x81[\x91\xB1\x8Ds\x95s\x94\\");  // 解凍エラー続行不能
    ui::pause_confirm(ctx.ui, 16, 8);
    screen.clear_screen();
    screen.set_cursor_shape(ui::CURSOR_FULL);
}

// Returns 0 when the dialog is done, -1 for Esc or when the screen under it cannot be saved, and
// DECODE_ERROR_EXIT after a decoding error.
int restore_from_image(Context& ctx, int) {
    ui::Ui& ui = ctx.ui;
    const config::SettingsRecord& settings = ctx.settings;
    const int x = ui.screen.ui_left();
    const int y = 1;
    ctx.drive_row.selected = settings.todisk_drive;

    std::optional<platform::Block> area = save_dialog_area(ui, x, y, x + ui::TO_DISK_BOX.width, y + ui::TO_DISK_BOX.height);
    if (!area) return -1;

    // Initialised by position, so the values must follow the member order of ToDiskDialog. The
    // object lives outside the lambda, which lets the path, the choices and the saved screen
    // survive a restart.
    ToDiskDialog dialog{ctx, x, y, area,
                        ui::choice_row(ui::TO_DISK_FORMAT_ROW, settings.todisk_format),
                        ui::choice_row(ui::TO_DISK_VERIFY_ROW, settings.todisk_verify),
                        {},
                        {},
                        0,
                        0,
                        {},
                        {},
                        {}};

    // Abort in the critical-error box comes back to the top of the pass.
    return ui::with_restart_point([&](int) {
        for (;;) {
            switch (dialog.pass()) {
            case Pass::START_OVER: continue;
            case Pass::ESC: return dialog.leave(-1);
            case Pass::LEAVE: return dialog.leave(0);
            case Pass::DECODE_ERROR: return DECODE_ERROR_EXIT;
            }
        }
    });
}

}  // namespace ops
