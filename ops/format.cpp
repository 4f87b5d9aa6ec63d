/*
 * Runs the dialog that formats a diskette, from choosing the options to writing the file system.
 * format_disk builds one FormatDialog and hands its pass() to run_passes, which repeats it while
 * it returns START_OVER, so the choices outlive a pass. A pass edits the rows, detects what is in
 * the drive, formats the tracks unless the logical method is chosen, and then writes the boot
 * sector and the file system. The steps share ctx.disk: the chosen format must be the current one
 * before the tracks are formatted, and the sector buffer is reused from step to step.
 */
#include "ops/format.h"

#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "disk/disk_services.h"
#include "disk/formats.h"
#include "filer/mini_filer.h"
#include "ops/dialog_parts.h"
#include "ops/io_error.h"
#include "ops/logical_format.h"
#include "ops/notice.h"
#include "ops/track_progress.h"
#include "ui/dialogs.h"
#include "ui/drive_row.h"
#include "ui/keys.h"
#include "ui/line_editor.h"
#include "ui/operation_dialogs.h"
#include "ui/restart_point.h"
#include "ui/screen.h"
#include "ui/widgets.h"

namespace ops {

namespace {

// The first choice of the method row; any other choice formats the tracks before the logical part.
constexpr int METHOD_LOGICAL = 0;
// Indexed by the type row's selection, so the order must stay that of the row's choices: selection
// 1 gives FORMAT_1200K, selection 3 FORMAT_JPN2HD.
constexpr std::array<int, 4> TYPE_KINDS = {disk::FORMAT_1440K, disk::FORMAT_1200K, disk::FORMAT_720K,
                                           disk::FORMAT_JPN2HD};
constexpr int VERIFY_ON = 0;

constexpr uint8_t ATTR_BAR = 0x90;
constexpr uint8_t ATTR_BAR_CELL = 0xC0;
constexpr uint8_t ATTR_VERIFY = 0x0A;

constexpr int FIELD_DRIVE = 0;
constexpr int FIELD_METHOD = 1;
constexpr int FIELD_TYPE = 2;
constexpr int FIELD_VERIFY = 3;
constexpr int FIELD_VOLUME = 4;

// The label takes what the boot sector's label field holds.
constexpr int LABEL_MAX = static_cast<int>(LABEL_SIZE);
// The first blank between the brackets is character 9, so with the line drawn at x + 2 the label
// itself stands at x + 11.
constexpr const char* VOLUME_LINE = "Volume  [           ]";

// Passed from format_pass to format_tracks alone; it must differ from 0 and -1, the other results
// of a pass.
constexpr int RESTART_FORMAT = 2;

// The kinds whose root directory warn_formatted_disk can list. JPN2HD is not among them, nor is a
// detection that found no format.
bool is_dos_type(int kind) {
    return kind == disk::FORMAT_720K || kind == disk::FORMAT_1200K || kind == disk::FORMAT_1440K;
}

// The dialog's state and its steps. It is an aggregate that format_disk fills by position, so a
// member added or moved here must be added or moved there too. One object serves all passes, which
// is why the rows and the label still show the last choices after START_OVER.
struct FormatDialog {
    Context& ctx;
    int x;
    // Refers to the optional that format_disk owns; it must hold a block until leave() runs.
    std::optional<platform::Block>& area;
    ui::OptionSelector method;
    ui::OptionSelector type;
    ui::OptionSelector verify;
    // One byte more than the longest label for the closing zero; a zero in the first byte means no
    // label.
    std::array<char, LABEL_MAX + 1> label{};
    // Kept over the passes, so a chosen type survives "CONTINUE".
    ui::FormatTypeRule type_rule;

    static constexpr int Y1 = 1;
    int x2() const { return x + ui::FORMAT_BOX.width; }
    static constexpr int Y2 = Y1 + ui::FORMAT_BOX.height;

    // Gives the screen back and drops the saved block. It may run once: a second call would read
    // through an empty optional. The 0 is the dialog's own result, so pass() can return it
    // directly.
    int leave() {
        ctx.ui.screen.restore_rect(x, Y1, x2(), Y2, std::span<const uint8_t>(area->data(), area->size()));
        area.reset();
        return 0;
    }

    void clear_status_area() { ctx.ui.screen.scroll_region_up(x + 2, 7, x + 55, 10); }

