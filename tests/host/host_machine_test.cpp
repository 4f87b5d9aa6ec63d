// The host machine over a raw image file: what the system writes to the
// diskette reaches the file when the system waits for a key, and when the
// machine goes.
#include "platform/host/host_machine.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "platform/floppy/image_file.h"

namespace fs = std::filesystem;
using platform::host::HostMachine;
using platform::host::HostOptions;

namespace {

constexpr size_t RAW_1440K = 1474560;
constexpr size_t SECTOR = 512;

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

class HostMachineSaves : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zeb-host-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(pattern.data()));
        dir_ = pattern;
        image_ = (dir_ / "a.img").string();
        std::ofstream(image_, std::ios::binary) << std::string(RAW_1440K, '\0');

        // Keys come from a pipe that stays open and empty: the system waits.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        input_.reset(fdopen(fds[0], "r"));
        keys_write_fd_ = fds[1];
        output_.reset(std::tmpfile());
        ASSERT_TRUE(input_ && output_);

        HostOptions options;
        options.quiet = true;
        options.drive_a.images = {image_};
        options.terminal = {output_.get(), input_.get(), "xterm-256color", 25, 80};
        auto opened = HostMachine::open(options);
        ASSERT_TRUE(opened.machine) << opened.error;
        host_ = std::move(opened.machine);
    }
    void TearDown() override {
        host_.reset();
        if (keys_write_fd_ >= 0) ::close(keys_write_fd_);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Writes the first sector of A: through the disk BIOS, as the system
    // does: the first call after the insertion reports the change.
    void write_first_sector(uint8_t fill) {
        platform::Machine m = host_->machine({"C:\\ZEB.EXE"});
        std::vector<uint8_t> data(SECTOR, fill);
        platform::DiskRequest request;
        request.function = platform::DISK_WRITE;
        request.sector = 1;
        request.count = 1;
        request.buffer = data.data();
        request.buffer_size = data.size();
        uint8_t status = m.disk_bios.call(request).status;
        if (status == platform::DISK_CHANGED) status = m.disk_bios.call(request).status;
        ASSERT_EQ(status, platform::DISK_OK);
    }

    std::vector<uint8_t> first_sector_in_file() const {
        std::ifstream in(image_, std::ios::binary);
        std::vector<uint8_t> bytes(SECTOR);
        in.read(reinterpret_cast<char*>(bytes.data()), SECTOR);
        return bytes;
    }
    bool file_holds(uint8_t fill) const { return first_sector_in_file() == std::vector<uint8_t>(SECTOR, fill); }

    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path dir_;
    std::string image_;
    std::unique_ptr<FILE, FileCloser> input_;
    std::unique_ptr<FILE, FileCloser> output_;
    int keys_write_fd_ = -1;
    std::unique_ptr<HostMachine> host_;
};

TEST_F(HostMachineSaves, AChangeReachesTheFileWhenTheSystemWaitsForAKey) {
    write_first_sector(0x5A);
    EXPECT_TRUE(file_holds(0x00)) << "saved at the write";
    // A key check between pieces of work returns at once and saves nothing.
    EXPECT_FALSE(host_->keyboard().peek_key());
    EXPECT_TRUE(file_holds(0x00)) << "saved in the middle of the work";

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!file_holds(0x5A) && std::chrono::steady_clock::now() < deadline) {
        EXPECT_FALSE(host_->keyboard().peek_key());
    }
    EXPECT_TRUE(file_holds(0x5A)) << "not saved while the system waited for a key";
    EXPECT_EQ(files(), std::vector<std::string>{"a.img"});
}

TEST_F(HostMachineSaves, AChangeReachesTheFileWhenTheMachineGoes) {
    write_first_sector(0xA5);
    host_.reset();
    EXPECT_TRUE(file_holds(0xA5));
    EXPECT_EQ(files(), std::vector<std::string>{"a.img"});
}

// A layout the raw file cannot hold (track 0 formatted with 1024-byte
// sectors) stays in memory, the file untouched, and the status line says
// how to keep it.
TEST_F(HostMachineSaves, AChangeTheFileCannotHoldIsKeptAndTheStatusLineSaysSo) {
    platform::Machine m = host_->machine({"C:\\ZEB.EXE"});
    std::vector<uint8_t> fields;
    for (uint8_t r = 1; r <= 8; ++r) fields.insert(fields.end(), {0, 0, r, 3});
    platform::DiskRequest format;
    format.function = platform::DISK_FORMAT;
    format.count = 8;
    format.buffer = fields.data();
    format.buffer_size = fields.size();
    uint8_t status = m.disk_bios.call(format).status;
    if (status == platform::DISK_CHANGED) status = m.disk_bios.call(format).status;
    ASSERT_EQ(status, platform::DISK_OK);

    host_->save_diskettes();
    const std::string& line = host_->terminal().status_text();
    EXPECT_NE(line.find("A: a.img: not saved"), std::string::npos) << line;
    EXPECT_NE(line.find("F12 S: save as .d88/.imd"), std::string::npos) << line;
    EXPECT_LE(line.size(), 80u) << "the whole hint fits the status line";
    EXPECT_TRUE(file_holds(0x00));
    EXPECT_TRUE(host_->drive_a().modified());
}

// At the end of the program a diskette whose file cannot be written is not
// lost unasked: the user retries, saves it under another name, or discards
// it, which the exit code then tells.
TEST_F(HostMachineSaves, AtTheEndAnUnsavedDisketteIsRetriedSavedElsewhereOrDiscarded) {
    struct Case {
        const char* name;
        std::string keys;
        bool kept;
        const char* saved_as;  // the file the change went to, or none
    };
    const Case cases[] = {
        {"discard", "d", false, nullptr},
        {"save as", "s", true, "elsewhere.d88"},
        {"retry", "r", true, "a.img"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        write_first_sector(0x77);
        // The image's directory goes away: its file cannot be replaced.
        const fs::path moved = dir_.string() + ".moved";
        fs::rename(dir_, moved);
        std::string keys = c.keys;
        if (c.saved_as && std::string(c.saved_as) != "a.img") {
            // The suggested name erased, then the new one typed.
            keys += std::string(200, '\x7F');
            keys += (moved / c.saved_as).string() + "\r";
        }
        if (std::string(c.name) == "retry") {
            // The first try fails; the directory comes back; R again.
            keys = "r";
            ASSERT_EQ(::write(keys_write_fd_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
            std::thread back([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                fs::rename(moved, dir_);
                const char again = 'r';
                (void)::write(keys_write_fd_, &again, 1);
            });
            EXPECT_TRUE(host_->settle_diskettes());
            back.join();
            EXPECT_TRUE(file_holds(0x77));
            continue;
        }
        ASSERT_EQ(::write(keys_write_fd_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
        EXPECT_EQ(host_->settle_diskettes(), c.kept);
        fs::rename(moved, dir_);
        EXPECT_TRUE(file_holds(0x00)) << "the file keeps what was saved last";
        if (c.saved_as) {
            auto opened = platform::floppy::open_image_file((dir_ / c.saved_as).string());
            ASSERT_TRUE(opened.ok()) << opened.error;
            EXPECT_EQ(opened.value->diskette.track(0, 0).sectors[0].data[0], 0x77);
        }
    }
}

}  // namespace
