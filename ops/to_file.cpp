#include "ops/to_file.h"

#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "disk/disk_services.h"
#include "disk/formats.h"
#include "disk/track_store.h"
#include "filer/mini_filer.h"
#include "filer/path_text.h"
#include "image/dos_stream.h"
#include "image/image_file.h"
#include "image/image_writer.h"
#include "ops/dialog_parts.h"
#include "ops/io_error.h"
#include "ops/notice.h"
#include "ops/track_progress.h"
#include "platform/dos_file.h"
#include "ui/dialogs.h"
#include "ui/keys.h"
#include "ui/line_editor.h"
#include "ui/operation_dialogs.h"
#include "ui/restart_point.h"
#include "ui/screen.h"
#include "ui/widgets.h"

namespace ops {

namespace {

// Positions in the option rows built by save_to_image(): Yes comes first in the compression row,
// Used second in the Tracks row.
constexpr int COMPRESS = 0;
constexpr int TRACKS_USED = 1;
// Length of the text without its ending NUL; the arrays are one byte longer.
constexpr int FIELD_SIZE = 33;

constexpr uint8_t ATTR_BAR = 0x90;
constexpr uint8_t ATTR_BAR_CELL = 0xC0;

constexpr const char* TEMP_NAME = "ZEBSAVE.$$$";
constexpr const char* STOPPED = "\x92\x86\x92" "f\x82\xB5\x82\xDC\x82\xB5\x82\xBD";  // 中断しました
constexpr const char* OLD_FILE_KEPT = "\x8C\xB3\x82\xCC\x83t\x83@\x83" "C\x83\x8B\x82\xCD\x82\xBB\x82\xCC\x82\xDC\x82\xDC\x82\xC5\x82\xB7";  // 元のファイルはそのままです

constexpr const char* NO_MEMORY = "\x83\x81\x83\x82\x83\x8A\x95s\x91\xAB\x81" "A\x88\xB3\x8Fk\x95s\x94\\";  // メモリ不足、圧縮不能
constexpr const char* CANNOT_CREATE = "\x83t\x83@\x83" "C\x83\x8B\x82\xF0\x8D\xEC\x82\xEA\x82\xDC\x82\xB9\x82\xF1";  // ファイルを作れません
constexpr const char* DISK_FULL = "\x83" "f\x83" "B\x83X\x83N\x82\xAA\x88\xEA\x94t\x82\xC5\x82\xB7";  // ディスクが一杯です
constexpr const char* CANNOT_WRITE = "\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1";  // 書き込めません

// The new file: written beside its target and moved over it once complete,
// removed on every other way out, Abort included.
platform::PendingFile pending_image(platform::Dos& dos, const std::string& target) {
    const std::string_view name = filer::last_component(target);
    return platform::PendingFile(dos, target, target.substr(0, target.size() - name.size()) + TEMP_NAME);
}

struct Writer {
    Context& ctx;
    int a;
    int b;
    int format_kind;
    int drive;
    const disk::TrackMap& map;
    bool compress;
    std::array<char, FIELD_SIZE + 1>& path;
    std::array<char, FIELD_SIZE + 1>& comment;
    bool replacing = false;  // the user agreed to overwrite the file at path

    // STOPPED can still end in a finished file, WRITE_FAILED cannot.
    enum class Transfer { COMPLETE, STOPPED, WRITE_FAILED };

    ui::Ui& ui() { return ctx.ui; }
    ui::Screen& screen() { return ctx.ui.screen; }
    // The dialog's box: (a, b) is (x + 2, y + 5) of its corner.
    Frame frame() const { return {a - 2, b - 5, a + 55, b + 7}; }
    void notice(std::initializer_list<std::string_view> lines) { show_notice(ui(), frame(), a + 2, b + 3, lines); }

    void draw_fields() {
        ui::draw_path_line(screen(), a, b + 1);
        ui::draw_comment_line(screen(), a, b + 2);
        screen().put_text(a + ui::FIELD_TEXT_X, b + 1, ui::ATTR_TEXT, path.data());
        screen().put_text(a + ui::FIELD_TEXT_X, b + 2, ui::ATTR_TEXT, comment.data());
    }

