/*
 * Checks the arithmetic for DMA boundaries and packed FAT entries, and that the track buffer is
 * placed where a DMA transfer can fill it.
 */
#include <gtest/gtest.h>

#include <array>

#include "disk/track_map.h"

namespace {

TEST(CrossesDmaBoundary, EndOnBoundaryCountsAsCrossing) {
    struct Case {
        uint32_t address;
        size_t length;
        bool crosses;
    };
    // A transfer may not run across a multiple of 64 KB. 9500 is 251Ch: from 1E000h it ends at
    // 2051Ch and crosses 20000h, from 10004h it ends at 12520h and does not.
    const Case cases[] = {
        {0x1FFF0, 16, true},      // ends exactly at 20000h
        {0x10004, 9500, false},
        {0x1FFEF, 16, false},
        {0x1E000, 9500, true},
        {0x20000, 9500, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(disk::crosses_dma_boundary(c.address, c.length), c.crosses) << std::hex << c.address;
}

TEST(Fat12Entry, StandardPacking) {
    // Two entries share three bytes. Entry 2 is the low 12 bits of 03 40, entry 3 the high 12 bits
    // of 40 00.
    const std::array<uint8_t, 6> fat = {0xF0, 0xFF, 0xFF, 0x03, 0x40, 0x00};
    EXPECT_EQ(disk::fat12_entry(0, fat.data(), fat.size()), 0xFF0);
    EXPECT_EQ(disk::fat12_entry(1, fat.data(), fat.size()), 0xFFF);
    EXPECT_EQ(disk::fat12_entry(2, fat.data(), fat.size()), 0x003);
    EXPECT_EQ(disk::fat12_entry(3, fat.data(), fat.size()), 0x004);
    EXPECT_EQ(disk::fat12_entry(4, fat.data(), fat.size()), 0);  // past the end
}

TEST(AllocateTrackBuffer, SkipsABlockAcrossABoundary) {
    // The heap starts 8 KB below 20000h, so its first block would straddle the boundary.
    platform::Heap heap(400 * 1024, 0x1E000);
    disk::DiskState state;
    ASSERT_TRUE(disk::allocate_track_buffer(heap, state));
    EXPECT_TRUE(state.skipped_track_buffer);
    EXPECT_FALSE(disk::crosses_dma_boundary(state.track_buffer.physical_address(), disk::TRACK_BUFFER_SIZE));
    EXPECT_EQ(state.track_buffer.size(), size_t{disk::TRACK_BUFFER_SIZE});
}

}  // namespace
