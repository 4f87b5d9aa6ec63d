// zebimg create: a blank diskette image as other tools read it, byte for
// byte what the format dialog makes of a blank diskette.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "ops/format.h"
#include "tests/ops/ops_rig.h"
#include "tests/zebimg/zebimg_rig.h"

namespace {

using namespace zebimg_rig;
namespace keys = platform::testing::keys;
using platform::floppy::Density;

// The scripted keys below wait for this heading, and so do the label's characters, so they reach
// the dialog and no earlier screen.
constexpr const char* TITLE = "FLOPPY DISK FORMAT";

// The format dialog's physical method, no verify, on a blank diskette in
// drive `drive`, `right` steps on the type field; the clock at the time
// the tool is given (SOURCE_DATE_EPOCH below), so the serials agree.
std::vector<uint8_t> formatted_by_dialog(int drive, Density density, int right, const std::string& label) {
    struct Dialog : rig::OpsRig {
    } r;
    // Method and verify are set here because the key script moves past those fields with DOWN and
    // never changes them.
    r.ctx.settings.format_method = 1;
    r.ctx.settings.format_verify = 1;
    r.ctx.settings.three_mode_drive = 1;
    // Local time here is the same minute as FixedPresent's epoch value read in UTC. A different
    // minute on either side would give other serials and break the byte comparison.
    r.tm.clock.set_local_time({2010, 1, 1, 12, 34, 0});
    r.insert(drive, Diskette(density));
    // All keys are queued before format_disk starts, since that call returns only when the dialog
    // is over. Two DOWNs reach the type field, `right` steps choose the type, and two more DOWNs
    // lead to the label.
    r.keys.key_when(TITLE, keys::DOWN);
    r.keys.key_when(TITLE, keys::DOWN);
    for (int i = 0; i < right; ++i) r.keys.key_when(TITLE, keys::RIGHT);
    r.keys.key_when(TITLE, keys::DOWN);
    r.keys.key_when(TITLE, keys::DOWN);
    r.type(TITLE, label);
    r.keys.key_when(TITLE, keys::ENTER);
    r.keys.key_when("準備はＯＫ？", keys::ENTER);
    // Declining another diskette ends the dialog after one format, so format_disk can return.
    r.keys.key_when("続けますか？", 'N');
    EXPECT_EQ(ops::format_disk(r.ctx, drive), 0);
    // A key left over means that a screen the script waited for did not come, so the dialog took
    // another path than the one intended.
    EXPECT_TRUE(r.keys.empty()) << r.tm.dump();
    return raw_bytes(*r.drive(drive).diskette());
}

// The present the tool takes, for one test: 2010-01-01 12:34 UTC.
class FixedPresent {
public:
    FixedPresent() {
        // 2010-01-01 00:00 UTC is 1262304000; 12 hours and 34 minutes add 45240 seconds, which
        // gives 1262349240.
        setenv("SOURCE_DATE_EPOCH", "1262349240", 1);
        setenv("TZ", "UTC", 1);
        // The C library may keep the zone it read earlier, so tzset makes it take up the changed
        // TZ. Without UTC the tool's local time could differ from the dialog's 12:34.
        tzset();
    }
    ~FixedPresent() {
        // Later tests in this process must not inherit the fixed time or zone.
        unsetenv("SOURCE_DATE_EPOCH");
        unsetenv("TZ");
        tzset();
    }
    // A copy's destructor would remove the variables while the first object is still in scope.
    FixedPresent(const FixedPresent&) = delete;
    FixedPresent& operator=(const FixedPresent&) = delete;
};

TEST(Create, EachTypeIsWhatTheFormatDialogWritesAndOtherToolsReadIt) {
    const FixedPresent present;
    struct Case {
        const char* type;
        int drive;
        Density density;
        int right;
        const char* label;  // empty for none
        size_t size;
    };
    // The sizes are cylinders x heads x sectors x bytes: 80 x 2 x 18 x 512 = 1474560, and for
    // jpn2hd 77 x 2 x 8 x 1024 = 1261568.
    for (const Case& c : {Case{"1.44", 0, Density::HD, 0, "my disk", 1474560},
                          Case{"1.2", 1, Density::HD, 0, "backup 1", 1228800},
                          Case{"720", 0, Density::DD, 2, "", 737280},
                          Case{"jpn2hd", 1, Density::HD, 2, "", 1261568}}) {
        SCOPED_TRACE(c.type);
        fat_image::ScratchDirectory dir;
        const fs::path out = dir.path() / "new.img";
        std::vector<std::string> args = {"create", "--type", c.type, out.string()};
        if (*c.label) args.insert(args.end(), {"--label", c.label});
        const Result run = run_tool(args);
        ASSERT_EQ(run.code, 0) << run.err;
        const std::vector<uint8_t> image = fat_image::read_file(out);
        // A wrong size stops the test here, before the byte comparison and the outside tools.
        ASSERT_EQ(image.size(), c.size);
        EXPECT_EQ(image, formatted_by_dialog(c.drive, c.density, c.right, c.label));
        // The root directory must be empty for mdir, also on a diskette with a volume label.
        EXPECT_NE(fat_image::mtools_output(image, "mdir").find("No files"), std::string::npos)
            << fat_image::mtools_output(image, "mdir");
        // This skips the label check too, which jpn2hd has no use for: the tool refuses a label
        // for that type.
        if (std::string(c.type) == "jpn2hd") continue;  // fsck.fat takes no 1024-byte sectors
        EXPECT_EQ(fat_image::run("fsck.fat -n " + fat_image::quoted(out)), 0);
        const std::string label = fat_image::mtools_output(image, "mlabel -s");
        if (*c.label) {
            // The label goes in as "my disk" and is stored in capitals, so mlabel has to show "MY
            // DISK".
            std::string upper = c.label;
            for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            EXPECT_NE(label.find(upper), std::string::npos) << label;
        } else {
            EXPECT_NE(label.find("has no label"), std::string::npos) << label;
        }
    }
}

TEST(Create, TheContainerComesFromToOrTheExtension) {
    fat_image::ScratchDirectory dir;
    const fs::path raw = dir.path() / "a.img";
    ASSERT_EQ(run_tool({"create", "--type", "1.44", "--label", "one", raw.string()}).code, 0);
    // An empty second value leaves out --to, so the extension decides. For e.bin only --to names
    // the container.
    for (const auto& [name, to, kind] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"b.d88", "", "D88"}, {"c.imd", "", "IMD"}, {"d.zeb", "", "zeb"}, {"e.bin", "d88", "D88"}}) {
        SCOPED_TRACE(name);
        const fs::path out = dir.path() / name;
        std::vector<std::string> args = {"create", "--type", "1.44", "--label", "one", out.string()};
        if (!to.empty()) args.insert(args.end(), {"--to", to});
        const Result run = run_tool(args);
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_NE(run_tool({"info", out.string()}).out.find("kind: " + kind), std::string::npos);
        // The same diskette in another container.
        EXPECT_EQ(run_tool({"compare", raw.string(), out.string()}).code, 0);
    }
}

