// Drives over image files: queue, eject and swap, saving rules (new files,
// crash-safe replacement, layouts a raw file cannot hold), and DOS images
// made by mkfs.fat and mtools.
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include <array>

#include "floppy_test_support.h"
#include "tests/fixtures/fat_image.h"
#include "platform/floppy/d88_image.h"
#include "platform/floppy/drive.h"
#include "platform/floppy/floppy_disk_bios.h"
#include "platform/floppy/image_file.h"
#include "platform/floppy/imd_image.h"
#include "platform/floppy/raw_image.h"

using namespace platform;
using namespace platform::floppy;
using floppy_test::pattern_bytes;
using floppy_test::read_bytes;
using floppy_test::ScratchDir;
using floppy_test::write_bytes;

namespace {

// Sets tracks directly on the diskette, past the BIOS and its drive and density rules. With 80, 18
// and 2 it makes 160 tracks of 9216 bytes, the 1474560 bytes of a 1.44 MB image.
void format_all(Diskette& diskette, int cylinders, int sectors, uint8_t n) {
    for (int c = 0; c < cylinders; ++c) {
        for (int h = 0; h < HEADS; ++h) diskette.set_track(c, h, make_track(c, h, sectors, n, 0xF6));
    }
}

// stat() follows symbolic links, so a link gives the inode of its target. A path that cannot be
// examined gives 0.
ino_t inode_of(const std::string& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Counts the direct entries only, with a symbolic link as one entry. A temporary file left behind
// by a save would raise the number.
size_t entries_in(const std::filesystem::path& dir) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

}  // namespace

// With no file to look at, the container follows from the extension in either case of letters. The
// three names go through the same steps, and the finished files are told apart at the end.
TEST(Drive, ANewFileIsMadeOnlyByTheFirstSaveOfAChange) {
    ScratchDir dir;
    for (const char* name : {"new.img", "new.D88", "new.imd"}) {
        SCOPED_TRACE(name);
        std::string path = dir.file(name);
        Drive drive;
        ASSERT_TRUE(drive.insert_file(path).ok());
        ASSERT_TRUE(drive.has_diskette());
        EXPECT_TRUE(drive.diskette()->blank());
        EXPECT_EQ(drive.diskette()->density(), Density::HD);
        EXPECT_NE(drive.describe().find(", new"), std::string::npos);
        // Saving an untouched blank diskette succeeds without creating anything.
        ASSERT_TRUE(drive.save().ok());
        EXPECT_FALSE(std::filesystem::exists(path));  // nothing written yet

        // Every track is formatted because a raw file cannot hold a diskette with gaps; a partly
        // formatted one would fail to save as new.img.
        format_all(*drive.diskette(), 80, 18, 2);
        ASSERT_TRUE(drive.save().ok());
        Loaded<OpenedImage> back = open_image_file(path);
        ASSERT_TRUE(back.ok()) << back.error;
        EXPECT_TRUE(back.value->exists);
        EXPECT_EQ(back.value->diskette.track(79, 1), drive.diskette()->track(79, 1));
    }
    EXPECT_EQ(read_bytes(dir.file("new.img")).size(), 1474560u);
    // Byte 0x1B of a D88 header is the media type, and 0x20 stands for high density.
    EXPECT_EQ(read_bytes(dir.file("new.D88"))[0x1B], 0x20);
    EXPECT_EQ(read_bytes(dir.file("new.imd"))[0], 'I');
}

// A save has to put a complete new file in place of the old one while keeping its mode, its owner
// when run as root, and any symbolic link that leads to it.
TEST(Drive, SavingReplacesTheFileWholeAndKeepsItsMode) {
    ScratchDir dir;
    std::string path = dir.file("disk.img");
    std::vector<uint8_t> original = pattern_bytes(1474560);
    write_bytes(path, original);
    ::chmod(path.c_str(), 0640);
    // Root gives the new file the old one's owner and group.
    const bool root = ::geteuid() == 0;
    if (root) {
        // Only root may give a file away, so the ownership checks are left out for other users.
        // The id just has to differ from root's own.
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
    // Opened before the save and read after it: the open stream keeps the old inode alive, so it
    // shows whether the old content was written over in place.
    std::ifstream old_copy(path, std::ios::binary);
    std::string alias = dir.file("alias.img");
    std::filesystem::create_symlink(path, alias);

    Drive drive;
    // Inserted through the link on purpose. The save must replace the file the link points to and
    // leave the link itself a link.
    ASSERT_TRUE(drive.insert_file(alias).ok());
    drive.diskette()->track_for_change(0, 0).sectors[0].data.assign(512, 0xAB);
    ino_t before = inode_of(path);
    ASSERT_TRUE(drive.save().ok());

    // A new file took the old one's place: the old inode is untouched (a
    // killed save could not have left it half written), no temporary is left.
    EXPECT_NE(inode_of(path), before);
    // The first byte still has its old value, although the file now found under the path starts
    // with 0xAB.
    EXPECT_EQ(old_copy.get(), original[0]);
    EXPECT_TRUE(std::filesystem::is_symlink(alias));
    std::vector<uint8_t> now = read_bytes(path);
    ASSERT_EQ(now.size(), original.size());
    EXPECT_EQ(now[0], 0xAB);
    EXPECT_TRUE(std::equal(now.begin() + 512, now.end(), original.begin() + 512));
    // disk.img and alias.img, and nothing else.
    EXPECT_EQ(entries_in(dir.path()), 2u);
    struct stat info{};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask removes the file type bits, which stat() returns in the same field.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    if (root) {
        EXPECT_EQ(std::pair(info.st_uid, info.st_gid), std::pair(uid_t{65534}, gid_t{65534}));
    }
    EXPECT_FALSE(drive.diskette()->modified());

    // A file with another name is not split from it: its save is refused.
    std::filesystem::create_hard_link(path, dir.file("other-name.img"));
    // Putting a new file in place would leave the second name with the old content. The save is
    // refused instead, so the change stays in memory and the other name still reads 0xAB from the
    // save before.
    drive.diskette()->track_for_change(0, 0).sectors[0].data.assign(512, 0xCD);
    const Outcome refused = drive.save();
    EXPECT_NE(refused.error.find("disk.img has other hard links (other-name.img)"), std::string::npos) << refused.error;
    EXPECT_EQ(read_bytes(dir.file("other-name.img"))[0], 0xAB);
    EXPECT_TRUE(drive.diskette()->modified());
}

// Follows one change that the raw container cannot express: it is reported, blocks save and eject,
// and is finally stored by moving to a D88 file.
TEST(Drive, ALayoutRawCannotHoldIsReportedKeptAndCanBeSavedAsD88) {
    ScratchDir dir;
    std::string path = dir.file("disk.img");
    std::vector<uint8_t> original = pattern_bytes(737280);
    write_bytes(path, original);
    Drive drive;
    ASSERT_TRUE(drive.insert_file(path).ok());
    // A raw image is only sector data in a fixed order and has no way to say that a track is
    // missing.
    drive.diskette()->unformat_track(3, 1);

    EXPECT_NE(drive.describe().find("not storable as raw: cylinder 3 head 1 is unformatted"),
              std::string::npos)
        << drive.describe();
    Outcome saved = drive.save();
    EXPECT_FALSE(saved.ok());
    EXPECT_NE(saved.error.find("disk.img"), std::string::npos) << saved.error;
    EXPECT_EQ(read_bytes(path), original);
    // Eject saves first, and when that fails the diskette stays in the drive with its change.
    EXPECT_FALSE(drive.eject().ok());  // would drop the change
    EXPECT_TRUE(drive.has_diskette());

    std::string other = dir.file("disk.d88");
    // After this the drive works on the new file: both its path and its queue entry change, and
    // the raw file keeps its original bytes.
    ASSERT_TRUE(drive.save_as(other).ok());
    EXPECT_EQ(drive.path(), other);
    EXPECT_EQ(drive.queue().at(0), other);
    EXPECT_EQ(read_bytes(path), original);
    Loaded<OpenedImage> back = open_image_file(other);
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_FALSE(back.value->diskette.track(3, 1).formatted);
    EXPECT_EQ(back.value->diskette.density(), Density::DD);
    EXPECT_EQ(back.value->diskette.track(3, 0), drive.diskette()->track(3, 0));
    // A different file that already exists is never written over, even one this drive used before.
    EXPECT_FALSE(drive.save_as(path).ok());  // exists
}

namespace {

// One 1.44 MB diskette in each container: D88 with a second disk behind
// the first, IMD with its own header line, raw.
struct ContainerFiles {
    std::vector<uint8_t> d88, imd, raw;
};

// All three hold the same sectors. The extra disk in the D88 and the header line in the IMD are
// parts that a save must carry over, which the byte comparison in the next test would notice.
ContainerFiles container_files() {
    ContainerFiles files;
    files.raw = pattern_bytes(1474560);
    Diskette diskette = *load_raw(files.raw, "x").value;
    files.d88 = *save_d88(diskette).value;
    std::vector<uint8_t> second = *save_d88(Diskette(Density::DD)).value;
    files.d88.insert(files.d88.end(), second.begin(), second.end());
    files.imd = *save_imd(diskette, "IMD 1.18: 01/02/2024 10:00:00\r\n").value;
    return files;
}

}  // namespace

// The names contradict the contents in every row, so the container can only have come from the
// bytes.
TEST(Drive, AFileIsLoadedAndSavedInTheContainerItIsInWhateverItsName) {
    ScratchDir dir;
    ContainerFiles files = container_files();
    struct Case {
        const char* name;
        // A reference into `files`, which therefore has to outlive the cases.
        const std::vector<uint8_t>& bytes;
        Container container;
        const char* shown;  // in the status line
    };
    const std::vector<Case> cases = {
        {"d88.img", files.d88, Container::D88, "d88.img, D88"},
        {"d88.imd", files.d88, Container::D88, "d88.imd, D88"},
        {"imd.img", files.imd, Container::IMD, "imd.img, IMD"},
        {"imd.d88", files.imd, Container::IMD, "imd.d88, IMD"},
        {"raw.d88", files.raw, Container::RAW, "raw.d88, raw"},
        {"raw.IMD", files.raw, Container::RAW, "raw.IMD, raw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file(c.name);
        write_bytes(path, c.bytes);
        Drive drive;
        ASSERT_TRUE(drive.insert_file(path).ok());
        EXPECT_EQ(drive.container(), c.container);
        EXPECT_EQ(drive.describe(), c.shown);
        drive.toggle_write_protect();  // a change only where the container records it
        // Only D88 has a place for write protection, so only there does toggling it count as a
        // change to save.
        EXPECT_EQ(drive.diskette()->modified(), c.container == Container::D88);
        // Toggled back, so that the comparison below finds no difference in a protection byte.
        drive.toggle_write_protect();

        // Saved back, the file differs in the changed sector only.
        drive.diskette()->track_for_change(2, 1).sectors[4].data = pattern_bytes(512, 77);
        ASSERT_TRUE(drive.save().ok());
        std::vector<uint8_t> saved = read_bytes(path);
        ASSERT_EQ(saved.size(), c.bytes.size());
        // Searching from both ends gives the first and the last byte that differ. In the raw file
        // the changed sector covers bytes 48128 to 48639, so the span between the two can be 512
        // bytes at most.
        auto first = std::mismatch(saved.begin(), saved.end(), c.bytes.begin()).first;
        auto last = std::mismatch(saved.rbegin(), saved.rend(), c.bytes.rbegin()).first;
        // Without any difference the span would mean nothing, and the change would not have been
        // saved.
        ASSERT_NE(first, saved.end());
        EXPECT_LE((saved.rend() - last) - (first - saved.begin()), 512);
        Loaded<OpenedImage> back = open_image_file(path);
        ASSERT_TRUE(back.ok()) << back.error;
        EXPECT_EQ(back.value->container, c.container);
        EXPECT_EQ(back.value->diskette.track(2, 1), drive.diskette()->track(2, 1));

        // Saved under its own name, or given to the drive from memory, it
        // keeps the file's container too.
        drive.diskette()->track_for_change(3, 0).sectors[0].data = pattern_bytes(512, 78);
        // Allowed although the file exists, because it is the drive's own file.
        ASSERT_TRUE(drive.save_as(path).ok());
        EXPECT_EQ(container_of_bytes(read_bytes(path)), c.container);
        Drive other;
        // The diskette comes from memory and the name still misleads, so the container has to be
        // taken from the file already at the path.
        ASSERT_TRUE(other.insert_diskette(Diskette(), path).ok());
        EXPECT_EQ(other.container(), c.container);
    }
}

TEST(Drive, AFileInNoContainerIsRefusedNamingTheRawSizes) {
    ScratchDir dir;
    ContainerFiles files = container_files();
    // Noise and zeros have no container's form, and the third is a valid raw image with one byte
    // too many. Size alone decides for raw, so 1474561 bytes must be refused.
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
        {"noise.img", pattern_bytes(5000)},
        {"zeros.d88", std::vector<uint8_t>(5000)},
        {"long.imd", [&] { auto b = files.raw; b.push_back(0); return b; }()},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        std::string path = dir.file(name);
        write_bytes(path, bytes);
        Drive drive;
        Outcome inserted = drive.insert_file(path);
        ASSERT_FALSE(inserted.ok());
        // rfind() with position 0 finds a match only at the very start, so the message has to
        // begin with the path and the size.
        EXPECT_EQ(inserted.error.rfind(path + ": " + std::to_string(bytes.size()) + " bytes", 0), 0u)
            << inserted.error;
        EXPECT_NE(inserted.error.find("737280, 1228800, 1474560 or 1261568 bytes"),
                  std::string::npos)
            << inserted.error;
        EXPECT_FALSE(drive.has_diskette());
        // Giving the drive a diskette for this path is refused too, since a later save would
        // destroy a file of unknown content.
        EXPECT_FALSE(drive.insert_diskette(Diskette(), path).ok());  // would overwrite it
        EXPECT_EQ(read_bytes(path), bytes);
    }
}

TEST(Drive, QueueWrapsSwapsSaveAndRaiseTheChangeLine) {
    ScratchDir dir;
    std::string first = dir.file("one.img");
    std::string second = dir.file("two.img");
    write_bytes(first, pattern_bytes(1474560, 1));
    write_bytes(second, pattern_bytes(1474560, 2));
    Drive drive;
    EXPECT_EQ(drive.describe(), "empty");
    drive.set_queue({first, second});
    ASSERT_TRUE(drive.check_queue().ok());
    ASSERT_TRUE(drive.insert_next().ok());
    EXPECT_EQ(drive.path(), first);
    // Cleared here so that the line found raised after the swap comes from the swap.
    drive.clear_change_line();
    drive.diskette()->track_for_change(1, 0).sectors[0].data.assign(512, 0x11);

    ASSERT_TRUE(drive.insert_next().ok());
    EXPECT_EQ(drive.path(), second);
    EXPECT_TRUE(drive.change_line());
    // Cylinder 1, head 0 starts after two tracks of 18 sectors, at byte 18432.
    EXPECT_EQ(read_bytes(first)[18 * 2 * 512], 0x11);  // saved on the swap
    // The third call wraps round to the first file. It is loaded again from disk, so the 0x11 read
    // below has been through the saved file.
    ASSERT_TRUE(drive.insert_next().ok());
    EXPECT_EQ(drive.queue_position(), 0);
    EXPECT_EQ(drive.diskette()->track(1, 0).sectors[0].data[0], 0x11);

    drive.clear_change_line();
    ASSERT_TRUE(drive.eject().ok());
    EXPECT_TRUE(drive.change_line());
    EXPECT_FALSE(drive.has_diskette());

    std::string blank = dir.file("blank.img");
    ASSERT_TRUE(drive.insert_blank(blank, Density::DD).ok());
    EXPECT_EQ(drive.diskette()->density(), Density::DD);
    // A blank diskette's file joins the end of the queue.
    EXPECT_EQ(drive.queue().back(), blank);
    EXPECT_FALSE(drive.insert_blank(first).ok());  // an existing file is never blanked

    write_bytes(dir.file("bad.d88"), std::vector<uint8_t>(10));
    // The good file comes first, so the check has to go on past it to find the bad one.
    drive.set_queue({first, dir.file("bad.d88")});
    Outcome checked = drive.check_queue();
    EXPECT_FALSE(checked.ok());
    EXPECT_NE(checked.error.find("bad.d88: 10 bytes, neither"), std::string::npos) << checked.error;
}

TEST(Drive, WriteProtectionIsRecordedOnlyWhereTheContainerHoldsIt) {
    ScratchDir dir;
    std::string raw = dir.file("disk.img");
    write_bytes(raw, pattern_bytes(1474560));
    Drive drive;
    ASSERT_TRUE(drive.insert_file(raw).ok());
    drive.toggle_write_protect();
    EXPECT_TRUE(drive.diskette()->write_protected());
    EXPECT_FALSE(drive.diskette()->modified());
    EXPECT_NE(drive.describe().find("write-protected"), std::string::npos);

    std::string d88 = dir.file("disk.d88");
    write_bytes(d88, *save_d88(*load_raw(pattern_bytes(1474560), "x").value).value);
    // The swap succeeds with the raw diskette still protected, as that protection was never a
    // change needing to be saved.
    ASSERT_TRUE(drive.insert_file(d88).ok());
    drive.toggle_write_protect();
    ASSERT_TRUE(drive.save().ok());
    // Byte 0x1A of a D88 header is the write-protect flag, and 0x10 means protected.
    EXPECT_EQ(read_bytes(d88)[0x1A], 0x10);
}

namespace {

// Finds the sector holding `text` through the disk BIOS.
bool find_text(FloppyDiskBios& bios, int sectors, const std::string& text, int& cylinder,
               int& head, int& r, std::vector<uint8_t>& buffer) {
    // Reads a whole track at a time and searches the buffer, so text running across two sectors of
    // a track is found but text running across two tracks is not. On success the reference
    // parameters are left at the place found; a failed read ends the search.
    for (cylinder = 0; cylinder < 80; ++cylinder) {
        for (head = 0; head < 2; ++head) {
            DiskRequest request{DISK_READ, 0, static_cast<uint8_t>(head), static_cast<uint8_t>(cylinder),
                                1, static_cast<uint8_t>(sectors), buffer.data(), buffer.size()};
            if (bios.call(request).status != DISK_OK) return false;
            auto at = std::search(buffer.begin(), buffer.end(), text.begin(), text.end());
            if (at != buffer.end()) {
                // Gives the sector in which the text begins, counted from 1: offset 1030 is in the
                // third sector, 1030 / 512 + 1 = 3.
                r = static_cast<int>((at - buffer.begin()) / 512) + 1;
                return true;
            }
        }
    }
    return false;
}

}  // namespace

// Checks the BIOS against outside tools: mkfs.fat lays out the image, the BIOS reads and changes
// it, and mtools and fsck.fat judge the saved result.
TEST(Drive, DosImagesFromMkfsReadAndWriteThroughTheDiskBios) {
    ScratchDir dir;
    struct Case {
        const char* kb;
        int sectors;
    };
    for (const Case& c : {Case{"1440", 18}, Case{"720", 9}}) {
        SCOPED_TRACE(c.kb);
        std::string image = dir.file(std::string("dos") + c.kb + ".img");
        ASSERT_TRUE(fat_image::build_file({std::stoi(c.kb), {}, {}, {{"NOTE.TXT", "hello zeb\n"}}}, image));

        Drive a;
        Drive b(CMOS_TYPE_1200K);
        ASSERT_TRUE(a.insert_file(image).ok());
        a.clear_change_line();
        std::array<uint8_t, PARAMETER_TABLE_SIZE> table = BIOS_PARAMETER_TABLE;
        // Only the last sector number differs between the two formats; the 512-byte size code is
        // that of the start-up table.
        table[4] = static_cast<uint8_t>(c.sectors);
        InterruptVectors vectors;
        vectors.diskette_parameters = table.data();
        FloppyDiskBios bios(a, b, vectors);
        std::vector<uint8_t> buffer(9500);
        DiskRequest boot{DISK_READ, 0, 0, 0, 1, 1, buffer.data(), buffer.size()};
        ASSERT_EQ(bios.call(boot).status, DISK_OK);
        // Offset 24 of a FAT boot sector holds the sectors per track, and 510 begins the 55 AA
        // signature.
        EXPECT_EQ(buffer[24], c.sectors);
        EXPECT_EQ(buffer[510], 0x55);

        int cylinder = 0, head = 0, r = 0;
        ASSERT_TRUE(find_text(bios, c.sectors, "hello zeb", cylinder, head, r, buffer));
        std::vector<uint8_t> sector(512, 0);
        // Exactly as long as the old text, 10 bytes, so the size in the directory entry stays
        // right and mtype prints this text and nothing more.
        std::string changed = "HELLO ZEB\n";
        std::copy(changed.begin(), changed.end(), sector.begin());
        DiskRequest write{DISK_WRITE, 0, static_cast<uint8_t>(head), static_cast<uint8_t>(cylinder),
                          static_cast<uint8_t>(r), 1, sector.data(), sector.size()};
        ASSERT_EQ(bios.call(write).status, DISK_OK);
        // Ejecting saves the file, which has to happen before the tools below look at it.
        ASSERT_TRUE(a.eject().ok());

        EXPECT_EQ(fat_image::mtools_output(read_bytes(image), "mtype", "::NOTE.TXT"), changed);
        // With -n fsck.fat only checks and repairs nothing, so 0 means that the file system was
        // consistent as saved.
        EXPECT_EQ(floppy_test::run("fsck.fat -n " + image), 0);
    }
}

// Runs the built generator twice, then checks the images with the project's own loader as well as
// with fsck.fat and mtools.
TEST(Drive, TheSampleGeneratorMakesADosDisketteTheDrivesRead) {
    std::string tool = std::string(ZEB_BINARY_DIR) + "/make_sample";
    ASSERT_TRUE(std::filesystem::exists(tool)) << "make_sample is built with everything";
    ScratchDir dir;
    std::string first = dir.file("samples/a.img");
    std::string second = dir.file("samples/b.img");
    ASSERT_EQ(floppy_test::run(tool + " " + first), 0);
    ASSERT_EQ(floppy_test::run(tool + " " + second + " second"), 0);
    Loaded<OpenedImage> opened = open_image_file(first);
    ASSERT_TRUE(opened.ok()) << opened.error;
    // Refers into `opened`, which must stay alive while the boot sector is examined.
    const Sector& boot = opened.value->diskette.track(0, 0).sectors.at(0);
    EXPECT_EQ(boot.data[24], 18);
    EXPECT_EQ(boot.data[510], 0x55);
    EXPECT_EQ(boot.data[511], 0xAA);
    EXPECT_EQ(floppy_test::run("fsck.fat -n " + first), 0);
    EXPECT_FALSE(fat_image::mtools_output(read_bytes(second), "mtype", "::DOCS/INFO.TXT").empty());
    // The two differ in one file's text only: same size, different bytes.
    std::vector<uint8_t> a = read_bytes(first);
    std::vector<uint8_t> b = read_bytes(second);
    // Equal sizes are required first, so that the inequality below means different content and not
    // a different length.
    ASSERT_EQ(a.size(), b.size());
    EXPECT_NE(a, b);
}
