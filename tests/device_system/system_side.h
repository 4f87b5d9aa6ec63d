#pragma once
// The system's side of a real drive in A: of the test machine, for the
// tests of each backend: floppy access prepared as the program entry does,
// and the last track of the format found read as the track loops read it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "disk/disk_services.h"
#include "disk/track_map.h"
#include "platform/floppy/floppy_disk_bios.h"
#include "platform/testing/test_machine.h"
#include "ui/screen.h"
#include "ui/ui.h"

namespace system_side {

// bios answers for A:.
inline void prepare_floppy_access(platform::testing::TestMachine& tm, platform::floppy::FloppyDiskBios& bios,
                                  ui::Ui& ui, disk::DiskState& state) {
    tm.set_disk_bios(bios);
    tm.vectors.diskette_parameters = platform::floppy::BIOS_PARAMETER_TABLE.data();
    ui.screen.screen_init();
    EXPECT_TRUE(disk::allocate_track_buffer(tm.memory.far_heap, state));
    state.sector_buffer = state.sector_area_1.data();
    state.saved_parameter_vector = tm.vectors.diskette_parameters;
}

// found: what detect_and_apply_format gave; image: the whole medium, in
// tracks of track_bytes.
inline void expect_last_track_read(platform::testing::TestMachine& tm, disk::DiskState& state, int found,
                                   std::span<const uint8_t> image, size_t track_bytes) {
    const disk::CurrentFormat& format = state.current_format;
    disk::install_parameter_table(tm.machine, found);
    const int track = format.last_track;
    const int status = disk::read_track(tm.machine, 0, track % 2, track / 2, format.sectors_per_track,
                                        state.track_buffer.data(), state.track_buffer.size());
    ASSERT_EQ(status, platform::DISK_OK);
    const size_t at = size_t(track) * track_bytes;
    EXPECT_TRUE(std::equal(image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at + track_bytes),
                           state.track_buffer.data()));
}

}  // namespace system_side
