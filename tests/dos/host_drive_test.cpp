// Host directories as DOS drives: listings, confinement, files and handles.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "dos_fakes.h"
#include "platform/cp932.h"
#include "platform/dos.h"

using namespace platform;
using dos_test::TempDir;
namespace fs = std::filesystem;

namespace {

class HostDos : public ::testing::Test {
protected:
    HostDos() : bios(vectors) {
        fs::create_directories(root.path() / "drive");
        dos.mount({'C', (root.path() / "drive").string()});
        dos.select_drive(2);
    }
    fs::path c() const { return root.path() / "drive"; }

    // Names find first and next return, in order.
    std::vector<std::string> names(const std::string& mask, uint8_t attributes) {
        std::vector<std::string> out;
        FindData dta;
        DosResult<bool> r = dos.find_first(mask, attributes, dta);
        for (int guard = 0; r.ok() && guard < 1000; ++guard) {
            out.push_back(dta.name);
            r = dos.find_next(dta);
        }
        return out;
    }

    TempDir root;
    InterruptVectors vectors;
    dos_test::ImageDiskBios bios;
    dos_test::FixedClock clock;
    dos_test::RecordingConsole console;
    Dos dos{bios, vectors, clock, console};
};

std::string sjis(const char* utf8) { return utf8_to_cp932(utf8).value(); }

TEST_F(HostDos, ListsStable83NamesThatMapBackToTheHostFiles) {
    const char* files[] = {"readme.txt", "README.TXT", "Long File Name.image", "longfilename.img",
                           "データ.img", "😀.txt"};
    for (const char* f : files) dos_test::write_file(c() / f, f);
    std::vector<std::string> first = names("*.*", 0);
    EXPECT_EQ(first, names("*.*", 0));
    std::set<std::string> listed(first.begin(), first.end());
    const std::set<std::string> expected = {"README.TXT", "README~1.TXT", "LONGFI~1.IMA", "LONGFI~1.IMG",
                                            sjis("データ.IMG"), "_~1.TXT"};
    EXPECT_EQ(listed, expected);

    // Each name opens its own host file, whatever the case typed.
    const std::pair<std::string, std::string> opens[] = {
        {"c:\\readme~1.txt", "readme.txt"}, {"C:\\README.TXT", "README.TXT"},
        {"LONGFI~1.IMA", "Long File Name.image"}, {"C:" + sjis("データ.img"), "データ.img"},
        {"C:\\_~1.TXT", "😀.txt"},
    };
    for (const auto& [path, host] : opens) {
        DosResult<int> h = dos.open(path, OpenMode::READ);
        ASSERT_TRUE(h.ok()) << path;
        uint8_t buffer[64] = {};
        DosResult<size_t> n = dos.read(h.value, buffer, sizeof buffer);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), n.value), host);
        EXPECT_TRUE(dos.close(h.value).ok());
    }
}