TEST(Create, RefusesWhatItCannotMake) {
    fat_image::ScratchDirectory dir;
    const std::string out = (dir.path() / "x.img").string();
    const std::string taken = (dir.path() / "taken.img").string();
    fat_image::write_file(taken, "keep");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Each case breaks one rule and must fail with its own message. "twelve bytes" is 12
    // characters, one more than a label holds.
    for (const Case& c : std::vector<Case>{
             {{"create", "--type", "1.44"}, "OUT is needed"},
             {{"create", "--type", "1.44", out, "more"}, "too many arguments"},
             {{"create", out}, "--type is needed"},
             {{"create", "--type", "2.88", out}, "not 2.88"},
             {{"create", "--type", "1.44", "--x", out}, "unknown option --x"},
             {{"create", "--type", "jpn2hd", "--label", "a", out}, "JPN2HD diskette has no volume label"},
             {{"create", "--type", "1.44", "--label", "twelve bytes", out}, "a label holds 11"},
             {{"create", "--type", "1.44", "--label", "a.b", out}, "may not hold \".\""},
             {{"create", "--type", "1.44", (dir.path() / "x.txt").string()}, "names no container"},
             {{"create", "--type", "1.44", taken}, "exists already"},
         }) {
        SCOPED_TRACE(c.message);
        const Result run = run_tool(c.args);
        EXPECT_EQ(run.code, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // One check after the loop covers the refused commands that named this path.
    EXPECT_FALSE(fs::exists(out));
    // "keep" is 4 bytes, so the refusal left the existing file as it was. With --force the same
    // path then becomes a full 720 KB image.
    EXPECT_EQ(fat_image::read_file(taken).size(), 4u);
    ASSERT_EQ(run_tool({"create", "--force", "--type", "720", taken}).code, 0);
    EXPECT_EQ(fat_image::read_file(taken).size(), 737280u);
}

}  // namespace
