// "V" on the filer's bar: the image header summary box.
#include "image/image_file.h"
#include "platform/floppy/d88_image.h"
#include "platform/floppy/imd_image.h"
#include "platform/floppy/raw_image.h"
#include "tests/filer/filer_fixture.h"

namespace filer_test {
namespace {

// Each test writes its files, queues keys and then() checks in the order the filer will meet them,
// and lets run() play the queue, so a check sees the screen as the keys before it left it. Checks
// share captured locals such as a screen dump taken before the box opens, and these must live
// until run() returns.
class Preview : public FilerTest {
protected:
    // Writes a valid encoded header with ten zero bytes in place of the track data. The sizes
    // given here go only into the header, so a box showing 312KB for such a tiny file proves that
    // its figures come from the header.
    void image_file(const char* name, int kind, bool compressed, uint32_t raw, uint32_t stored, std::string comment) {
        image::ImageHeader h = image::make_header(0, kind, compressed, image::TrackMap{}, comment);
        h.raw_size = raw;
        h.stored_size = stored;
        image::HeaderBytes b = image::encode_header(h);
        std::vector<uint8_t> bytes(b.begin(), b.end());
        bytes.resize(208 + 10, 0);
        file_bytes(name, bytes);
    }
    // Line r of the box opened under the bar on window row bar.
    std::string box_line(int bar, int r) const {
        // The bar's row is Y + 4 + bar and the box's top frame lies one below it, so r = 1 is the
        // first text line. The 42 cells end just before the right frame at X + 45.
        std::string s = tm.text_at(X + 3, Y + 5 + bar + r, 42);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
};

TEST_F(Preview, ShowsTheTwoExampleHeadersAndUnknownFiles) {
    image_file("A.IMG", 146, true, 80 * 9216, 312456, "eighty tracks");
    // A 32-byte comment is the widest case: "COMMENT [" and "]" bring it to 42 cells, exactly the
    // inside of the box.
    image_file("B.IMG", 147, false, 154 * 8192, 154 * 8192, std::string(32, 'c'));
    file_bytes("README", {'t', 'e', 'x', 't', '\r', '\n'});
    image_file("D.IMG", 151, false, 0, 0, "bad kind");
    dir("SUB");
    std::string before;
    then([&] { before = tm.dump(); });
    // If a box did open here, it would swallow the DOWN that follows and every later row would be
    // off by one.
    keys_of({keys::ch('v')});  // on SUB: nothing, no key awaited
    then([&] { EXPECT_EQ(tm.dump(), before); });
    keys_of({keys::DOWN, keys::ch('v')});
    then([&] {
        EXPECT_EQ(box_line(1, 1), "FILE    [A.IMG]");
        EXPECT_EQ(box_line(1, 2), "COMMENT [eighty tracks]");
        // Sizes are divided by 1000 and cut, not rounded: 80 * 9216 = 737280 gives 737KB and
        // 312456 gives 312KB. The track count is the raw size over 9216 bytes a track.
        EXPECT_EQ(box_line(1, 3), "TYPE:1.44MB(圧縮)  80TRK 312KB/737KB");
        EXPECT_EQ(tm.attr_at(X + 1, Y + 5 + 1), 0x0B);  // the box frame
    });
    // The open box takes one key, so a throwaway 'x' has to come before DOWN can move the bar.
    keys_of({keys::ch('x'), keys::DOWN, keys::ch('V')});
    then([&] {
        EXPECT_EQ(box_line(2, 2), "COMMENT [" + std::string(32, 'c') + "]");
        EXPECT_EQ(box_line(2, 3), "TYPE:JPN2HD(非圧縮) 154TRK 1261KB/1261KB");
    });
    keys_of({keys::ch('x'), keys::DOWN, keys::ch('v')});
    then([&] {
        EXPECT_EQ(box_line(3, 1), "FILE    [D.IMG]");
        EXPECT_EQ(box_line(3, 2), "Unknown file type");
        EXPECT_EQ(tm.attr_at(X + 3, Y + 5 + 3 + 2), 0x0C);
        EXPECT_EQ(box_line(3, 3), "");
    });
    keys_of({keys::ch('x'), keys::DOWN, keys::ch('v')});
    then([&] {
        EXPECT_EQ(box_line(4, 1), "FILE    [README]");
        EXPECT_EQ(box_line(4, 2), "Unknown file type");
    });
    key(keys::ch('x'));
    key(keys::ESC);
    EXPECT_EQ(run("C:\\", 1), -1);
}

TEST_F(Preview, OpensAboveTheBarNearTheBottomAndRestoresTheScreen) {
    for (int i = 0; i < 20; ++i) image_file(("F" + std::to_string(10 + i) + ".IMG").c_str(), 144, false, 4608, 4608, "");
    std::string before;
    for (int i = 0; i < LEN - 1; ++i) key(keys::DOWN);  // row 17: no room below
    then([&] { before = tm.dump(); });
    key(keys::ch('v'));
    then([&] {
        // With the bar on row 17 the box's five rows end directly above it, so box_line(), which
        // counts downwards from the bar, cannot be used. The entry there is F27 because the names
        // start at F10.
        int top = Y + 4 + (LEN - 1) - 5;
        EXPECT_EQ(tm.text_at(X + 3, top + 1, 16), "FILE    [F27.IMG");
        EXPECT_EQ(tm.text_at(X + 3, top + 3, 27), "TYPE:720KB(非圧縮)   1TRK 4");
    });
    key(keys::ch('x'));
    then([&] { EXPECT_EQ(tm.dump(), before); });
    key(keys::ESC);
    EXPECT_EQ(run("C:\\", 1), -1);
}

TEST_F(Preview, ControlBytesAndDamagedSizesStayInsideTheBox) {
    struct Case {
        const char* name;
        std::string comment;
        uint32_t raw;
        const char* comment_line;
        const char* type_line;
    };
    // The names sort in the order of this table, so the bar's row also serves as the index into
    // it.
    const Case cases[] = {
        {"CTRL.IMG", "one\rtwo\nthree\aring\bback\x1a\x7f", 80 * 9216, "COMMENT [one two three ring back  ]",
         "TYPE:1.44MB(非圧縮)  80TRK 737KB/737KB"},
        // The most a damaged header can ask for: 49 cells, cut at the frame.
        {"HUGE.IMG", "", 0xFFFFFFFF, "COMMENT []", "TYPE:1.44MB(非圧縮) 466033TRK 4294967KB/42"},
    };
    for (const Case& c : cases) image_file(c.name, 146, false, c.raw, c.raw, c.comment);
    paint_background();
    std::string before;
    std::vector<uint8_t> outside;
    for (int bar = 0; bar < 2; ++bar) {
        // bar is captured by value because the loop has finished by the time the check runs;
        // before and outside are refilled for each file.
        then([&, bar] {
            before = tm.dump();
            outside = cells_outside(X + 1, Y + 5 + bar, X + 1 + 48, Y + 5 + bar + 5);
        });
        key(keys::ch('v'));
        then([&, bar] {
            const Case& c = cases[bar];
            EXPECT_EQ(box_line(bar, 1), std::string("FILE    [") + c.name + "]");
            EXPECT_EQ(box_line(bar, 2), c.comment_line);
            EXPECT_EQ(box_line(bar, 3), c.type_line);
            // The rectangle left out of the outside comparison reaches X + 49, past the frame at X
            // + 45, so text running over the frame needs its own check.
            EXPECT_EQ(tm.char_at(X + 1 + 44, Y + 5 + bar + 3), 0x05);  // the frame stays
            EXPECT_TRUE(cells_outside(X + 1, Y + 5 + bar, X + 1 + 48, Y + 5 + bar + 5) == outside) << tm.dump();
        });
        key(keys::ch('x'));
        then([&] { EXPECT_EQ(tm.dump(), before); });
        key(keys::DOWN);
    }
    key(keys::ESC);
    EXPECT_EQ(run("C:\\", 1), -1);
    EXPECT_TRUE(tm.speaker.tones.empty());  // no bell from 07h
}

// Every track of `cylinders` with n sectors of 128 << code bytes; byte 24 of
// the boot sector boot_spt.
platform::floppy::Diskette plain(int cylinders, int sectors, uint8_t code, int boot_spt,
                                 platform::floppy::Density density = platform::floppy::Density::HD) {
    platform::floppy::Diskette d(density);
    for (int c = 0; c < cylinders; ++c)
        for (int h = 0; h < 2; ++h)
            d.set_track(c, h, platform::floppy::make_track(c, h, sectors, code, 0x41, d.native_rate()));
    // Offset 24 is the low byte of the sectors-per-track field in a DOS boot sector; the fill byte
    // 41h would otherwise stand there.
    d.track_for_change(0, 0).sectors[0].data[24] = static_cast<uint8_t>(boot_spt);
    return d;
}

// A diskette image of the drives shows as an image file of all tracks of
// its format: the container in place of the compression, the tracks it
// holds whole, the file's size and theirs, what it keeps as a comment.
TEST_F(Preview, ShowsRawD88AndImdFilesAsImagesOfTheirFormat) {
    platform::floppy::Diskette jpn = plain(77, 8, 3, 8);
    const std::string name = "MY DISK";
    std::copy(name.begin(), name.end(), jpn.extras.d88_name.begin());
    platform::floppy::Diskette dd = plain(80, 9, 2, 9, platform::floppy::Density::DD);
    // One track fewer makes the box count what the file holds, not what the format has: 159 tracks
    // of 4608 bytes are 732672, shown as 732KB.
    dd.unformat_track(79, 1);
    const auto d88 = platform::floppy::save_d88(jpn).value.value();
    // The box drops the version line and the final line end; the CR and LF between the two lines
    // become two blanks.
    const auto imd = platform::floppy::save_imd(dd, "IMD 1.18: 01/02/2024 03:04:05\r\nline one\r\nline two\r\n")
                         .value.value();
    file_bytes("DISK.D88", d88);
    file_bytes("DISK.IMD", imd);
    file_bytes("RAW.IMG", platform::floppy::save_raw(plain(80, 18, 2, 18)).value.value());
    // Ten sectors a track match none of the known formats, so a well-formed D88 file still shows
    // as unknown.
    file_bytes("TEN.D88", platform::floppy::save_d88(plain(80, 10, 2, 0)).value.value());
    const auto kb = [](size_t n) { return std::to_string(n / 1000) + "KB"; };
    const std::vector<std::vector<std::string>> boxes = {
        {"FILE    [DISK.D88]", "COMMENT [MY DISK]", "TYPE:JPN2HD(D88) 154TRK " + kb(d88.size()) + "/1261KB"},
        {"FILE    [DISK.IMD]", "COMMENT [line one  line two]", "TYPE:720KB(IMD) 159TRK " + kb(imd.size()) + "/732KB"},
        {"FILE    [RAW.IMG]", "COMMENT []", "TYPE:1.44MB(RAW) 160TRK 1474KB/1474KB"},
        {"FILE    [TEN.D88]", "Unknown file type", ""},
    };
    for (int bar = 0; bar < static_cast<int>(boxes.size()); ++bar) {
        key(keys::ch('v'));
        then([&, bar] {
            const auto& box = boxes[static_cast<size_t>(bar)];
            for (int r = 0; r < 3; ++r) EXPECT_EQ(box_line(bar, r + 1), box[static_cast<size_t>(r)]);
        });
        keys_of({keys::ch('x'), keys::DOWN});
    }
    key(keys::ESC);
    EXPECT_EQ(run("C:\\", 1), -1);
}

}  // namespace
}  // namespace filer_test
