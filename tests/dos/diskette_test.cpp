// Diskettes in A: as DOS drives: FAT12 read through the disk BIOS, labels,
// critical errors, damage, changes and absolute sectors.
#include <gtest/gtest.h>

#include <cstring>

#include "dos_fakes.h"
#include "tests/fixtures/fat_image.h"
#include "platform/dos.h"

using namespace platform;
using dos_test::TempDir;
namespace fs = std::filesystem;

namespace {

struct Abort {};

constexpr uint32_t ROOT_SECTOR = 19;  // 1.44MB: boot, 2 x 9 FAT sectors
constexpr uint32_t FIRST_DATA = 33;

std::string big_content() {
    std::string s(70000, '\0');
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

// Images of the FAT tools' making, the outside view of what DOS sees: three
// files, one of them in a subdirectory, and the label set last.
class ImageBuilder {
public:
    std::vector<uint8_t> build(const std::string& mkfs_options, int kilobytes, bool with_files,
                               const std::string& label) {
        fat_image::Spec spec{kilobytes, mkfs_options, label, {}};
        if (with_files)
            spec.entries = {{"HELLO.TXT", "Hello, diskette\r\n"},
                            {"BIG.BIN", big_content()},
                            {"SUB", {}, true},
                            {"SUB/INNER.TXT", "inner"}};
        return fat_image::build(spec);
    }
    // What an mtools command prints for these bytes.
    std::string oracle(const std::vector<uint8_t>& image, const std::string& command) {
        return fat_image::mtools_output(image, command);
    }
};

class DisketteDos : public ::testing::Test {
protected:
    void SetUp() override {
        bios.image = builder.build("", 1440, true, "TESTDISK");
        ASSERT_FALSE(bios.image.empty());
        vectors.diskette_parameters = own_table;
        dos.mount({'C', c_dir.path().string()});
    }

    std::vector<std::string> names(const std::string& mask, uint8_t attributes) {
        std::vector<std::string> out;
        FindData dta;
        DosResult<bool> r = dos.find_first(mask, attributes, dta);
        for (int guard = 0; r.ok() && guard < 5000; ++guard) {
            out.push_back(dta.name);
            r = dos.find_next(dta);
        }
        return out;
    }

    std::string read_all(const std::string& path, size_t chunk = 1000) {
        DosResult<int> h = dos.open(path, OpenMode::READ);
        if (!h.ok()) return "<error " + std::to_string(h.error) + ">";
        std::string out;
        std::vector<uint8_t> buffer(chunk);
        for (int guard = 0; guard < 100000; ++guard) {
            DosResult<size_t> n = dos.read(h.value, buffer.data(), buffer.size());
            if (!n.ok() || n.value == 0) break;
            out.append(reinterpret_cast<char*>(buffer.data()), n.value);
        }
        EXPECT_TRUE(dos.close(h.value).ok());
        return out;
    }

    // Root entry of a name and its first cluster.
    size_t entry_offset(const char* eleven) {
        for (size_t off = ROOT_SECTOR * 512; off < FIRST_DATA * 512; off += 32) {
            if (std::memcmp(&bios.image[off], eleven, 11) == 0) return off;
        }
        ADD_FAILURE() << eleven;
        return 0;
    }
    uint16_t first_cluster(const char* eleven) {
        size_t off = entry_offset(eleven);
        return static_cast<uint16_t>(bios.image[off + 26] | (bios.image[off + 27] << 8));
    }
    void set_fat(uint16_t cluster, uint16_t value) {
        for (size_t fat : {size_t{512}, size_t{512 * 10}}) {
            uint8_t* p = &bios.image[fat + cluster + cluster / 2];
            if (cluster & 1) {
                p[0] = static_cast<uint8_t>((p[0] & 0x0F) | (value << 4));
                p[1] = static_cast<uint8_t>(value >> 4);
            } else {
                p[0] = static_cast<uint8_t>(value);
                p[1] = static_cast<uint8_t>((p[1] & 0xF0) | (value >> 8));
            }
        }
    }

    ImageBuilder builder;
    TempDir c_dir;
    uint8_t own_table[PARAMETER_TABLE_SIZE] = {0xDF, 0x02, 0x25, 0x03, 0x08, 0x1B, 0xFF, 0x6C, 0xF6, 0x0F, 0x08};
    InterruptVectors vectors;
    dos_test::ImageDiskBios bios{vectors};
    dos_test::FixedClock clock;
    dos_test::RecordingConsole console;
    Dos dos{bios, vectors, clock, console};
};

using Names = std::vector<std::string>;

TEST_F(DisketteDos, ListsRootSubdirectoryAndLabelAsDosDoes) {
    // In directory order: the label tool put the label after the files.
    EXPECT_EQ(names("A:\\*.*", 0x3F), (Names{"HELLO.TXT", "BIG.BIN", "SUB", "TESTDISK"}));
    EXPECT_EQ(names("A:\\*.*", 0), (Names{"HELLO.TXT", "BIG.BIN"}));
    EXPECT_EQ(names("A:\\*.*", ATTR_VOLUME), (Names{"TESTDISK"}));
    EXPECT_EQ(names("A:\\*.TXT", ATTR_DIRECTORY), (Names{"HELLO.TXT"}));
    EXPECT_EQ(names("A:\\SUB\\*.*", ATTR_DIRECTORY), (Names{".", "..", "INNER.TXT"}));
    FindData dta;
    ASSERT_TRUE(dos.find_first("A:\\BIG.BIN", 0, dta).ok());
    EXPECT_EQ(dta.size, 70000u);
    EXPECT_EQ(dta.attributes & ATTR_DIRECTORY, 0);
    ASSERT_TRUE(dos.find_first("A:\\*.*", ATTR_VOLUME, dta).ok());
    EXPECT_EQ(dta.attributes, ATTR_VOLUME);
    EXPECT_EQ(dos.find_first("A:\\NOPE\\*.*", 0x3F, dta).error, DOS_PATH_NOT_FOUND);
    // The vector is the caller's again after every call.
    EXPECT_EQ(vectors.diskette_parameters, own_table);

    EXPECT_EQ(dos.select_drive(0), 26);
    EXPECT_TRUE(dos.change_directory("sub").ok());
    EXPECT_EQ(dos.current_directory(1).value, "SUB");
    EXPECT_EQ(read_all("INNER.TXT"), "inner");
    EXPECT_TRUE(dos.change_directory("..").ok());
    EXPECT_EQ(dos.change_directory("..").error, DOS_PATH_NOT_FOUND);
    EXPECT_EQ(dos.current_directory(0).value, "");
}

TEST_F(DisketteDos, ReadsFilesByteForByteAndRefusesWhatItCannotDo) {
    EXPECT_EQ(read_all("A:\\HELLO.TXT"), "Hello, diskette\r\n");
    EXPECT_EQ(read_all("A:\\BIG.BIN", 1000), big_content());
    EXPECT_EQ(read_all("A:\\BIG.BIN", 511), big_content());

    DosResult<int> h = dos.open("A:\\BIG.BIN", OpenMode::READ);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(dos.seek(h.value, 0, SeekOrigin::END).value, 70000u);
    EXPECT_EQ(dos.seek(h.value, 512 * 3 + 5, SeekOrigin::START).value, 1541u);
    uint8_t ten[10];
    ASSERT_EQ(dos.read(h.value, ten, 10).value, 10u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ten), 10), big_content().substr(1541, 10));
    EXPECT_EQ(dos.write(h.value, ten, 1).error, DOS_ACCESS_DENIED);
    EXPECT_TRUE(dos.close(h.value).ok());

