// Writer and reader steps through DOS handles on the test machine's C:.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/dos_stream.h"
#include "image/image_file.h"
#include "platform/testing/test_machine.h"

namespace {

using image::ImageStatus;

std::vector<uint8_t> host_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_host(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class ImageFileDos : public ::testing::Test {
protected:
    platform::testing::TestMachine tm;
    platform::Dos& dos = tm.dos;
};

// Follows the order of a save: header, track map, stream, then the header again once the sizes are
// known. The result is checked twice, as raw bytes on the host and through the image reader.
TEST_F(ImageFileDos, SaveWritesUnitThenRewritesHeaderInBinary) {
    image::TrackMap map{};
    map[0] = map[1] = 1;
    // Line-end and end-of-file bytes in the sizes and the comment must reach
    // the file untouched.
    image::ImageHeader header = image::make_header(1, 149, true, map, "a\r\nb\x1a");
    {
        // The inner scope ends the file object before the host opens the same file.
        auto file = image::create_image_file(dos, "C:\\SAVE.IMG");
        ASSERT_TRUE(file);
        image::DosFileSink sink(dos, file->handle());
        image::HeaderBytes start = image::encode_header(header);
        ASSERT_TRUE(sink.write(start));
        ASSERT_TRUE(sink.write(map));
        std::vector<uint8_t> stream = {0x0D, 0x0A, 0x1A, 0x00, 0xFF};
        ASSERT_TRUE(sink.write(stream));
        // The size is chosen for its bytes: stored low byte first, 0x0A0D1A becomes 1A 0D 0A,
        // which are end-of-file, carriage return and line feed. A handle in text mode would alter
        // or stop at them.
        image::finish_compressed_header(header, 0x0A0D1A, 4);
        ASSERT_TRUE(sink.rewrite_header(header));
    }
    std::vector<uint8_t> bytes = host_bytes(tm.drive_c() / "SAVE.IMG");
    // 48 header bytes and 160 map bytes make 208, followed by the 5 stream bytes. A second header
    // that was appended instead of replacing the first would make the file longer.
    ASSERT_EQ(bytes.size(), 208u + 5);
    image::HeaderBytes expected = image::encode_header(header);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin()));
    EXPECT_EQ(bytes[8], 0x1A);
    EXPECT_EQ(bytes[9], 0x0D);
    EXPECT_EQ(bytes[10], 0x0A);
    EXPECT_EQ(bytes[12], 5);  // output count plus one
    EXPECT_TRUE(std::equal(map.begin(), map.end(), bytes.begin() + 48));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 208, bytes.end()),
              (std::vector<uint8_t>{0x0D, 0x0A, 0x1A, 0x00, 0xFF}));

    auto file = image::open_image_for_reading(dos, "C:\\SAVE.IMG");
    ASSERT_TRUE(file);
    // Starts as a failure, so the OK expected below has to come from the call.
    ImageStatus status = ImageStatus::READ_FAILED;
    auto start = image::read_image_start(dos, file->handle(), status);
    ASSERT_TRUE(start);
    EXPECT_EQ(status, ImageStatus::OK);
    EXPECT_EQ(start->header.raw_size, 0x0A0D1Au);
    EXPECT_EQ(image::comment_text(start->header), "a\r\nb\x1a");
    EXPECT_EQ(start->map, map);
    uint8_t data[8] = {};
    // Eight bytes are asked for and five remain, so the count shows both that reading starts right
    // after the map and that it stops at the end of the file.
    EXPECT_EQ(image::read_fully(dos, file->handle(), data, sizeof data), 5u);  // positioned at the data part
    EXPECT_EQ(data[0], 0x0D);
}

// A complete header with a cut-off map is accepted, while a file with a foreign or incomplete
// header is refused.
TEST_F(ImageFileDos, ReaderRejectsUnknownFilesAndZeroFillsAShortMap) {
    image::TrackMap map{};
    map.fill(1);
    image::HeaderBytes header = image::encode_header(image::make_header(0, 147, false, map, "short"));
    std::vector<uint8_t> short_map(header.begin(), header.end());
    short_map.insert(short_map.end(), 100, 1);  // 100 of the 160 map bytes
    write_host(tm.drive_c() / "SHORT.IMG", short_map);
    write_host(tm.drive_c() / "README", {'h', 'e', 'l', 'l', 'o', '\n'});
    // 30 of the 48 header bytes, so the cut falls inside the header and not in the map.
    write_host(tm.drive_c() / "CUT.IMG", std::vector<uint8_t>(header.begin(), header.begin() + 30));

    // Opening must succeed even for the files that are refused, which shows that the refusal comes
    // from reading the start and not from the open.
    auto read = [&](const char* path, ImageStatus& status) {
        auto file = image::open_image_for_reading(dos, path);
        EXPECT_TRUE(file) << path;
        return image::read_image_start(dos, file->handle(), status);
    };
    ImageStatus status = ImageStatus::OK;
    auto start = read("C:\\SHORT.IMG", status);
    ASSERT_TRUE(start);
    // Entries 99 and 100 lie on either side of the cut: the last byte present in the file and the
    // first one filled with zero.
    EXPECT_EQ(start->map[99], 1);
    EXPECT_EQ(start->map[100], 0);
    EXPECT_FALSE(read("C:\\README", status));
    EXPECT_EQ(status, ImageStatus::UNKNOWN_FILE_TYPE);
    EXPECT_FALSE(read("C:\\CUT.IMG", status));
    EXPECT_EQ(status, ImageStatus::UNKNOWN_FILE_TYPE);
    // A missing file fails at the open, before there is a handle to read from.
    EXPECT_FALSE(image::open_image_for_reading(dos, "C:\\MISSING.IMG"));
}

// Seeds for the header fuzzer: one file per interesting header.
TEST(ImageFileSeeds, WriteFuzzSeeds) {
    std::filesystem::path dir = std::filesystem::path(ZEB_BINARY_DIR) / "fuzz_seeds" / "image_header";
    std::error_code error;
    // A directory left by an earlier run is not an error, so the test can be repeated and
    // overwrites its files.
    std::filesystem::create_directories(dir, error);
    ASSERT_FALSE(error) << error.message();
    image::TrackMap all{};
    all.fill(1);
    int n = 0;
    // Seven kinds give header_0 to header_6. The parity of kind also varies the first and third
    // arguments: 147 passes 1 and false, 148 passes 0 and true. The files hold the header alone,
    // without a track map.
    for (int kind = 144; kind <= 150; ++kind) {
        image::ImageHeader h = image::make_header(kind & 1, kind, kind % 2 == 0, all, "seed comment");
        image::HeaderBytes b = image::encode_header(h);
        write_host(dir / ("header_" + std::to_string(n++)), std::vector<uint8_t>(b.begin(), b.end()));
    }
    // Four bytes, far short of a header, to give the fuzzer a start on the refusing path.
    write_host(dir / "not_an_image", {'K', 'W', 'O', 'C'});
}

}  // namespace
