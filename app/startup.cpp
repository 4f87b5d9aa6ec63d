#include "app/startup.h"

#include "disk/disk_services.h"
#include "disk/formats.h"
#include "disk/temp_file.h"
#include "disk/track_map.h"

namespace app {

namespace {

// Modelled physical address of the first sector area in the program's data;
// the second lies far enough after it that at most one of them can cross a
// 64 KiB boundary.
constexpr uint32_t SECTOR_AREA_1_ADDRESS = 0x1F800;

}  // namespace

void read_drive_types(ops::Context& ctx) { disk::read_drive_types(ctx.ui.machine, ctx.disk); }

void setup_drive_row(ops::Context& ctx) { disk::setup_drive_row(ctx.drive_row, ctx.disk); }

void choose_sector_buffer(ops::Context& ctx) {
    bool first_crosses = disk::crosses_dma_boundary(SECTOR_AREA_1_ADDRESS, disk::SECTOR_BUFFER_SIZE);
    ctx.disk.sector_buffer = first_crosses ? ctx.disk.sector_area_2.data() : ctx.disk.sector_area_1.data();
}

bool allocate_track_buffer(ops::Context& ctx) {
    return disk::allocate_track_buffer(ctx.ui.machine.memory.far_heap, ctx.disk);
}

std::string temp_path_for(ops::Context& ctx) { return disk::make_temp_path(ctx.ui.machine.dos); }

void reset_drives(ops::Context& ctx) {
    disk::reset_drive(ctx.ui.machine, 0);
    disk::reset_drive(ctx.ui.machine, 1);
}

}  // namespace app