    EXPECT_EQ(dos.open("A:\\SUB", OpenMode::READ).error, DOS_ACCESS_DENIED);
    EXPECT_EQ(dos.open("A:\\NONE.TXT", OpenMode::READ).error, DOS_FILE_NOT_FOUND);
    EXPECT_EQ(dos.create("A:\\SUB", 0).error, DOS_ACCESS_DENIED);
    EXPECT_EQ(dos.remove("A:\\SUB").error, DOS_ACCESS_DENIED);
}

TEST_F(DisketteDos, CreatesAVolumeLabelThatOtherToolsRead) {
    DosResult<int> h = dos.create("A:\\MY DISK", ATTR_VOLUME);
    ASSERT_TRUE(h.ok());
    EXPECT_TRUE(dos.close(h.value).ok());
    EXPECT_EQ(names("A:\\*.*", ATTR_VOLUME), (Names{"MY DISK"}));  // replaced, not added
    EXPECT_NE(builder.oracle(bios.image, "mlabel -s").find("MY DISK"), std::string::npos);
    EXPECT_EQ(vectors.diskette_parameters, own_table);

    // A diskette without a label gets one in its first free root entry.
    bios.image = builder.build("", 1440, true, "");
    ASSERT_FALSE(bios.image.empty());
    h = dos.create("A:\\data", ATTR_VOLUME);
    ASSERT_TRUE(h.ok());
    EXPECT_TRUE(dos.close(h.value).ok());
    EXPECT_EQ(names("A:\\*.*", 0x3F), (Names{"HELLO.TXT", "BIG.BIN", "SUB", "DATA"}));
    EXPECT_NE(builder.oracle(bios.image, "mlabel -s").find("DATA"), std::string::npos);
}