    // Draws everything from the current selections, so a repeated pass shows what was chosen
    // before.
    void draw() {
        ui::Ui& ui = ctx.ui;
        ui.screen.draw_box(x, Y1, x2(), Y2, ui::ATTR_FRAME);
        ui::dialog_title(ui, Y1, ui::FORMAT_BOX.title);
        ui::OptionSelector* rows[4] = {&ctx.drive_row, &method, &type, &verify};
        for (int i = 0; i < 4; ++i) (void)ui::option_selector(ui, x + 2, 2 + i, ui::SELECTOR_SHOW, *rows[i]);
        ui.screen.put_text(x + 2, 6, ui::ATTR_TEXT, VOLUME_LINE);
        ui.screen.put_text(x + 11, 6, ui::ATTR_TEXT, label.data());
    }

    void follow_drive() { type_rule.follow_drive(ctx.ui, x + 2, 4, type, ctx.drives, ctx.drive_row.selected); }

    // The field loop; field -1 when the user left with Esc.
    int edit_fields() {
        ui::Ui& ui = ctx.ui;
        int field = FIELD_DRIVE;
        int running = 1;
        follow_drive();
        while (running) {
            switch (field) {
            case FIELD_DRIVE: {
                const int key = ui::option_selector(ui, x + 2, 2, ui::SELECTOR_EDIT, ctx.drive_row);
                // Esc always leaves; the drive and type rules are for going on.
                if (key != ui::KEY_ESC && ui::drive_missing(ctx.drives, ctx.drive_row.selected)) {
                    ui::beep(ui, 1);
                    // Swaps 0 and 1 and edits the drive field again. This ends because format_disk
                    // has turned away the case where both drives are missing.
                    ctx.drive_row.selected ^= 1;
                    continue;
                }
                ui::navigate_fields(key, field, running, FIELD_VOLUME);
                follow_drive();
                break;
            }
            case FIELD_METHOD:
                ui::navigate_fields(ui::option_selector(ui, x + 2, 3, ui::SELECTOR_EDIT, method), field, running,
                                    FIELD_VOLUME);
                break;
            case FIELD_TYPE: {
                // refuse gets the earlier selection to go back to. It stands before the Esc test
                // in the condition, so it runs on Esc as well, and a refused type is not left
                // selected when the dialog closes.
                const int16_t before = type.selected;
                const int key = ui::option_selector(ui, x + 2, 4, ui::SELECTOR_EDIT, type);
                // A refused type does not stay chosen; Esc still leaves.
                if (ui::FormatTypeRule::refuse(ui, x + 2, 4, type, before, ui::drive_code(ctx.drives, ctx.drive_row.selected),
                                               ctx.settings.three_mode_drive != 0) &&
                    key != ui::KEY_ESC) {
                    ui::beep(ui, 1);
                    continue;
                }
                ui::navigate_fields(key, field, running, FIELD_VOLUME);
                break;
            }
            case FIELD_VERIFY:
                ui::navigate_fields(ui::option_selector(ui, x + 2, 5, ui::SELECTOR_EDIT, verify), field, running,
                                    FIELD_VOLUME);
                break;
            case FIELD_VOLUME: {
                // JPN2HD diskettes carry no label.
                if (type.selected == ui::FORMAT_TYPE_JPN2HD) {
                    ui::beep(ui, 1);
                    // The field must change here: staying on the volume with JPN2HD still selected
                    // would beep without end.
                    field = FIELD_VERIFY;
                    break;
                }
                // The eight cells of the word and its blanks are marked while the label is edited
                // and set back afterwards.
                ui.screen.set_attr_span(x + 2, 6, 8, ui::ATTR_EDIT_LABEL);
                // label_byte goes along as the filter, so the label holds upper-cased bytes that
                // DOS takes in a name.
                const int key = ui::edit_line(ui, x + 11, 6, label.data(), LABEL_MAX,
                                              static_cast<int>(std::strlen(label.data())), label_byte);
                ui.screen.set_attr_span(x + 2, 6, 8, ui::ATTR_TEXT);
                ui.screen.set_cursor_shape(ui::CURSOR_HIDDEN);
                ui::navigate_fields(key, field, running, FIELD_VOLUME);
                break;
            }
            // A field number outside 0 to 4 ends the loop and is returned as it is; pass() looks
            // for -1.
            default:
                running = 0;
                break;
            }
        }
        return field;
    }