    // The filer's choice becomes the path when it names a file that fits.
    void choose_in_filer() {
        // The filer says itself when a path does not fit the field.
        std::array<char, FIELD_SIZE + 1> chosen{};
        const std::array<std::span<char>, 1> results = {std::span<char>(chosen)};
        filer::FilerContext filer_context{ui(), ctx.sort_memory};
        const config::SettingsRecord& s = ctx.settings;
        const int result = filer::mini_filer(filer_context, a + 10, b + 2, s.filer_path, s.filer_sort, s.filer_mask,
                                             0, results);
        // The preview may have looked at another format.
        disk::apply_format(ctx.disk, format_kind);
        if (result != 0 || filer::names_directory(chosen.data())) return;
        if (std::strlen(chosen.data()) > FIELD_SIZE) {
            ui::beep(ui(), 1);  // never cut a path
            return;
        }
        std::strcpy(path.data(), chosen.data());
    }

    // The path and comment fields; false for Esc in the path field.
    bool edit_names() {
        for (;;) {
            draw_fields();
            const int key = ui::edit_line(ui(), a + 8, b + 1, path.data(), FIELD_SIZE,
                                          static_cast<int>(std::strlen(path.data())));
            if (key == ui::KEY_ESC) {
                screen().set_cursor_shape(ui::CURSOR_HIDDEN);
                return false;
            }
            if (key == ui::KEY_UP || key == ui::KEY_DOWN || path[0] == '\0') {
                choose_in_filer();
                continue;
            }
            const int next = ui::edit_line(ui(), a + 8, b + 2, comment.data(), static_cast<int>(image::IMAGE_COMMENT_SIZE),
                                           static_cast<int>(std::strlen(comment.data())));
            screen().set_cursor_shape(ui::CURSOR_HIDDEN);
            if (next == ui::KEY_UP || next == ui::KEY_DOWN || next == ui::KEY_ESC) continue;
            if (image_on_drive(ctx, path.data(), drive)) {
                notice({path.data(), IMAGE_ON_THE_DRIVE});
                continue;
            }
            replacing = false;
            if (auto probe = image::open_image_for_reading(ctx.ui.machine.dos, path.data())) {
                (void)probe->close();
                if (ui::ask_overwrite(ui(), a + 2, b + 3) != 1) continue;
                replacing = true;
            }
            return true;
        }
    }

    // Nothing of the new file stays; the old one was never touched.
    int fail(platform::PendingFile& file, const char* cause) {
        file.discard();
        notice({path.data(), cause});
        return WRITE_IMAGE_START_OVER;
    }

    int run() {
        platform::Machine& machine = ctx.ui.machine;
        const disk::CurrentFormat& format = ctx.disk.current_format;
        const int count = image::count_marked_tracks(map, format_kind);
        const uint32_t planned = static_cast<uint32_t>(count) * static_cast<uint32_t>(format.bytes_per_track);
        screen().print_at(a, b, ui::ATTR_TEXT, "%3dtrack %4luKB", count, static_cast<unsigned long>(planned / 1000));
        if (!edit_names()) return -1;

        platform::PendingFile file = pending_image(machine.dos, path.data());
        if (!file.create()) return fail(file, CANNOT_CREATE);
        image::DosFileSink sink(machine.dos, file.handle());
        image::ImageWriter writer(sink, machine.memory);
        switch (writer.start(image::make_header(drive, format_kind, compress, map, comment.data()), map)) {
        case image::WriterStatus::OK: break;
        case image::WriterStatus::NO_MEMORY:
            ui::beep(ui(), 3);
            screen().put_text(a + 4, b + 3, ui::ATTR_HOTKEY, NO_MEMORY);
            (void)ui::wait_key(ui());
            return 0;
        case image::WriterStatus::WRITE_FAILED: return fail(file, sink.disk_full() ? DISK_FULL : CANNOT_WRITE);
        }
        const Transfer transferred = transfer(writer, sink);
        // A stopped save replaces nothing: the old file is worth more than
        // the part of the diskette read so far.
        if (transferred == Transfer::STOPPED && replacing) {
            file.discard();
            notice({path.data(), STOPPED, OLD_FILE_KEPT});
            return 0;
        }
        if (transferred == Transfer::WRITE_FAILED || writer.finish() != image::WriterStatus::OK)
            return fail(file, sink.disk_full() ? DISK_FULL : CANNOT_WRITE);
        if (file.commit() != platform::PendingFile::Commit::DONE) return fail(file, CANNOT_WRITE);
        show_result(writer.header());
        return 0;
    }