TEST_F(DisketteDos, WorksWith1024ByteSectors) {
    bios.image = builder.build("-F 12 -S 1024 -s 1 -f 2 -r 192 -g 2/8 -M 0xFE", 1232, true, "");
    ASSERT_FALSE(bios.image.empty());
    bios.size_code = 3;
    bios.sectors_per_track = 8;
    EXPECT_EQ(names("A:\\*.*", 0x3F), (Names{"HELLO.TXT", "BIG.BIN", "SUB"}));
    EXPECT_EQ(read_all("A:\\BIG.BIN"), big_content());
    EXPECT_EQ(bios.table_size_codes, (std::set<uint8_t>{2, 3}));  // 512 tried first
    EXPECT_EQ(vectors.diskette_parameters, own_table);
}

TEST_F(DisketteDos, CriticalErrorsRetryIgnoreFailAndAbort) {
    struct Call {
        uint8_t code;
        uint16_t ax;
    };
    std::vector<Call> calls;
    std::function<int()> answer;
    vectors.critical_error = [&](uint8_t code, uint16_t ax, uint16_t, uint16_t) {
        calls.push_back({code, ax});
        return answer();
    };

    // Not ready; Retry after the diskette went in lists it.
    bios.present = false;
    answer = [&] {
        bios.present = true;
        return 1;
    };
    EXPECT_EQ(names("A:\\*.*", 0).size(), 2u);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].code, CRITICAL_NOT_READY);
    EXPECT_EQ(calls[0].ax & 0x80FF, 0x0000);  // disk error, drive A:
    EXPECT_EQ(calls[0].ax & 0x0100, 0);       // a read

    // Fail: the call returns an error.
    calls.clear();
    bios.present = false;
    answer = [] { return 3; };
    FindData dta;
    EXPECT_FALSE(dos.find_first("A:\\*.*", 0, dta).ok());
    EXPECT_EQ(calls.size(), 1u);

    // Abort unwinds through DOS; the vector is put back, handles stay usable.
    bios.present = true;
    DosResult<int> h = dos.open("A:\\HELLO.TXT", OpenMode::READ);
    ASSERT_TRUE(h.ok());
    bios.present = false;
    answer = []() -> int { throw Abort{}; };
    uint8_t buffer[32] = {};
    EXPECT_THROW((void)dos.read(h.value, buffer, sizeof buffer), Abort);
    EXPECT_EQ(vectors.diskette_parameters, own_table);
    bios.present = true;
    EXPECT_EQ(dos.read(h.value, buffer, sizeof buffer).value, 17u);
    EXPECT_TRUE(dos.close(h.value).ok());

    // A CRC error in a data sector: Ignore takes the data that was read.
    calls.clear();
    size_t bad = FIRST_DATA + first_cluster("HELLO   TXT") - 2;
    bios.crc_sectors.insert(bad);
    answer = [] { return 0; };
    EXPECT_EQ(read_all("A:\\HELLO.TXT"), "Hello, diskette\r\n");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].code, CRITICAL_CRC);
    EXPECT_EQ(calls[0].ax >> 9 & 3, 3);  // the data area

    // Retry repeats the failed read until it goes through.
    calls.clear();
    answer = [&] {
        if (calls.size() == 2) bios.crc_sectors.clear();
        return 1;
    };
    EXPECT_EQ(read_all("A:\\HELLO.TXT"), "Hello, diskette\r\n");
    EXPECT_EQ(calls.size(), 2u);

    // Write protected: creating a label raises code 0 for a write.
    calls.clear();
    bios.write_protected = true;
    answer = [] { return 3; };
    EXPECT_EQ(dos.create("A:\\NEWLABEL", ATTR_VOLUME).error, DOS_ACCESS_DENIED);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].code, CRITICAL_WRITE_PROTECTED);
    EXPECT_EQ(calls[0].ax & 0x0100, 0x0100);
    EXPECT_EQ(names("A:\\*.*", ATTR_VOLUME), (Names{"TESTDISK"}));

    // A root sector that cannot be read: Ignore leaves nothing to write
    // back, so the label is refused and the entries there are kept.
    bios.write_protected = false;
    bios.unreadable_sectors.insert(ROOT_SECTOR);
    answer = [] { return 0; };
    const std::vector<uint8_t> before = bios.image;
    EXPECT_FALSE(dos.create("A:\\NEWLABEL", ATTR_VOLUME).ok());
    EXPECT_EQ(bios.image, before);
    bios.unreadable_sectors.clear();

    // No handler installed: the fault fails the call.
    vectors.critical_error = nullptr;
    bios.present = false;
    EXPECT_EQ(dos.find_first("A:\\*.*", 0, dta).error, DOS_GENERAL_FAILURE);
}

