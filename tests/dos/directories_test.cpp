// Make and remove directory (39h, 3Ah) on a diskette and on a host drive:
// the same calls give the same answers, and what they leave is what the
// FAT tools and the host show.
#include <gtest/gtest.h>

#include <string>

#include "dos_fakes.h"
#include "platform/dos.h"
#include "tests/fixtures/fat_image.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Puts a diskette image in memory and a host directory mounted as C: through one list of directory
// calls, and holds both to the same DOS answers. Each starts with one small hello file, so a
// single table of steps and expected codes serves for both, and one Dos object handles both
// drives. Within a drive every step works on what the earlier ones left. Afterwards the image goes
// to fsck.fat and mtools and the host directory is looked at directly, so a result that only Dos
// can see does not pass.
class Directories : public ::testing::Test {
protected:
    Directories() : bios(vectors) {
        fat_image::Spec spec{1440, "", {}, {{"HELLO.TXT", "hello"}}};
        bios.image = fat_image::build(spec);
        bios.sectors_per_track = 18;
        vectors.diskette_parameters = table;
        fs::create_directories(root.path() / "drive");
        dos_test::write_file(root.path() / "drive" / "hello.txt", "hello");
        dos.mount({'C', (root.path() / "drive").string()});
    }

    uint8_t table[PARAMETER_TABLE_SIZE] = {0xDF, 0x02, 0x25, 0x02, 0x12, 0x1B, 0xFF, 0x6C, 0xF6, 0x0F, 0x08};
    dos_test::TempDir root;
    InterruptVectors vectors;
    dos_test::ImageDiskBios bios;
    dos_test::FixedClock clock;
    dos_test::RecordingConsole console;
    Dos dos{bios, vectors, clock, console};
};

// Folds a result into one number, 0 for success or else the DOS error code, so one comparison
// covers steps that should work and steps that should be refused.
uint16_t answer(const DosResult<bool>& r) { return r.ok() ? 0 : r.error; }

TEST_F(Directories, BothDrivesAnswerAsDos) {
    for (const std::string drive : {"A:", "C:"}) {
        SCOPED_TRACE(drive);
        struct Step {
            const char* what;
            bool make;
            const char* path;
            uint16_t expected;
        };
        // The order carries state: INNER makes the first removal of NEW fail, and once INNER is
        // gone the same call returns 0. KEPT is made last and stays for the checks after the loop.
        const Step steps[] = {
            {"a new directory", true, "\\NEW", 0},
            {"one inside it", true, "\\NEW\\INNER", 0},
            {"a name that exists", true, "\\NEW", DOS_ACCESS_DENIED},
            {"a file's name", true, "\\HELLO.TXT", DOS_ACCESS_DENIED},
            {"a missing parent", true, "\\NOPE\\NEW", DOS_PATH_NOT_FOUND},
            {"the root", true, "\\", DOS_ACCESS_DENIED},
            {"a directory not empty", false, "\\NEW", DOS_ACCESS_DENIED},
            {"a file", false, "\\HELLO.TXT", DOS_PATH_NOT_FOUND},
            {"nothing there", false, "\\GONE", DOS_PATH_NOT_FOUND},
            {"an empty directory", false, "\\NEW\\INNER", 0},
            {"one just emptied", false, "\\NEW", 0},
            {"one removed already", false, "\\NEW", DOS_PATH_NOT_FOUND},
            {"kept for the tools", true, "\\KEPT", 0},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.what);
            const std::string path = drive + s.path;
            EXPECT_EQ(answer(s.make ? dos.make_directory(path) : dos.remove_directory(path)), s.expected);
        }
        // The current directory is refused by name; once left, it goes.
        ASSERT_EQ(answer(dos.make_directory(drive + "\\CUR")), 0);
        // Entered in lower case though made in upper case, so the refusal below also depends on
        // names matching without regard to case.
        ASSERT_EQ(answer(dos.change_directory(drive + "\\cur")), 0);
        EXPECT_EQ(answer(dos.remove_directory(drive + "\\CUR")), DOS_CURRENT_DIRECTORY);
        ASSERT_EQ(answer(dos.change_directory(drive + "\\")), 0);
        EXPECT_EQ(answer(dos.remove_directory(drive + "\\CUR")), 0);
        // A file in a made directory, found there by find first.
        DosResult<int> h = dos.create(drive + "\\KEPT\\IN.TXT", 0);
        ASSERT_TRUE(h.ok());
        ASSERT_TRUE(dos.write(h.value, reinterpret_cast<const uint8_t*>("data"), 4).ok());
        ASSERT_TRUE(dos.close(h.value).ok());
        FindData dta;
        ASSERT_TRUE(dos.find_first(drive + "\\KEPT\\*.*", ATTR_DIRECTORY, dta).ok());
    }
    // What other tools see.
    fat_image::ScratchDirectory scratch;
    const fs::path image = scratch.path() / "disk.img";
    fat_image::write_file(image, std::string(bios.image.begin(), bios.image.end()));
    EXPECT_EQ(fat_image::run("fsck.fat -n " + fat_image::quoted(image)), 0);
    const std::string listing = fat_image::mtools_output(bios.image, "mdir -/ -b");
    EXPECT_NE(listing.find("::/KEPT/IN.TXT"), std::string::npos) << listing;
    // A plain substring search, so no other name put on this diskette may contain NEW.
    EXPECT_EQ(listing.find("NEW"), std::string::npos) << listing;
    const fs::path c = root.path() / "drive";
    EXPECT_TRUE(fs::is_regular_file(c / "KEPT" / "IN.TXT"));
    EXPECT_FALSE(fs::exists(c / "NEW"));
}

}  // namespace