TEST_F(HostDos, FindHonoursMasksAttributesAndDotEntries) {
    fs::create_directories(c() / "SUB" / "DEEP");
    fs::create_directories(c() / ".git");
    for (const char* f : {"ABC.TXT", "AXC", "ABCD.TXT", "DISK.IMG", ".profile"}) dos_test::write_file(c() / f, "x");
    dos_test::write_file(c() / "SUB" / "IN.IMG", "x");
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(sorted(names("*.*", 0)), (V{"ABC.TXT", "ABCD.TXT", "AXC", "DISK.IMG"}));
    EXPECT_EQ(sorted(names("*.*", ATTR_DIRECTORY)), (V{"ABC.TXT", "ABCD.TXT", "AXC", "DISK.IMG", "SUB"}));
    EXPECT_EQ(sorted(names("*.*", 0x3F)),
              (V{"ABC.TXT", "ABCD.TXT", "AXC", "DISK.IMG", "GIT~1", "PROFIL~1", "SUB"}));
    EXPECT_EQ(sorted(names("A?C.*", 0)), (V{"ABC.TXT", "AXC"}));
    EXPECT_EQ(names("C:\\*.IMG", 0), (V{"DISK.IMG"}));
    EXPECT_EQ(names("C:\\SUB\\*.*", ATTR_DIRECTORY), (V{".", "..", "DEEP", "IN.IMG"}));
    EXPECT_EQ(names("C:\\*.*", ATTR_VOLUME), V{});  // host drives carry no label

    FindData dta;
    EXPECT_EQ(dos.find_first("*.XYZ", 0, dta).error, DOS_FILE_NOT_FOUND);
    EXPECT_EQ(dos.find_first("C:\\NOPE\\*.*", 0, dta).error, DOS_PATH_NOT_FOUND);
    EXPECT_EQ(dos.find_next(dta).error, DOS_NO_MORE_FILES);

    ASSERT_TRUE(dos.find_first("C:\\SUB\\*.*", ATTR_DIRECTORY, dta).ok());
    EXPECT_EQ(dta.attributes, ATTR_DIRECTORY);
    ASSERT_TRUE(dos.find_first("PROFIL~1", ATTR_HIDDEN, dta).ok());
    EXPECT_EQ(dta.attributes, ATTR_ARCHIVE | ATTR_HIDDEN);
}

