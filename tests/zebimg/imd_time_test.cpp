// An IMD made by convert records the time of its source, not of the run:
// the same input gives the same bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <string>

#include "tests/zebimg/zebimg_rig.h"

namespace {

using namespace zebimg_rig;

// The header line of an IMD file, up to the end of its time.
std::string header_line(const fs::path& imd) {
    // The whole file is read, but only the text before the first carriage return is kept. A file
    // without one would come back entire, so the comparison in the test would fail and show it.
    const std::vector<uint8_t> bytes = fat_image::read_file(imd);
    const std::string text(bytes.begin(), bytes.end());
    return text.substr(0, text.find('\r'));
}

// Sets the access and modification times alike. The ASSERT returns from this helper only: on
// failure the test is marked failed but its body runs on.
void set_modified(const fs::path& path, std::time_t when) {
    const struct utimbuf times {when, when};
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

TEST(ImdTime, TheHeaderTakesTheSourcesTimeSoTwoRunsGiveTheSameBytes) {
    fat_image::ScratchDirectory dir;
    for (const char* source : {"in.img", "in.d88", "in.zeb"}) {
        SCOPED_TRACE(source);
        const fs::path in = dir.path() / source;
        ASSERT_EQ(run_tool({"create", "--force", "--type", "1.44", in.string()}).code, 0);
        // 2 March 2001, 04:05:06 local time.
        std::tm local{};
        // struct tm counts years from 1900 and months from 0, so 101 is 2001 and 2 is March.
        local.tm_year = 101;
        local.tm_mon = 2;
        local.tm_mday = 2;
        local.tm_hour = 4;
        local.tm_min = 5;
        local.tm_sec = 6;
        // -1 leaves mktime to find out whether summer time applies, so the local clock time holds
        // in whatever zone the test runs.
        local.tm_isdst = -1;
        set_modified(in, std::mktime(&local));
        const fs::path first = dir.path() / "first.imd";
        const fs::path second = dir.path() / "second.imd";
        // Both output names are used again for each source, so from the second pass on they
        // already exist and --force is needed.
        ASSERT_EQ(run_tool({"convert", "--force", in.string(), first.string()}).code, 0);
        ASSERT_EQ(run_tool({"convert", "--force", in.string(), second.string()}).code, 0);
        EXPECT_EQ(header_line(first), "IMD 1.18: 02/03/2001 04:05:06");
        EXPECT_EQ(fat_image::read_file(first), fat_image::read_file(second));
    }
}

TEST(ImdTime, AnImdKeepsItsOwnHeaderWhateverTheFilesTime) {
    fat_image::ScratchDirectory dir;
    const fs::path in = dir.path() / "in.img";
    const fs::path imd = dir.path() / "a.imd";
    const fs::path again = dir.path() / "b.imd";
    ASSERT_EQ(run_tool({"create", "--type", "720", in.string()}).code, 0);
    // The two times lie decades apart, so a second conversion that took its time from the file
    // would write another header and the bytes would differ.
    set_modified(in, 1000000000);
    ASSERT_EQ(run_tool({"convert", in.string(), imd.string()}).code, 0);
    set_modified(imd, 2000000000);
    ASSERT_EQ(run_tool({"convert", imd.string(), again.string()}).code, 0);
    EXPECT_EQ(fat_image::read_file(imd), fat_image::read_file(again));
}

}  // namespace
