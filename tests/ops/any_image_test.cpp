// File to disk from the drives' diskette images (raw, D88, IMD): each is
// written as a file of all tracks of its format, and the diskette read back
// is the source.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "disk/formats.h"
#include "ops/to_disk.h"
#include "platform/floppy/d88_image.h"
#include "platform/floppy/imd_image.h"
#include "platform/floppy/raw_image.h"
#include "tests/fixtures/fat_image.h"
#include "tests/ops/ops_rig.h"

namespace {

namespace keys = platform::testing::keys;
using Bytes = std::vector<uint8_t>;
using platform::floppy::Density;
using platform::floppy::Diskette;

// Screen texts the key scripts wait for, so they must follow the program's wording. SAVED_FROM is
// the exception: it is checked only for being absent.
constexpr const char* TO_DISK = "FILE TO FLOPPY DISK";
constexpr const char* READY = "準備はＯＫ？";
constexpr const char* ANOTHER = "他のディスクに書込？";
constexpr const char* SAVED_FROM = "ファイル化時には";

const char* const JPN2HD_OPTIONS = "-F 12 -S 1024 -s 1 -f 2 -r 192 -g 2/8 -M 0xFE";

Bytes dos_image(int kb, const std::string& options = {}) {
    std::string data(30000, '\0');
    // i * 13 alone repeats every 256 bytes and would make all sectors alike. The i / 511 term
    // makes the 512-byte block k of the file start with the value k, so blocks that change places
    // are noticed.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 + i / 511);
    return fat_image::build({kb, options, "ANY", {{"NOTE.TXT", "a note\r\n"}, {"DATA.BIN", data}}});
}

// The track's bytes in sector-number order.
Bytes by_number(const platform::floppy::Track& track) {
    Bytes out;
    // Looks up each number in turn, so the order of the sectors on the track does not matter: 1,
    // 10, 2 comes out as 1, 2, 10. A sector numbered above the track's sector count is left out.
    for (int r = 1; r <= static_cast<int>(track.sectors.size()); ++r)
        for (const auto& s : track.sectors)
            if (s.r == r) out.insert(out.end(), s.data.begin(), s.data.end());
    return out;
}

// Inside this struct "keys." is the rig's key script and "keys::" the namespace of key codes; a
// name before :: is never looked up as an object.
struct AnyImageRig : rig::OpsRig {
    std::filesystem::path host(const std::string& name) const { return tm.drive_c() / name; }
    void put(const std::string& name, const Bytes& bytes) {
        fat_image::write_file(host(name), std::string(bytes.begin(), bytes.end()));
    }
    // The file written onto the diskette in A:; at_type looks at the dialog
    // once it shows the file.
    int restore(const std::string& path, std::function<void()> at_type = {}) {
        // The whole script is queued before the call, because restore_from_image runs the dialogs
        // through to the end before it returns. N declines another diskette and so ends the run. A
        // script that is not used up means an expected dialog never came.
        type(TO_DISK, path);
        keys.key_when(TO_DISK, keys::ENTER);
        keys.key_when("Type:", keys::ENTER, std::move(at_type));
        keys.key_when(READY, keys::ENTER);
        keys.key_when(ANOTHER, 'N');
        const int result = ops::restore_from_image(ctx, -1);
        EXPECT_TRUE(keys.empty()) << tm.dump();
        return result;
    }
};

TEST(AnyImage, RawD88AndImdFilesComeBackSectorForSector) {
    const Bytes hd = dos_image(1440);
    const Bytes jpn = dos_image(1232, JPN2HD_OPTIONS);
    const Bytes dd = dos_image(720);
    Diskette named = rig::from_raw(jpn);
    const std::string name = "JAPANESE";
    // The name stored in the D88 is what the dialog must show as the comment.
    std::copy(name.begin(), name.end(), named.extras.d88_name.begin());
    // Sectors laid out 1, 10, 2, 11, ... on every track of a D88.
    Diskette interleaved = rig::from_raw(hd);
    // t counts both sides of a cylinder in turn: track 81 is cylinder 40, head 1.
    for (int t = 0; t < 160; ++t) {
        auto& sectors = interleaved.track_for_change(t / 2, t % 2).sectors;
        std::vector<platform::floppy::Sector> order;
        for (size_t i = 0; i < 9; ++i) {
            order.push_back(sectors[i]);
            order.push_back(sectors[i + 9]);
        }
        sectors = order;
    }
    Diskette dd_diskette = rig::from_raw(dd);
    // The comment has two lines, and the dialog is expected to show only the second, "my 720K",
    // without the IMD signature line.
    const Bytes imd =
        platform::floppy::save_imd(dd_diskette, "IMD 1.18: 01/02/2024 03:04:05\r\nmy 720K\r\n").value.value();
    const Bytes d88 = platform::floppy::save_d88(named).value.value();
    const Bytes d88_hd = platform::floppy::save_d88(interleaved).value.value();

    struct Case {
        const char* file;
        Bytes bytes;
        Density density;
        Bytes raw;  // the source diskette as a raw image
        std::string type_line;
        std::string comment;
    };
    // Thousands of bytes, rounded down: a 1440 image has 1474560 bytes and shows as 1474KB.
    auto kb = [](size_t n) { return std::to_string(n / 1000) + "KB"; };
    const Case cases[] = {
        {"HD.IMG", hd, Density::HD, hd, "Type:1.44MB(RAW)  160track 1474KB/1474KB", ""},
        {"JPN.IMG", jpn, Density::HD, jpn, "Type:JPN2HD(RAW)  154track 1261KB/1261KB", ""},
        {"DD.IMG", dd, Density::DD, dd, "Type:720KB(RAW)  160track 737KB/737KB", ""},
        {"JPN.D88", d88, Density::HD, jpn, "Type:JPN2HD(D88)  154track 1261KB/" + kb(d88.size()), name},
        {"HD.D88", d88_hd, Density::HD, hd, "Type:1.44MB(D88)  160track 1474KB/" + kb(d88_hd.size()), ""},
        {"DD.IMD", imd, Density::DD, dd, "Type:720KB(IMD)  160track 737KB/" + kb(imd.size()), "my 720K"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A new rig for each case, so that no file, diskette or queued key carries over from the
        // one before.
        AnyImageRig r;
        r.put(c.file, c.bytes);
        r.insert(0, Diskette(c.density));
        ASSERT_EQ(r.restore(std::string("C:\\") + c.file, [&] {
            EXPECT_NE(r.tm.row_text(4).find(c.type_line), std::string::npos) << r.tm.dump();
            // The blank after the comment shows that the text ends there; for an empty comment it
            // must follow the bracket directly.
            EXPECT_NE(r.tm.row_text(3).find("Comment[" + c.comment + " "), std::string::npos) << r.tm.dump();
            // No drive of ours saved it.
            EXPECT_EQ(r.tm.dump().find(SAVED_FROM), std::string::npos) << r.tm.dump();
        }), 0);
        const Diskette source = rig::from_raw(c.raw);
        const Diskette& copy = *r.a.diskette();
        // Two tracks per cylinder, so a JPN2HD source of 77 cylinders is compared over 154 tracks.
        const int last = rig::from_raw(c.raw).formatted_cylinders() * 2;
        for (int t = 0; t < last; ++t) ASSERT_EQ(by_number(copy.track(t)), by_number(source.track(t))) << "track " << t;
        // The diskette saved raw is the source file, for all three containers.
        const auto saved = platform::floppy::save_raw(copy);
        ASSERT_TRUE(saved.ok()) << saved.error;
        EXPECT_TRUE(*saved.value == c.raw);
        // mtools reads the copy as a FAT diskette, a check that does not depend on the image code
        // under test.
        EXPECT_EQ(fat_image::mtools_output(*saved.value, "mtype", "::NOTE.TXT"), "a note\r\n");
    }
}

// A track the image does not hold in the format's layout is not written:
// the track count says so, and the target keeps the track its format made.
TEST(AnyImage, ATrackTheImageDoesNotHoldIsLeftAsFormatted) {
    const Bytes hd = dos_image(1440);
    Diskette source = rig::from_raw(hd);
    source.unformat_track(40, 1);  // track 81
    AnyImageRig r;
    r.put("HOLE.D88", platform::floppy::save_d88(source).value.value());
    r.insert(0, Diskette());
    ASSERT_EQ(r.restore("C:\\HOLE.D88", [&] {
        // One track of 18 sectors of 512 bytes is missing: 159 * 9216 is 1465344 bytes, shown as
        // 1465KB.
        EXPECT_NE(r.tm.row_text(4).find("Type:1.44MB(D88)  159track 1465KB/"), std::string::npos) << r.tm.dump();
    }), 0);
    const Diskette& copy = *r.a.diskette();
    for (int t = 0; t < 160; ++t) {
        if (t == 81)
            EXPECT_EQ(by_number(copy.track(t)), Bytes(18 * 512, 0xF6));
        else
            ASSERT_EQ(by_number(copy.track(t)), by_number(source.track(t))) << "track " << t;
    }
}

// Covers plain text, a size that fits no raw format, and a D88 made by save_d88 whose layout, not
// its container, has to be refused. Each must end with the message and an untouched diskette.
TEST(AnyImage, FilesThatAreNoDisketteImageAreUnknown) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"TEXT.TXT", Bytes(5000, 'x')},
        {"ODD.IMG", Bytes(1474561, 0)},  // one byte past a raw size
        {"TEN.D88", platform::floppy::save_d88(rig::plain_diskette(80, 10, 2, 0)).value.value()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnyImageRig r;
        r.put(c.name, c.bytes);
        r.insert(0, Diskette());
        r.type(TO_DISK, std::string("C:\\") + c.name);
        r.keys.key_when(TO_DISK, keys::ENTER);
        r.keys.key_when("Unknown file type", keys::ENTER);
        // Waits until the message has left the screen, so that ESC goes to the path prompt and not
        // to the message.
        r.keys.key_if([&] { return r.tm.dump().find("Unknown") == std::string::npos; }, "the path again", keys::ESC);
        // Leaving the path prompt with ESC gives -1, where a finished restore gives 0.
        EXPECT_EQ(ops::restore_from_image(r.ctx, -1), -1);
        EXPECT_TRUE(r.keys.empty()) << r.tm.dump();
        EXPECT_TRUE(r.a.diskette()->blank()) << "nothing written";
    }
}

}  // namespace