    // Reads the marked tracks into the file. Esc and an abort stop it early,
    // what was written still a complete file.
    Transfer transfer(image::ImageWriter& writer, const image::DosFileSink& sink) {
        platform::Machine& machine = ctx.ui.machine;
        disk::DiskState& state = ctx.disk;
        const disk::CurrentFormat& format = state.current_format;
        const size_t track_size = static_cast<size_t>(format.bytes_per_track);
        uint8_t* track = state.track_buffer.data();
        TrackProgress progress(screen(), format, a, b + 3, ATTR_BAR, ATTR_BAR_CELL);
        for (int j = 0; j <= format.last_track && j < disk::MAX_TRACKS; ++j) {
            if (ui::check_escape(ui(), a, b + 3) == -1) return Transfer::STOPPED;
            progress.show(j, a + 2, "Write Track %3d", j, "(%3u%%) to FILE");
            if (map[static_cast<size_t>(j)] != 1) continue;
            bool stop = false;
            for (;;) {
                const int status = disk::read_track(machine, drive, j % 2, j / 2, format.sectors_per_track, track,
                                                    state.track_buffer.size());
                if (status == platform::DISK_OK) break;
                const Next next = answer_io_error(ctx, a, b + 2, drive, status, SAVE_POLICY);
                if (next == Next::RETRY) continue;
                stop = next == Next::STOP;
                // The track is stored with what can be read of it, so every
                // later track keeps its place in the data part.
                if (next == Next::SALVAGE)
                    disk::read_track_sector_by_sector(machine, drive, j, format, track, state.track_buffer.size());
                break;
            }
            if (stop) return Transfer::STOPPED;
            if (!writer.put_track(std::span<const uint8_t>(track, track_size)) || sink.disk_full())
                return Transfer::WRITE_FAILED;
        }
        return Transfer::COMPLETE;
    }

    void show_result(const image::ImageHeader& header) {
        const unsigned long raw = header.raw_size / 1000;
        if (!compress) {
            screen().print_at(a, b + 5, ui::ATTR_TEXT, "Saved %luKB", raw);
            return;
        }
        const unsigned long stored = header.stored_size / 1000;
        // Without raw data there is no ratio, and the division below would be by zero.
        if (header.raw_size == 0) {
            screen().print_at(a, b + 5, ui::ATTR_TEXT, "\x88\xB3\x8Fk\x97\xA6 %luKB\x81\xA8%luKB", raw, stored);  // 圧縮率 %luKB→%luKB
            return;
        }
        // Multiplied in 64 bits, since stored_size * 100 passes 32 bits from 42949673 bytes on.
        // 500000 bytes stored of 1474560 give 33.
        const unsigned long percent =
            static_cast<unsigned long>(uint64_t{header.stored_size} * 100 / header.raw_size);
        screen().print_at(a, b + 5, ui::ATTR_TEXT, "\x88\xB3\x8Fk\x97\xA6 %luKB\x81\xA8%luKB (%lu%%)", raw, stored, percent);  // 圧縮率 %luKB→%luKB (%lu%%)
    }
};

struct ToFileDialog : DialogFrame {
    ui::OptionSelector compress;
    ui::OptionSelector tracks;
    disk::TrackMap map{};

    int pass() {
        int result = 0;
        const std::optional<int> source_kind = start_source({&ctx.drive_row, &compress, &tracks}, y + 4, result);
        if (!source_kind) return result;
        const int kind = *source_kind;
        const int drive = ctx.drive_row.selected;
        choose_tracks(ctx, x, y, y + 3, drive, kind, tracks, TRACKS_USED, map);
        const int written = write_image(ctx, x + 2, y + 5, kind, drive, map, compress.selected);
        if (written == WRITE_IMAGE_START_OVER) {
            disk::recover_drive(ctx.ui, ctx.disk, drive);
            return START_OVER;
        }
        return continue_or_leave(drive, y + 11);
    }
};

}  // namespace

int write_image(Context& ctx, int a, int b, int format_kind, int drive, const disk::TrackMap& map,
                int compress_choice) {
    // Fresh buffers for each call, so neither path nor comment carries over to the next diskette.
    // The Writer refers to them and is gone before they are.
    std::array<char, FIELD_SIZE + 1> path{};
    std::array<char, FIELD_SIZE + 1> comment{};
    Writer writer{ctx, a, b, format_kind, drive, map, compress_choice == COMPRESS, path, comment};
    return writer.run();
}

int save_to_image(Context& ctx, int drive) {
    const config::SettingsRecord& settings = ctx.settings;
    ToFileDialog dialog{DialogFrame(ctx, ui::TO_FILE_BOX),
                        ui::choice_row(ui::TO_FILE_COMPRESS_ROW, settings.tofile_compress),
                        ui::choice_row(ui::TO_FILE_TRACKS_ROW, settings.tofile_tracks),
                        {}};
    return dialog.run(drive, settings.tofile_drive, [&] { return dialog.pass(); });
}

}  // namespace ops
