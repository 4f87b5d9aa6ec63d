// The guards of the operations on the way out: a DOS call made there that
// fails with a critical error answered Abort is dropped, and what the guard
// holds in memory is given back all the same.
#include <gtest/gtest.h>

#include "disk/track_store.h"
#include "platform/dos_file.h"
#include "tests/ops/ops_rig.h"
#include "ui/restart_point.h"

namespace {

// Drive A: is empty: any DOS call there raises the critical error, and the
// handler answers Abort.
struct AbortingRig : rig::OpsRig {
    AbortingRig() {
        tm.vectors.critical_error = [](uint8_t, uint16_t, uint16_t, uint16_t) -> int { throw ui::CriticalAbort{}; };
    }
};

TEST(WayOut, ACriticalErrorInTheStoreGuardIsDropped) {
    AbortingRig r;
    r.tm.set_xms(true, 2000);
    disk::TrackMap map{};
    map.fill(1);
    disk::apply_format(r.ctx.disk, disk::FORMAT_1440K);
    ASSERT_EQ(disk::plan_store(r.machine, r.ctx.disk, map), 160);
    r.ctx.disk.temp_path = "A:\\TEMP.ZEB";
    r.ctx.disk.store.temp_file_created = true;
    ASSERT_GT(r.tm.xms.block_count(), 0u);
    EXPECT_THROW((void)r.machine.dos.remove("A:\\TEMP.ZEB"), ui::CriticalAbort);
    { disk::StoreGuard guard(r.machine, r.ctx.disk); }
    EXPECT_EQ(r.tm.xms.block_count(), 0u);
}

// The new file's drive stops answering while it is written: neither its
// close nor its removal on the way out escapes, and the target never came.
TEST(WayOut, ACriticalErrorInThePendingFileIsDropped) {
    AbortingRig r;
    r.insert(0, rig::from_raw(rig::fat_image_with_files(1440)));
    {
        platform::PendingFile file(r.machine.dos, "A:\\OUT.IMG", "A:\\OUT.$$$");
        ASSERT_TRUE(file.create());
        r.a.faults().not_ready = true;
        const uint8_t byte = 0;
        EXPECT_THROW((void)r.machine.dos.write(file.handle(), &byte, 1), ui::CriticalAbort);
    }
    r.a.faults().not_ready = false;
    EXPECT_FALSE(r.machine.dos.open("A:\\OUT.IMG", platform::OpenMode::READ).ok());
}

}  // namespace
