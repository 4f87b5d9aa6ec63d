// zebimg check against fsck.fat -n: each kind of damage made by hand on a
// mkfs.fat/mtools image is found by both; clean images by neither.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "tests/zebimg/zebimg_rig.h"

namespace {

using namespace zebimg_rig;

// The 1.44MB layout mkfs.fat makes: FATs at sectors 1 and 10, the root at
// 19, one sector a cluster.
constexpr size_t SECTOR = 512;
constexpr size_t FAT1 = 1 * SECTOR;
constexpr size_t FAT2 = 10 * SECTOR;
constexpr size_t ROOT = 19 * SECTOR;

// The sizes fix the cluster counts at 512 bytes a cluster: 3000 bytes need 6 and 2000 need 4. The
// damage cases rely on this, taking A.TXT's chain as six consecutive clusters, so start + 5 is its
// last. Changing a size or the order of the files means reworking those cases.
const fat_image::Spec& damaged_spec() {
    static const fat_image::Spec spec{1440, "", "", {{"A.TXT", content(3000, 1)},  // 6 clusters
                                                       {"B.TXT", content(2000, 2)},  // 4 clusters
                                                       {"SUB", "", true},
                                                       {"SUB/C.BIN", content(700, 3)}}};
    return spec;
}

// A raw 1.44MB image with just enough FAT12 knowledge to damage it at a chosen place. Offsets come
// from the constants above, so it fits no other disk size.
struct Image {
    std::vector<uint8_t> bytes;

