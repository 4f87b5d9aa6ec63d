/*
 * Keeps the tracks of an operation in XMS first, then in far memory, and the rest in a temporary
 * file. plan_store gives each mapped track a slot in ascending order; open_store_file then opens
 * the file if the plan needs one, and store_track and fetch_track move one track by slot index,
 * not by track number. The track size comes from the current format, which must stay the same from
 * the plan to the last fetch. discard_store ends the operation by freeing the memory and deleting
 * the file.
 */
#include "disk/track_store.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "ui/screen.h"

namespace disk {

namespace {

void empty_slots(TrackStore& store) {
    for (TrackSlot& slot : store.slots) {
        slot.kind = 'N';
        slot.track = 255;
        slot.offset = 0;
        slot.memory = platform::Block();
        slot.stored = false;
    }
}

std::optional<uint16_t> allocate_xms(platform::Machine& machine, unsigned kb) {
    if (kb == 0) return std::nullopt;
    return machine.xms.allocate(kb);
}

}  // namespace

int plan_store(platform::Machine& machine, DiskState& disk, const TrackMap& map) {
    TrackStore& store = disk.store;
    // Frees the previous plan's memory and XMS handle while the store still knows them.
    // temp_file_created is left alone, so discard_store can still delete a file made earlier in
    // the operation.
    release_store(machine, disk);
    empty_slots(store);
    store.temp_file_used = false;

    const CurrentFormat& format = disk.current_format;
    const uint32_t bytes = static_cast<uint32_t>(format.bytes_per_track);
    const int last = std::min(format.last_track, MAX_TRACKS - 1);
    int n = 0;
    for (int t = 0; t <= last; ++t) n += map[static_cast<size_t>(t)] == 1;
    if (n == 0 || bytes == 0) return n;

    // Rounded past the exact size: 160 tracks of 9216 bytes are 1440 KB, so 1441 KB are asked for.
    const uint32_t need_kb = static_cast<uint32_t>(n) * bytes / 1024 + 1;
    // Plan with the largest block: the total free may be split in pieces
    // that no single allocation can have.
    const bool xms = machine.xms.present();
    const uint32_t free_kb = xms ? machine.xms.largest_free_kb() : 0;

    uint32_t x = 0;  // tracks in XMS
    if (xms && free_kb >= need_kb) {
        if (auto handle = allocate_xms(machine, need_kb)) {
            store.xms_handle = *handle;
            x = static_cast<uint32_t>(n);
        }
    }
    // Also reached when the allocation for all tracks failed. With 1000 KB free, 1024000 / 9216
    // gives 111 tracks, which take 999 KB.
    if (x == 0 && xms) {
        const uint32_t fit = std::min<uint32_t>(free_kb * 1024 / bytes, static_cast<uint32_t>(n));
        if (fit > 0) {
            if (auto handle = allocate_xms(machine, (fit * bytes + 1023) / 1024)) {
                store.xms_handle = *handle;
                x = fit;
            }
        }
    }
    const size_t far_free = machine.memory.far_heap.free_bytes();
    // c is only an upper limit, since an allocation in the loop can still fail.
    uint32_t c = far_free > MEMORY_RESERVE ? static_cast<uint32_t>((far_free - MEMORY_RESERVE) / bytes) : 0;

    uint32_t k = 0;
    uint32_t file_slots = 0;
    for (int t = 0; t <= last; ++t) {
        if (map[static_cast<size_t>(t)] != 1) continue;
        TrackSlot& slot = store.slots[k];
        slot.track = static_cast<uint8_t>(t);
        if (k < x) {
            slot.kind = 'X';
            slot.offset = k * bytes;
        } else if (k < x + c) {
            if (auto block = machine.memory.far_heap.allocate(bytes)) {
                slot.kind = 'C';
                slot.memory = std::move(*block);
            } else {
                // Now k < x + c is false for this and all later tracks. The slot is still 'N', so
                // the test below gives it to the file in the same pass.
                c = k - x;  // the heap ran short: the file takes the rest
            }
        }
        if (slot.kind == 'N') {
            slot.kind = 'F';
            // Offsets count file slots alone, so the file has no gaps for tracks held in memory.
            slot.offset = file_slots++ * bytes;
            store.temp_file_used = true;
        }
        ++k;
    }
    return n;
}

StoreError open_store_file(DiskState& disk, TempFile& file, bool for_writing) {
    if (!disk.store.temp_file_used) return StoreError::NONE;
    if (for_writing) {
        bool created = false;
        const bool ok = file.create_for_writing(disk.temp_path, created);
        // Recorded even when the reopen failed, so that discard_store deletes the file.
        if (created) disk.store.temp_file_created = true;
        if (!ok) return created ? StoreError::FILE_OPEN : StoreError::FILE_CREATE;
        return StoreError::NONE;
    }
    return file.open_for_reading(disk.temp_path) ? StoreError::NONE : StoreError::FILE_OPEN;
}

StoreError store_track(platform::Machine& machine, DiskState& disk, int k, TempFile& file) {
    if (k < 0 || k >= MAX_TRACKS) return StoreError::NONE;
    TrackSlot& slot = disk.store.slots[static_cast<size_t>(k)];
    const size_t bytes = static_cast<size_t>(disk.current_format.bytes_per_track);
    const uint8_t* source = disk.track_buffer.data();
    if (disk.track_buffer.size() < bytes) return StoreError::NOT_STORED;
    bool ok = true;
    StoreError failure = StoreError::NONE;
    switch (slot.kind) {
    case 'C':
        ok = slot.memory.size() >= bytes;
        if (ok) std::memcpy(slot.memory.data(), source, bytes);
        failure = StoreError::NOT_STORED;
        break;
    case 'X':
        ok = machine.xms.move_in(disk.store.xms_handle, slot.offset, source, static_cast<uint32_t>(bytes));
        failure = StoreError::XMS_MOVE;
        break;
    case 'F':
        ok = file.write_at(slot.offset, source, bytes);
        failure = StoreError::FILE_WRITE;
        break;
    default:
        // An 'N' slot takes nothing and gives no error; its stored mark stays false, so a later
        // fetch reports NOT_STORED.
        return StoreError::NONE;
    }
    // A failed overwrite clears the mark, so fetch_track refuses a slot whose contents may be
    // partly replaced.
    slot.stored = ok;
    return ok ? StoreError::NONE : failure;
}

StoreError fetch_track(platform::Machine& machine, DiskState& disk, int k, uint8_t* buffer, size_t buffer_size,
                       TempFile& file) {
    if (k < 0 || k >= MAX_TRACKS) return StoreError::NOT_STORED;
    TrackSlot& slot = disk.store.slots[static_cast<size_t>(k)];
    const size_t bytes = static_cast<size_t>(disk.current_format.bytes_per_track);
    // A slot can be planned but never filled; its memory or file area then holds no track, so the
    // mark is tested before the kind.
    if (!slot.stored || buffer_size < bytes) return StoreError::NOT_STORED;
    switch (slot.kind) {
    case 'C':
        if (slot.memory.size() < bytes) return StoreError::NOT_STORED;
        std::memcpy(buffer, slot.memory.data(), bytes);
        return StoreError::NONE;
    case 'X':
        return machine.xms.move_out(disk.store.xms_handle, slot.offset, buffer, static_cast<uint32_t>(bytes))
                   ? StoreError::NONE
                   : StoreError::XMS_MOVE;
    case 'F':
        return file.read_at(slot.offset, buffer, bytes) ? StoreError::NONE : StoreError::FILE_READ;
    default:
        return StoreError::NOT_STORED;
    }
}

void release_store(platform::Machine& machine, DiskState& disk) {
    TrackStore& store = disk.store;
    for (TrackSlot& slot : store.slots) {
        slot.memory = platform::Block();
        slot.stored = false;  // nothing held any more may be fetched
    }
    if (store.xms_handle != 0) {
        (void)machine.xms.release(store.xms_handle);
        // Zero stands for no handle, so a second call does not release the same block twice.
        store.xms_handle = 0;
    }
}

void discard_store(platform::Machine& machine, DiskState& disk) {
    release_store(machine, disk);
    TrackStore& store = disk.store;
    // temp_file_created covers a file made under an earlier plan when the last plan has no file
    // slots.
    if (store.temp_file_used || store.temp_file_created) {
        (void)machine.dos.remove(disk.temp_path);  // a missing file is no error
        store.temp_file_created = false;
    }
    store.temp_file_used = false;
}

void close_operation_area(ui::Ui& ui, DiskState& disk, int x1, int y1, int x2, int y2,
                          std::optional<platform::Block>& buffer) {
    // Without a saved area the screen is left as it is, but the store is discarded all the same.
    if (buffer) ui.screen.restore_rect(x1, y1, x2, y2, std::span<const uint8_t>(buffer->data(), buffer->size()));
    buffer.reset();
    discard_store(ui.machine, disk);
}

}  // namespace disk