    // The boot program of the 512-byte formats comes from drive C:: read it
    // once before anything is formatted, so that a failure there leaves the
    // diskette as it was.
    bool boot_program_readable(int kind) {
        // The JPN2HD boot sector is built from constants, so drive C: is not needed for it.
        if (kind == disk::FORMAT_JPN2HD) return true;
        // Drive number 2 is C:, and its sector 0 is the boot sector. What is read here is not
        // kept: format_pass reads track 0 into the same buffer, so write_boot_sector reads drive
        // C: again.
        return read_logical_sector(ctx, 6, 7, 2, 1, 0, ctx.disk.sector_buffer,
                                   ctx.disk.sector_buffer ? disk::SECTOR_BUFFER_SIZE : 0) == 0;
    }

    // The logical method needs the diskette in the chosen format already.
    bool logical_check(int drive, int kind, int& detected) {
        // Runs until the diskette matches or the user stops. detected is a reference, so after a
        // change of diskette pass() goes on with the latest result, and warn_formatted_disk judges
        // the diskette that is really in the drive.
        for (;;) {
            if (detected == disk::FORMAT_GAVE_UP) {
                clear_status_area();
                return false;
            }
            if (detected == kind) return true;
            const int answer = ui::ask_wrong_disk(ctx.ui, x + 2, 8);
            clear_status_area();
            if (answer != 0) return false;
            detected = disk::detect_and_apply_format(ctx.ui, ctx.disk, drive);
        }
    }

