#pragma once
// The track store: up to 160 tracks in XMS, in far blocks of their own and
// in the temporary file, planned before the first track is read.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "disk/disk_state.h"
#include "disk/temp_file.h"
#include "disk/track_map.h"
#include "platform/dos_file.h"
#include "platform/machine.h"
#include "ui/ui.h"

namespace disk {

inline constexpr size_t MEMORY_RESERVE = 65536;  // far memory the plan leaves free

// Why a track did not go into or come out of its slot.
enum class StoreError {
    NONE,
    XMS_MOVE,
    FILE_CREATE,
    FILE_OPEN,
    FILE_WRITE,
    FILE_READ,
    NOT_STORED,  // the slot never received its track
};

// Empties every slot, then gives each used track (0..last_track) a slot:
// XMS first, then far blocks, then the file. Returns the used-track count.
int plan_store(platform::Machine& machine, DiskState& disk, const TrackMap& map);

// Opens the temporary file for the loops when the plan uses it: the read
// loop creates it afresh (for_writing), the others read it.
[[nodiscard]] StoreError open_store_file(DiskState& disk, TempFile& file, bool for_writing);

// TrackBuffer -> slot k.
[[nodiscard]] StoreError store_track(platform::Machine& machine, DiskState& disk, int k, TempFile& file);
// Slot k -> buffer (at least bytes_per_track bytes).
[[nodiscard]] StoreError fetch_track(platform::Machine& machine, DiskState& disk, int k, uint8_t* buffer,
                                     size_t buffer_size, TempFile& file);

// Frees the far blocks and the XMS block; the file stays.
void release_store(platform::Machine& machine, DiskState& disk);
// release_store, then deletes the temporary file if this operation made it.
void discard_store(platform::Machine& machine, DiskState& disk);
// End of an operation dialog: screen area back, its buffer freed, store
// discarded.
void close_operation_area(ui::Ui& ui, DiskState& disk, int x1, int y1, int x2, int y2,
                          std::optional<platform::Block>& buffer);

// Discards the store when an operation is left by any way, Abort included;
// a DOS failure in removing the file is dropped (platform/dos_file.h).
class StoreGuard {
public:
    StoreGuard(platform::Machine& machine, DiskState& disk) : machine_(machine), disk_(disk) {}
    ~StoreGuard() {
        platform::on_the_way_out([this] { discard_store(machine_, disk_); });
    }
    StoreGuard(const StoreGuard&) = delete;
    StoreGuard& operator=(const StoreGuard&) = delete;

private:
    platform::Machine& machine_;
    DiskState& disk_;
};

}  // namespace disk