    // Scans the 224 root entries of 32 bytes. name83 must be the 11 bytes as stored, padded with
    // spaces and without a dot. A missing name fails the test but still returns a valid offset, so
    // callers can go on indexing.
    size_t entry(const char* name83) const {
        for (size_t at = ROOT; at < ROOT + 224 * 32; at += 32)
            if (std::memcmp(&bytes[at], name83, 11) == 0) return at;
        ADD_FAILURE() << name83 << " not in the root";
        return ROOT;
    }
    // The first cluster is a little-endian word at byte 26 of the entry.
    unsigned start(const char* name83) const { return bytes[entry(name83) + 26] | bytes[entry(name83) + 27] << 8; }
    // FAT12 packs two 12-bit entries into three bytes, so an entry starts at cluster * 3 / 2.
    // Writing ABCh to cluster 4 puts BCh in byte 6 and Ah in the low half of byte 7; to cluster 5,
    // Ch in the high half of byte 7 and ABh in byte 8. The half byte belonging to the neighbour is
    // kept. value must fit 12 bits.
    void set_fat(size_t fat, unsigned cluster, unsigned value) {
        uint8_t* at = &bytes[fat + cluster + cluster / 2];
        if (cluster & 1) {
            at[0] = static_cast<uint8_t>((at[0] & 0x0F) | (value << 4));
            at[1] = static_cast<uint8_t>(value >> 4);
        } else {
            at[0] = static_cast<uint8_t>(value);
            at[1] = static_cast<uint8_t>((at[1] & 0xF0) | ((value >> 8) & 0x0F));
        }
    }
    // Both copies, so that only the damage meant shows.
    void set_both(unsigned cluster, unsigned value) {
        set_fat(FAT1, cluster, value);
        set_fat(FAT2, cluster, value);
    }
};

struct Verdicts {
    // What running fsck.fat returned: 0 for a clean image, anything else for a fault or a failed
    // run.
    int fsck = 0;
    Result check;
};

// Gives both checkers the same file; fsck.fat's -n keeps it from repairing the image before check
// reads it. disk.img stays in dir, and the clean-image test converts it afterwards.
Verdicts judge(const std::vector<uint8_t>& bytes, const fs::path& dir) {
    const fs::path file = dir / "disk.img";
    write_bytes(file, bytes);
    return {fat_image::run("fsck.fat -n " + fat_image::quoted(file)), run_tool({"check", file.string()})};
}

TEST(Check, EachDamageIsFoundAsFsckFindsIt) {
    const std::vector<uint8_t> clean = fat_image::build(damaged_spec());
    ASSERT_FALSE(clean.empty());
    struct Case {
        const char* name;
        std::function<void(Image&)> damage;
        const char* line;  // what check prints
    };
    // F00h is 3840, beyond the last of the disk's 2847 data clusters but below the reserved and
    // end-of-chain values. The size case sets the second byte of the size field: 3000 is 0BB8h and
    // becomes 40B8h, 16568, which takes 33 clusters. Cluster 2000 is far beyond what these small
    // files use, so marking it as a chain end makes it lost.
    const std::vector<Case> cases = {
        {"a loop", [](Image& i) { i.set_both(i.start("A       TXT") + 5, i.start("A       TXT")); },
         "/A.TXT: the chain loops"},
        {"a cross", [](Image& i) { i.set_both(i.start("A       TXT") + 5, i.start("B       TXT")); },
         "/B.TXT: crosses the chain of /A.TXT at cluster"},
        {"past the end", [](Image& i) { i.set_both(i.start("A       TXT") + 2, 0xF00); },
         "/A.TXT: the chain runs past the end"},
        {"into a free cluster", [](Image& i) { i.set_both(i.start("A       TXT") + 2, 0); },
         "/A.TXT: cluster"},
        {"a size too big", [](Image& i) { i.bytes[i.entry("A       TXT") + 29] = 0x40; },
         "/A.TXT: size 16568 takes 33 clusters, its chain holds 6"},
        {"the second FAT differs", [](Image& i) { i.set_fat(FAT2, 2000, 0xFFF); },
         "/: FAT copy 2 differs from the first"},
        {"a lost cluster", [](Image& i) { i.set_both(2000, 0xFFF); },
         "/: 1 lost cluster (in use, reached by no entry): 2000"},
        {"a bad name byte", [](Image& i) { i.bytes[i.entry("B       TXT") + 1] = '?'; },
         "/B?.TXT: bad byte 3Fh at position 2 of the name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fat_image::ScratchDirectory dir;
        // Works on a copy, so the damage does not pile up from case to case.
        Image image{clean};
        c.damage(image);
        const Verdicts v = judge(image.bytes, dir.path());
        EXPECT_NE(v.fsck, 0) << "fsck.fat found no fault";
        // 1 means faults were found, as distinct from the 2 given for input that cannot be checked
        // at all.
        EXPECT_EQ(v.check.code, 1) << v.check.out << v.check.err;
        EXPECT_NE(v.check.out.find(c.line), std::string::npos) << v.check.out;
    }
}

TEST(Check, CleanImagesOfSeveralSizesHaveNoFaults) {
    // Chosen for what a checker might wrongly report: long names, which add extra directory
    // entries, nested directories, an empty file that owns no cluster, and a file of a single
    // byte.
    const std::vector<fat_image::Entry> entries = {
        {"A long file name.txt", content(5000, 1)},
        {"SUB", "", true},
        {"SUB/Deeper directory", "", true},
        {"SUB/Deeper directory/inner file.bin", content(12000, 2)},
        {"SUB/EMPTY.TXT", ""},
        {"B.TXT", content(1, 3)},
    };
    for (const int kb : {720, 1200, 1440}) {
        SCOPED_TRACE(kb);
        fat_image::ScratchDirectory dir;
        const std::vector<uint8_t> image = fat_image::build({kb, "", "CLEAN", entries});
        ASSERT_FALSE(image.empty());
        const Verdicts v = judge(image, dir.path());
        EXPECT_EQ(v.fsck, 0);
        EXPECT_EQ(v.check.code, 0) << v.check.out << v.check.err;
        EXPECT_EQ(v.check.out, "");
        // The same file system in another container.
        ASSERT_EQ(run_tool({"convert", (dir.path() / "disk.img").string(), (dir.path() / "disk.d88").string()}).code, 0);
        EXPECT_EQ(run_tool({"check", (dir.path() / "disk.d88").string()}).code, 0);
    }
    // And the diskettes zebimg create makes, JPN2HD among them.
    for (const char* type : {"1.44", "jpn2hd"}) {
        fat_image::ScratchDirectory dir;
        const fs::path out = dir.path() / "new.imd";
        ASSERT_EQ(run_tool({"create", "--type", type, out.string()}).code, 0);
        EXPECT_EQ(run_tool({"check", out.string()}).code, 0) << type;
    }
}

TEST(Check, WhatHoldsNoFileSystemIsBadInput) {
    fat_image::ScratchDirectory dir;
    const fs::path plain = dir.path() / "plain.img";
    // A readable diskette image without a file system, so the failure comes from its contents and
    // not from the container.
    write_bytes(plain, raw_bytes(rig::plain_diskette(80, 18, 2, 0)));
    const Result run = run_tool({"check", plain.string()});
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("plain.img: "), std::string::npos) << run.err;
    EXPECT_NE(run_tool({"check"}).err.find("IMAGE is needed"), std::string::npos);
    EXPECT_NE(run_tool({"check", "a", "b"}).err.find("too many arguments"), std::string::npos);
}

}  // namespace