TEST_F(DisketteDos, AChangedDiskIsReadAfresh) {
    EXPECT_EQ(names("A:\\*.*", 0).size(), 2u);
    bios.changed = true;  // the change line answers 06h once: no error
    EXPECT_EQ(names("A:\\*.*", 0).size(), 2u);
    std::vector<uint8_t> other = builder.build("", 1440, false, "OTHER");
    ASSERT_FALSE(other.empty());
    bios.image = other;
    bios.changed = true;
    EXPECT_EQ(names("A:\\*.*", 0x3F), (Names{"OTHER"}));
    // A write through the disk BIOS behind DOS's back shows at once too.
    bios.image = builder.build("", 1440, true, "TESTDISK");
    EXPECT_EQ(names("A:\\*.*", 0x3F).size(), 4u);
    dos.disk_reset();
    EXPECT_EQ(names("A:\\*.*", 0x3F).size(), 4u);
}

TEST_F(DisketteDos, DamageEndsListingsAndReadsWithoutHanging) {
    uint16_t big = first_cluster("BIG     BIN");
    uint16_t sub = first_cluster("SUB        ");
    set_fat(big + 5, big);       // a loop after six clusters
    set_fat(sub, sub);           // a directory that is its own successor
    EXPECT_EQ(read_all("A:\\BIG.BIN").size(), 6u * 512);
    EXPECT_EQ(names("A:\\SUB\\*.*", 0x3F), (Names{".", "..", "INNER.TXT"}));

    set_fat(big + 2, 0xFF0);     // a cluster out of range
    EXPECT_EQ(read_all("A:\\BIG.BIN"), big_content().substr(0, 3 * 512));
    set_fat(big, 0);             // a free cluster in the chain
    EXPECT_EQ(read_all("A:\\BIG.BIN").size(), 512u);

    // A first cluster past the end of the medium reads nothing.
    size_t entry = entry_offset("HELLO   TXT");
    bios.image[entry + 26] = 0xF0;
    bios.image[entry + 27] = 0x0F;
    EXPECT_EQ(read_all("A:\\HELLO.TXT"), "");

    // An entry with control bytes in its name ends the listing there.
    bios.image[entry_offset("SUB        ") + 3] = 0x01;
    EXPECT_EQ(names("A:\\*.*", 0x3F), (Names{"HELLO.TXT", "BIG.BIN"}));

    // A medium that ends early: clusters past its end are not read.
    bios.image[0x13] = FIRST_DATA + 1;  // total sectors: one cluster
    bios.image[0x14] = 0;
    EXPECT_EQ(read_all("A:\\BIG.BIN").size(), 0u);

    // A boot sector that is none: DOS's general failure, then an error.
    std::memset(&bios.image[0x0B], 0, 0x20);
    int count = 0;
    vectors.critical_error = [&](uint8_t code, uint16_t, uint16_t, uint16_t) {
        ++count;
        EXPECT_EQ(code, CRITICAL_GENERAL);
        return 3;
    };
    FindData dta;
    EXPECT_EQ(dos.find_first("A:\\*.*", 0x3F, dta).error, DOS_GENERAL_FAILURE);
    EXPECT_EQ(count, 1);
}

TEST_F(DisketteDos, AbsoluteSectorsGoToTheDisketteAndDriveCGivesABootSector) {
    std::vector<uint8_t> buffer(3 * 512);
    ASSERT_EQ(dos.absolute_read(0, 35, 3, buffer.data(), buffer.size()), 0);  // crosses head and cylinder
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), bios.image.begin() + 35 * 512));
    std::fill(buffer.begin(), buffer.end(), 0xA5);
    ASSERT_EQ(dos.absolute_write(0, 40, 1, buffer.data(), 512), 0);
    EXPECT_EQ(bios.image[40 * 512 + 100], 0xA5);
    EXPECT_NE(dos.absolute_read(0, 0, 3, buffer.data(), 1000), 0);  // buffer too small
    EXPECT_EQ(vectors.diskette_parameters, own_table);

    bios.present = false;
    int handler_calls = 0;
    vectors.critical_error = [&](uint8_t, uint16_t, uint16_t, uint16_t) {
        ++handler_calls;
        return 1;
    };
    EXPECT_EQ(dos.absolute_read(0, 0, 1, buffer.data(), 512), 0x8002);
    EXPECT_EQ(handler_calls, 0);  // absolute access reports, it does not ask

    std::vector<uint8_t> boot(512);
    ASSERT_EQ(dos.absolute_read(2, 0, 1, boot.data(), boot.size()), 0);
    EXPECT_EQ(boot[0], 0xEB);
    EXPECT_EQ(boot[1] + 2, 0x3E);
    EXPECT_EQ(boot[510], 0x55);
    EXPECT_EQ(boot[511], 0xAA);
    std::string text(boot.begin(), boot.end());
    EXPECT_NE(text.find("not a system disk"), std::string::npos);
    EXPECT_NE(dos.absolute_write(2, 0, 1, boot.data(), boot.size()), 0);
    EXPECT_NE(dos.absolute_read(7, 0, 1, boot.data(), boot.size()), 0);  // H: names no drive
}

}  // namespace
