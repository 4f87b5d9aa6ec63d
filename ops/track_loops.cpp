#include "ops/track_loops.h"

#include <cstring>

#include "disk/disk_services.h"
#include "disk/track_store.h"
#include "ops/io_error.h"
#include "ops/track_progress.h"
#include "ui/dialogs.h"
#include "ui/screen.h"
#include "ui/widgets.h"

namespace ops {

namespace {

constexpr uint8_t ATTR_STAGE_FORMAT = 0x0C;
constexpr uint8_t ATTR_STAGE_WRITE = 0x0D;
constexpr uint8_t ATTR_STAGE_VERIFY = 0x0B;

const char* store_error_text(disk::StoreError error) {
    switch (error) {
    case disk::StoreError::XMS_MOVE: return "XMS\x93\x5d\x91\x97\x83\x47\x83\x89\x81\x5b";  // XMS転送エラー
    case disk::StoreError::FILE_CREATE:
    case disk::StoreError::FILE_OPEN:
        return "TEMP.ZEB\x8d\xec\x90\xac\x83\x47\x83\x89\x81\x5b";  // TEMP.ZEB作成エラー
    case disk::StoreError::FILE_WRITE: return "TEMP.ZEB\x8f\x91\x8d\x9e\x83\x47\x83\x89\x81\x5b";  // TEMP.ZEB書込エラー
    case disk::StoreError::FILE_READ: return "TEMP.ZEB\x93\xc7\x8d\x9e\x83\x47\x83\x89\x81\x5b";   // TEMP.ZEB読込エラー
    default: return "\x83\x67\x83\x89\x83\x62\x83\x4e\x96\xa2\x8a\x69\x94\x5b";  // トラック未格納
    }
}

// A track that did not go into or come out of the store: the loop stops
// and the operation starts over, so no slot is used as if it held its track.
int stop_for_store_error(Context& ctx, int x, int y, disk::StoreError error) {
    ui::MessageBox box;
    box.title = "STORE ERROR";
    box.message = store_error_text(error);
    box.count = 1;
    box.item_width = 18;
    box.items[0] = "A \x92\x86\x81\x40\x8e\x7e";  // A 中　止
    ui::beep(ctx.ui, 1);
    (void)ui::message_box(ctx.ui, x, y, box);
    return -1;
}

}  // namespace

int read_tracks_into_store(Context& ctx, int x, int y, int drive, const disk::TrackMap& map) {
    platform::Machine& machine = ctx.ui.machine;
    disk::DiskState& state = ctx.disk;
    const disk::CurrentFormat& format = state.current_format;
    disk::TempFile file(machine.dos);
    if (const disk::StoreError error = disk::open_store_file(state, file, true); error != disk::StoreError::NONE)
        return stop_for_store_error(ctx, x, y + 2, error);

    TrackProgress progress(ctx.ui.screen, format, x, y, ui::ATTR_HIGHLIGHT, 0x90);
    int k = 0;
    for (int t = 0; t <= format.last_track && t < disk::MAX_TRACKS; ++t) {
        if (ui::check_escape(ctx.ui, x, y + 2) == -1) return -1;
        progress.show(t, x, "Read    Track %3d", t + 1);
        if (map[static_cast<size_t>(t)] != 1) continue;
        for (;;) {
            const int status = disk::read_track(machine, drive, t % 2, t / 2, format.sectors_per_track,
                                                state.track_buffer.data(), state.track_buffer.size());
            if (status == platform::DISK_OK) break;
            const Next next = answer_io_error(ctx, x, y + 2, drive, status, READ_POLICY);
            if (next == Next::RETRY) continue;
            if (next == Next::STOP) return -1;
            // The slot takes what can be read of this track.
            if (next == Next::SALVAGE)
                disk::read_track_sector_by_sector(machine, drive, t, format, state.track_buffer.data(),
                                                  state.track_buffer.size());
            break;
        }
        if (const disk::StoreError error = disk::store_track(machine, state, k, file);
            error != disk::StoreError::NONE)
            return stop_for_store_error(ctx, x, y + 2, error);
        ++k;
    }
    return k;
}

int compare_tracks_with_store(Context& ctx, int x, int y, int drive, const disk::TrackMap& map) {
    platform::Machine& machine = ctx.ui.machine;
    disk::DiskState& state = ctx.disk;
    const disk::CurrentFormat& format = state.current_format;
    std::optional<platform::Block> held = machine.memory.far_heap.allocate(COMPARE_BUFFER_SIZE);
    if (!held) return -1;
    platform::Block& held_track = *held;
    disk::TempFile file(machine.dos);
    if (const disk::StoreError error = disk::open_store_file(state, file, false); error != disk::StoreError::NONE)
        return stop_for_store_error(ctx, x, y + 2, error);

    const size_t bytes = static_cast<size_t>(format.bytes_per_track);
    TrackProgress progress(ctx.ui.screen, format, x, y, ui::ATTR_HIGHLIGHT, 0x90);
    int k = 0;
    bool same = true;
    for (int t = 0; t <= format.last_track && t < disk::MAX_TRACKS; ++t) {
        if (ui::check_escape(ctx.ui, x, y + 2) == -1) return -1;
        progress.show(t, x, "Compare Track %3d", t + 1);
        if (map[static_cast<size_t>(t)] != 1) continue;
        bool compare = true;
        for (;;) {
            const int status = disk::read_track(machine, drive, t % 2, t / 2, format.sectors_per_track,
                                                state.track_buffer.data(), state.track_buffer.size());
            if (status == platform::DISK_OK) break;
            const Next next = answer_io_error(ctx, x, y + 2, drive, status, COMPARE_POLICY);
            if (next == Next::RETRY) continue;
            if (next == Next::STOP) return -1;
            // A track passed over uncompared is not the same.
            compare = next != Next::SKIP;
            same = same && compare;
            if (next == Next::SALVAGE)
                disk::read_track_sector_by_sector(machine, drive, t, format, state.track_buffer.data(),
                                                  state.track_buffer.size());
            break;
        }
        // Slots are fetched at their own offsets, so an ignored track needs
        // no fetch to keep the file position in step.
        if (compare) {
            if (const disk::StoreError error =
                    disk::fetch_track(machine, state, k, held_track.data(), held_track.size(), file);
                error != disk::StoreError::NONE)
                return stop_for_store_error(ctx, x, y + 2, error);
            if (bytes > state.track_buffer.size() ||
                std::memcmp(state.track_buffer.data(), held_track.data(), bytes) != 0) {
                if (ui::ask_track_difference(ctx.ui, x, y + 1, t) == 0) return -1;
                same = false;
            }
        }
        ++k;
    }
    return same ? 0 : COMPARE_NOT_SAME;
}

int write_tracks_from_store(Context& ctx, int x, int y, int drive, int format, int verify,
                            const disk::TrackMap& map) {
    platform::Machine& machine = ctx.ui.machine;
    disk::DiskState& state = ctx.disk;
    ui::Screen& screen = ctx.ui.screen;
    const disk::CurrentFormat& current = state.current_format;
    disk::TempFile file(machine.dos);
    if (const disk::StoreError error = disk::open_store_file(state, file, false); error != disk::StoreError::NONE)
        return stop_for_store_error(ctx, x, y + 2, error);

    uint8_t* track = state.track_buffer.data();
    const size_t track_size = state.track_buffer.size();
    const int spt = current.sectors_per_track;
    TrackProgress progress(screen, current, x, y, 0x90, ui::ATTR_HOTKEY_HIGHLIGHT);
    int k = 0;
    for (int t = 0; t <= current.last_track && t < disk::MAX_TRACKS; ++t) {
        if (ui::check_escape(ctx.ui, x, y + 2) == -1) return -1;
        progress.show(t, x + 7, " Track %3d", t + 1);
        const int head = t % 2;
        const int cylinder = t / 2;
        const bool used = map[static_cast<size_t>(t)] == 1;
        if (used) {
            if (const disk::StoreError error = disk::fetch_track(machine, state, k, track, track_size, file);
                error != disk::StoreError::NONE)
                return stop_for_store_error(ctx, x, y + 2, error);
            ++k;
        }
        bool formatted_after_failure = false;
        enum class Step { FORMAT, WRITE, VERIFY, NEXT };
        Step step = format == 1 ? Step::FORMAT : Step::WRITE;
        // A failed write or verify formats the track once more; a second
        // failure asks. True when the user aborts.
        auto failed = [&](int status, Step retry) {
            if (!formatted_after_failure) {
                formatted_after_failure = true;
                step = Step::FORMAT;
                return false;
            }
            const Next next = answer_io_error(ctx, x, y + 2, drive, status, WRITE_POLICY);
            if (next == Next::RETRY) step = retry;
            else if (next == Next::SKIP) step = Step::NEXT;
            return next == Next::STOP;
        };
        while (step != Step::NEXT) {
            switch (step) {
            case Step::FORMAT: {
                screen.put_text(x, y, ATTR_STAGE_FORMAT, "Format ");
                const int status = disk::format_track(machine, drive, t, spt);
                if (status != platform::DISK_OK) {
                    const Next next = answer_io_error(ctx, x, y + 2, drive, status, WRITE_POLICY);
                    if (next == Next::STOP) return -1;
                    if (next == Next::RETRY) {
                        step = format == 1 ? Step::FORMAT : Step::WRITE;
                        continue;
                    }
                    if (next == Next::SKIP) {
                        step = Step::NEXT;
                        continue;
                    }
                }
                if (t == 0 && disk::disk_call(machine, platform::DISK_READ, drive, 0, 0, 1, 1, state.sector_buffer,
                                              state.sector_buffer ? disk::SECTOR_BUFFER_SIZE : 0) !=
                                  platform::DISK_OK) {
                    // Track 0 formatted but unreadable: not a diskette this
                    // drive can write in this format.
                    if (ui::ask_wrong_disk(ctx.ui, x, y + 2) != 0) return -1;
                    step = Step::FORMAT;
                    continue;
                }
                step = Step::WRITE;
                break;
            }
            case Step::WRITE: {
                step = Step::VERIFY;
                if (!used) break;
                screen.put_text(x, y, ATTR_STAGE_WRITE, "Write  ");
                const int status = disk::write_track(machine, drive, head, cylinder, spt, track, track_size);
                if (status != platform::DISK_OK && failed(status, Step::FORMAT)) return -1;
                break;
            }
            case Step::VERIFY: {
                step = Step::NEXT;
                if (verify != 0) break;
                screen.put_text(x, y, ATTR_STAGE_VERIFY, "Verify ");
                const int status = disk::verify_track(machine, drive, head, cylinder, spt, track, track_size);
                if (status != platform::DISK_OK && failed(status, Step::WRITE)) return -1;
                break;
            }
            case Step::NEXT: break;
            }
        }
    }
    return 0;
}

}  // namespace ops