    // One run from the fields to the result: 0 closes the dialog, START_OVER brings the next pass.
    // All questions that can still call the format off come before the first write. From then on
    // an error is noted in failure, which skips the remaining writes and leads to the same ending,
    // where the drive is recovered.
    int pass() {
        ui::Ui& ui = ctx.ui;
        ui::Screen& screen = ui.screen;
        platform::Machine& machine = ui.machine;
        draw();
        if (edit_fields() == -1) return leave();
        // Any answer but 0 goes back to the fields with nothing touched on the diskette.
        if (ui::ask_ready(ui, x + 4, 7) != 0) return START_OVER;

        const int drive = ctx.drive_row.selected;
        const bool has_label = label[0] != '\0';
        const int kind = TYPE_KINDS[static_cast<size_t>(type.selected)];
        if (kind == disk::FORMAT_JPN2HD) {
            // Two reads under the JPN2HD table settle the drive on the new rate.
            disk::install_parameter_table(machine, kind);
            for (int i = 0; i < 2; ++i) {
                // The reset comes before each of the two reads, and the reads' own status does not
                // matter here.
                disk::reset_drive(machine, drive);
                (void)disk::disk_call(machine, platform::DISK_READ, drive, 0, 0, 1, 1, ctx.disk.sector_buffer,
                                      disk::SECTOR_BUFFER_SIZE);
            }
        }
        disk::apply_format(ctx.disk, kind);
        int detected = disk::detect_and_apply_format(ui, ctx.disk, drive);
        // A diskette the user gave up on is never formatted, by either method.
        if (detected == disk::FORMAT_GAVE_UP) {
            clear_status_area();
            return START_OVER;
        }
        // The physical method skips this check, since it lays down new tracks whatever format was
        // found.
        if (method.selected == METHOD_LOGICAL && !logical_check(drive, kind, detected)) return START_OVER;
        // Only 0 stops the pass. The -1 for a diskette without a DOS format counts as consent, as
        // there is nothing to show.
        if (ctx.settings.format_warning == 1 && warn_formatted_disk(ctx, x + 10, 8, drive, detected) == 0)
            return START_OVER;
        // Needed a second time: the detection may have made the found format current, and
        // format_pass takes its track and sector counts from the current one.
        disk::apply_format(ctx.disk, kind);

        const char* bar_blank = ctx.disk.current_format.bar_blank;
        const char* failure = nullptr;
        // Drive C: is tried before the first track is formatted; the logical method leaves the
        // tracks alone and goes straight to the boot sector.
        if (method.selected != METHOD_LOGICAL) {
            if (!boot_program_readable(kind)) {
                failure = "Not formatted: drive C: unreadable";
            } else if (format_tracks(ctx, x + 2, 8, drive, kind, verify.selected) == -1) {
                failure = "Format stopped";
            }
        }
        // The boot sector must come before the file system, whose writes go through DOS and which
        // reads this sector back to put the label in.
        if (!failure && write_boot_sector(ctx, drive, kind) == -1) failure = "Logical Format failed";
        if (!failure) {
            screen.put_text(x + 2, 8, ui::ATTR_TEXT, bar_blank);
            screen.put_text(x + 2, 8, ui::ATTR_HOTKEY, "Logical Formating");
            screen.put_text(x + 2, 9, ui::ATTR_TEXT, bar_blank);
            // Success is 1 here, unlike the 0 of write_boot_sector, so anything else counts as a
            // failure.
            if (write_file_system(ctx, x + 2, 9, drive, kind, has_label, label.data()) != 1)
                failure = "Logical Format failed";
        }
        if (failure) {
            // A diskette left half done must not look finished.
            screen.put_text(x + 2, 8, ui::ATTR_TEXT, bar_blank);
            screen.put_text(x + 2, 8, ui::ATTR_HOTKEY, failure);
        }
        // Done after success and failure alike, before the user can start another pass.
        disk::recover_drive(ui, ctx.disk, drive);
        // 0 closes the dialog; any other answer clears the lines and starts over with the choices
        // kept.
        if (ui::ask_continue(ui, x + 4, 10) == 0) {
            leave();
            (void)disk::prepare_drive_for_format(machine, drive, kind);
            return 0;
        }
        clear_status_area();
        return START_OVER;
    }
};

// One pass of format_tracks: RESTART_FORMAT when the user put in another
// diskette after track 0 did not read back.
int format_pass(Context& ctx, int x, int y, int drive, int kind, int verify_choice) {
    platform::Machine& machine = ctx.ui.machine;
    ui::Screen& screen = ctx.ui.screen;
    disk::DiskState& state = ctx.disk;
    // The track and sector counts come from the current format and not from kind, so the caller
    // must have applied kind beforehand.
    const disk::CurrentFormat& current = state.current_format;
    screen.set_cursor_shape(ui::CURSOR_HIDDEN);
    (void)disk::prepare_drive_for_format(machine, drive, kind);
    TrackProgress progress(screen, current, x, y, ATTR_BAR, ATTR_BAR_CELL);
    if (verify_choice == VERIFY_ON) screen.put_text(x + 22, y, ATTR_VERIFY, " With Verify");
    // t counts the sides of the cylinders: the head is t % 2 and the cylinder t / 2, so t = 5 is
    // head 1 of cylinder 2. MAX_TRACKS bounds the loop whatever last_track says.
    for (int t = 0; t <= current.last_track && t < disk::MAX_TRACKS; ++t) {
        if (ui::check_escape(ctx.ui, x, y + 2) == -1) return -1;
        progress.show(t, x, "Format  Track %3d", t + 1);
        // Repeats for one track until it is done or given up. A retry starts with the formatting
        // again, even when it was the verify that failed.
        for (;;) {
            const int status = disk::format_track(machine, drive, t, current.sectors_per_track);
            if (status != platform::DISK_OK) {
                const Next next = answer_io_error(ctx, x, y + 2, drive, status, WRITE_POLICY);
                if (next == Next::RETRY) continue;
                if (next == Next::STOP) return -1;
                // SKIP leaves the track without reading it back, while GO_ON falls through to the
                // checks below as if the formatting had succeeded.
                if (next == Next::SKIP) break;
            }
            // Done for track 0 whether or not verify is on, so that an unsuitable medium shows up
            // before the other tracks are formatted.
            if (t == 0 && disk::disk_call(machine, platform::DISK_READ, drive, 0, 0, 1, 1, state.sector_buffer,
                                          disk::SECTOR_BUFFER_SIZE) != platform::DISK_OK) {
                // Track 0 does not read back: a medium that cannot hold the format.
                return ui::ask_wrong_disk(ctx.ui, x, y + 2) == 0 ? RESTART_FORMAT : -1;
            }
            if (verify_choice != VERIFY_ON) break;
            screen.put_text(x, y, ATTR_VERIFY, "Verify");
            // Verifying means that the whole track can be read; the bytes that arrive in
            // track_buffer are not compared with anything.
            const int read = disk::read_track(machine, drive, t % 2, t / 2, current.sectors_per_track,
                                              state.track_buffer.data(), state.track_buffer.size());
            if (read == platform::DISK_OK) break;
            const Next next = answer_io_error(ctx, x, y + 2, drive, read, WRITE_POLICY);
            if (next == Next::RETRY) continue;
            if (next == Next::STOP) return -1;
            // SKIP and GO_ON both end here, as nothing is left to do for the track.
            break;
        }
    }
    // Tracks the user passed over after an error do not change this result.
    return 0;
}

}  // namespace

// Returns the byte to store: 'a' (61h) becomes 'A' (41h), while a blank and the bytes from 80h up
// stay as they are. The zero byte has to be refused before strchr, which would otherwise find it
// at the end of its list.
int label_byte(uint8_t byte) {
    if (byte < 0x20 || byte == 0x7F) return -1;
    if (std::strchr("\"*+,./:;<=>?[\\]|", byte)) return -1;
    if (byte >= 'a' && byte <= 'z') return byte - 'a' + 'A';
    return byte;
}

// A changed diskette begins again at track 0, because nothing done to the previous one counts for
// it.
int format_tracks(Context& ctx, int x, int y, int drive, int kind, int verify_choice) {
    for (;;) {
        const int result = format_pass(ctx, x, y, drive, kind, verify_choice);
        if (result != RESTART_FORMAT) return result;
    }
}

// Saves the screen under the heading, lists the root through the mini filer and then asks. Only
// the answer 1 gives 1; any other gives 0, so a doubtful answer keeps the diskette's contents.
int warn_formatted_disk(Context& ctx, int x, int y, int drive, int detected) {
    if (!is_dos_type(detected)) return -1;
    ui::Ui& ui = ctx.ui;
    std::optional<platform::Block> saved = ui::rect_buffer(ui, x, y, x + 30, y + 2);
    // Without room for the view the diskette is not overwritten unasked.
    if (!saved) return ui::ask_overwrite(ui, x, y) == 1 ? 1 : 0;
    const std::span<uint8_t> area(saved->data(), saved->size());
    ui.screen.save_rect(x, y, x + 30, y + 2, area);
    ui.screen.draw_box(x, y, x + 18, y + 2, 0xC0);
    ui.screen.put_text(x + 1, y + 1, 0xC0, " Formated Disk ! ");

    std::array<char, 80> chosen{};
    // Both results may share one buffer, since what is picked in the filer is not used.
    const std::array<std::span<char>, 2> results = {std::span<char>(chosen), std::span<char>(chosen)};
    filer::FilerContext filer_context{ui, ctx.sort_memory};
    // Drive 0 gives "A:\" and drive 1 gives "B:\".
    const std::string root = std::string(1, static_cast<char>('A' + drive)) + ":\\";
    (void)filer::mini_filer(filer_context, x, y + 3, root, 0, "*.*", 0, results);
    const int answer = ui::ask_overwrite(ui, x, y + 3);
    ui.screen.restore_rect(x, y, x + 30, y + 2, area);
    return answer == 1 ? 1 : 0;
}

int format_disk(Context& ctx, int drive) {
    ui::Ui& ui = ctx.ui;
    const config::SettingsRecord& settings = ctx.settings;
    const int x = ui.screen.ui_left();

    // With no drive at all the drive field could never be left.
    if (ui::drive_missing(ctx.drives, 0) && ui::drive_missing(ctx.drives, 1)) {
        ui::beep(ui, 1);
        show_notice(ui, {x, FormatDialog::Y1, x + ui::FORMAT_BOX.width, FormatDialog::Y2}, x + 4, 7,
                    {"\x83h\x83\x89\x83" "C\x83u\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1"});  // ドライブがありません
        return 0;
    }

    // The block lives here, outside the dialog that refers to it, so it lasts through all the
    // passes.
    std::optional<platform::Block> area =
        save_dialog_area(ui, x, FormatDialog::Y1, x + ui::FORMAT_BOX.width, FormatDialog::Y2);
    if (!area) return -1;
    ctx.drive_row.selected = static_cast<int16_t>(drive == 0 || drive == 1 ? drive : settings.format_drive);

    ui::OptionSelector type = ui::format_type_row(settings.format_type);
    // The values follow the order of the members; the last two braces give an empty label and a
    // fresh type rule.
    FormatDialog dialog{ctx,
                        x,
                        area,
                        ui::choice_row(ui::FORMAT_METHOD_ROW, settings.format_method),
                        type,
                        ui::choice_row(ui::FORMAT_VERIFY_ROW, settings.format_verify),
                        {},
                        {}};
    return run_passes([&] { return dialog.pass(); });
}

}  // namespace ops