TEST_F(HostDos, TimeDateAndSizeComeFromTheHostFile) {
    dos_test::write_file(c() / "T.BIN", "12345");
    using namespace std::chrono;
    auto when = sys_days{year{2023} / 5 / 17} + hours{14} + minutes{38} + seconds{20};
    fs::last_write_time(c() / "T.BIN", file_clock::from_sys(when));
    std::time_t t = system_clock::to_time_t(when);
    std::tm local = *std::localtime(&t);
    FindData dta;
    ASSERT_TRUE(dos.find_first("T.BIN", 0, dta).ok());
    EXPECT_EQ(dta.size, 5u);
    EXPECT_EQ(dta.date, ((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    EXPECT_EQ(dta.time, (local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));

    // A file past 4 GiB (sparse) shows the largest size DOS can hold.
    std::ofstream(c() / "HUGE.BIN").close();
    std::error_code ec;
    fs::resize_file(c() / "HUGE.BIN", (uintmax_t{5} << 30), ec);
    if (ec) GTEST_SKIP() << "no sparse files here";
    ASSERT_TRUE(dos.find_first("HUGE.BIN", 0, dta).ok());
    EXPECT_EQ(dta.size, 0xFFFFFFFFu);
}

TEST_F(HostDos, NoPathReachesOutsideTheDrive) {
    fs::create_directories(c() / "SUB" / "DEEP");
    fs::create_directories(root.path() / "outside");
    dos_test::write_file(root.path() / "outside" / "SECRET.TXT", "secret");
    dos_test::write_file(root.path() / "TOP.TXT", "top");
    fs::create_directory_symlink(root.path() / "outside", c() / "OUT");
    fs::create_symlink(root.path() / "outside" / "SECRET.TXT", c() / "LEAK.TXT");
    fs::create_directory_symlink(c() / "SUB", c() / "IN");
    ASSERT_TRUE(dos.change_directory("C:\\SUB\\DEEP").ok());

    const char* paths[] = {
        "C:\\..\\TOP.TXT", "..\\..\\..\\TOP.TXT", "C:..\\..\\..\\TOP.TXT",
        "..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\TOP.TXT", "C:\\OUT\\SECRET.TXT",
        "C:\\LEAK.TXT", "/etc/passwd", "C:\\SUB\\..\\..\\TOP.TXT",
    };
    for (const char* p : paths) {
        SCOPED_TRACE(p);
        EXPECT_FALSE(dos.open(p, OpenMode::READ).ok());
        EXPECT_FALSE(dos.create(p, 0).ok());
        EXPECT_FALSE(dos.remove(p).ok());
    }
    for (const char* d : {"C:\\..", "C:..\\..\\..", "\\..\\..", "C:\\OUT", "..\\..\\..\\.."}) {
        EXPECT_FALSE(dos.change_directory(d).ok()) << d;
        EXPECT_EQ(dos.current_directory(0).value, "SUB\\DEEP");
    }
    EXPECT_EQ(dos_test::read_file(root.path() / "outside" / "SECRET.TXT"), "secret");
    EXPECT_EQ(dos_test::read_file(root.path() / "TOP.TXT"), "top");
    EXPECT_TRUE(fs::exists(root.path() / "TOP.TXT"));
    // Links that leave the drive are not listed; one inside is a directory.
    EXPECT_EQ(names("C:\\*.*", ATTR_DIRECTORY), (std::vector<std::string>{"IN", "SUB"}));
    EXPECT_TRUE(dos.change_directory("C:\\IN\\DEEP").ok());
}

TEST_F(HostDos, FilesCreateWriteSeekReadAndRemove) {
    DosResult<int> h = dos.create("C:\\verylongname.text", 0);
    ASSERT_TRUE(h.ok());
    const uint8_t data[] = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(dos.write(h.value, data, 5).value, 5u);
    EXPECT_EQ(dos.seek(h.value, 1, SeekOrigin::START).value, 1u);
    uint8_t got[8] = {};
    EXPECT_EQ(dos.read(h.value, got, 8).value, 4u);
    EXPECT_EQ(dos.seek(h.value, -2, SeekOrigin::END).value, 3u);
    EXPECT_EQ(dos.seek(h.value, -10, SeekOrigin::CURRENT).error, DOS_INVALID_FUNCTION);
    EXPECT_TRUE(dos.write(h.value, data, 0).ok());  // DOS: a write of nothing truncates
    EXPECT_TRUE(dos.close(h.value).ok());
    EXPECT_EQ(dos_test::read_file(c() / "VERYLONG.TEX"), "hel");

    // Create on an existing file empties it; the long name finds it too.
    h = dos.create("verylongname.tex", 0);
    ASSERT_TRUE(h.ok());
    EXPECT_TRUE(dos.close(h.value).ok());
    EXPECT_EQ(fs::file_size(c() / "VERYLONG.TEX"), 0u);

    h = dos.open("VERYLONG.TEX", OpenMode::READ);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(dos.write(h.value, data, 1).error, DOS_ACCESS_DENIED);
    EXPECT_TRUE(dos.close(h.value).ok());
    EXPECT_TRUE(dos.remove("C:\\VERYLONG.TEX").ok());
    EXPECT_FALSE(fs::exists(c() / "VERYLONG.TEX"));
}

TEST_F(HostDos, ErrorsOfFileCalls) {
    fs::create_directories(c() / "DIR");
    dos_test::write_file(c() / "RO.TXT", "r");
    fs::permissions(c() / "RO.TXT", fs::perms::owner_read);
    struct Case {
        const char* what;
        uint16_t got;
        uint16_t want;
    };
    uint8_t b[4];
    const Case cases[] = {
        {"open dir", dos.open("C:\\DIR", OpenMode::READ).error, DOS_ACCESS_DENIED},
        {"open root", dos.open("C:\\", OpenMode::READ).error, DOS_ACCESS_DENIED},
        {"open missing", dos.open("NONE.TXT", OpenMode::READ).error, DOS_FILE_NOT_FOUND},
        {"open missing dir", dos.open("NO\\NONE.TXT", OpenMode::READ).error, DOS_PATH_NOT_FOUND},
        {"open no drive", dos.open("Q:\\X", OpenMode::READ).error, DOS_INVALID_DRIVE},
        {"write read-only", dos.open("RO.TXT", OpenMode::WRITE).error, DOS_ACCESS_DENIED},
        {"create dir", dos.create("DIR", 0).error, DOS_ACCESS_DENIED},
        {"create wildcard", dos.create("A*.TXT", 0).error, DOS_PATH_NOT_FOUND},
        {"create label", dos.create("C:\\LABEL", ATTR_VOLUME).error, DOS_ACCESS_DENIED},
        {"remove dir", dos.remove("DIR").error, DOS_ACCESS_DENIED},
        {"remove missing", dos.remove("NONE").error, DOS_FILE_NOT_FOUND},
        {"close bad", dos.close(99).error, DOS_INVALID_HANDLE},
        {"close std", dos.close(1).error, DOS_INVALID_HANDLE},
        {"read bad", dos.read(-1, b, 1).error, DOS_INVALID_HANDLE},
        {"seek bad", dos.seek(7, 0, SeekOrigin::START).error, DOS_INVALID_HANDLE},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;

    // The handle table is small; a closed handle is invalid and comes back.
    std::vector<int> open;
    for (;;) {
        DosResult<int> h = dos.open("RO.TXT", OpenMode::READ);
        if (!h.ok()) {
            EXPECT_EQ(h.error, DOS_TOO_MANY_FILES);
            break;
        }
        ASSERT_LT(open.size(), 20u);
        open.push_back(h.value);
    }
    EXPECT_EQ(open.size(), 15u);
    EXPECT_TRUE(dos.close(open.back()).ok());
    EXPECT_EQ(dos.close(open.back()).error, DOS_INVALID_HANDLE);
    EXPECT_TRUE(dos.open("RO.TXT", OpenMode::READ).ok());
}

TEST_F(HostDos, DrivesAndCurrentDirectories) {
    fs::create_directories(c() / "WORK" / "SUB");
    TempDir other;
    dos.mount({'d', other.path().string()});
    EXPECT_EQ(dos.select_drive(25), 26);  // Z: names no drive: nothing changes
    EXPECT_EQ(dos.current_drive(), 2);
    EXPECT_TRUE(dos.change_directory("work").ok());
    EXPECT_TRUE(dos.change_directory("SUB").ok());
    EXPECT_EQ(dos.current_directory(0).value, "WORK\\SUB");
    EXPECT_TRUE(dos.change_directory("..").ok());
    EXPECT_EQ(dos.current_directory(3).value, "WORK");
    EXPECT_EQ(dos.change_directory("NOPE").error, DOS_PATH_NOT_FOUND);
    EXPECT_EQ(dos.change_directory("Q:\\").error, DOS_INVALID_DRIVE);
    EXPECT_EQ(dos.current_directory(17).error, DOS_INVALID_DRIVE);
    EXPECT_EQ(dos.select_drive(3), 26);
    EXPECT_EQ(dos.current_drive(), 3);
    EXPECT_EQ(dos.current_directory(0).value, "");
    EXPECT_TRUE(dos.change_directory("C:\\").ok());  // another drive's directory
    EXPECT_EQ(dos.current_directory(3).value, "");
    EXPECT_EQ(dos.current_drive(), 3);
}

TEST_F(HostDos, EnvironmentConsoleClockAndCriticalErrors) {
    dos.set_environment({{"TMP", "C:\\TMP"}});
    EXPECT_EQ(dos.environment("TMP").value_or(""), "C:\\TMP");
    EXPECT_FALSE(dos.environment("TEMP"));
    dos.console_output('A');
    EXPECT_EQ(console.bytes, "A");
    EXPECT_EQ(dos.date_and_time().year, 2001);

    EXPECT_EQ(dos.raise_critical_error(CRITICAL_NOT_READY, 0), 3);  // no handler: fail
    std::vector<std::pair<uint8_t, uint16_t>> calls;
    vectors.critical_error = [&](uint8_t code, uint16_t ax, uint16_t, uint16_t) {
        calls.emplace_back(code, ax);
        return 1;
    };
    EXPECT_EQ(dos.raise_critical_error(CRITICAL_CRC, 1), 1);
    EXPECT_EQ(dos.raise_critical_error(CRITICAL_GENERAL, 0, false), 1);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].first, CRITICAL_CRC);
    EXPECT_EQ(calls[0].second & 0x80FF, 0x0001);
    EXPECT_EQ(calls[1].second & 0x8000, 0x8000);
}

}  // namespace
