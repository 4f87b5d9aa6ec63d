/*
 * A table test that writes a CMOS drive-type byte to a fresh test machine, reads it with
 * read_drive_types and checks the codes and the row that setup_drive_row builds from them.
 */
#include "ui/drive_row.h"

#include <gtest/gtest.h>

#include "platform/testing/test_machine.h"

namespace {

TEST(DriveTypes, CmosCodesRewriteTheDriveRow) {
    struct Case {
        uint8_t cmos;
        int16_t a;
        int16_t b;
        const char* text_a;
        const char* text_b;
    };
    // The high nibble becomes codes[0] and the low nibble codes[1], so 0x24 gives 2 and 4.
    const Case cases[] = {
        {0x40, 4, 0, "A A:(1.44)", "B B:(None)"},
        {0x24, 2, 4, "A A:(1.2)", "B B:(1.44)"},
        {0x35, 3, 5, "A A:(1.44MB) ", "B B:(1.20MB) "},
    };
    for (const Case& c : cases) {
        platform::testing::TestMachine tm;
        tm.cmos.write(platform::CMOS_DRIVE_TYPES, c.cmos);
        ui::DriveTypes drives;
        ui::read_drive_types(tm.machine, drives);
        ui::OptionSelector row;
        ui::setup_drive_row(row, drives);
        EXPECT_EQ(drives.codes[0], c.a);
        EXPECT_EQ(drives.codes[1], c.b);
        EXPECT_STREQ(row.items[0], c.text_a);
        EXPECT_STREQ(row.items[1], c.text_b);
        EXPECT_EQ(row.item_width, 10);
    }
}

}  // namespace
