// The journal of named temporaries: what a killed process recorded goes at
// the next sweep, and nothing else ever does.
#include "platform/temporary_journal.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/unique_fd.h"

namespace fs = std::filesystem;
using platform::TemporaryJournal;
using platform::UniqueFd;

namespace {

class Journal : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("zeb_journal_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "files");
        folder_ = UniqueFd(::open((dir_ / "files").c_str(), O_RDONLY | O_DIRECTORY));
    }
    void TearDown() override { fs::remove_all(dir_); }

    TemporaryJournal journal() const { return TemporaryJournal((dir_ / "ZEBTEMP.JNL").string()); }
    fs::path file(const std::string& name) const { return dir_ / "files" / name; }

    // Makes the file and records it, in a child that then ends as a kill
    // would end it.
    void record_and_die(const std::string& name) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::ofstream(file(name)) << "left";
            UniqueFd fd(::open(file(name).c_str(), O_RDONLY));
            ::_exit(journal().record(folder_.get(), name, fd.get()) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_EQ(WEXITSTATUS(status), 0);
    }

    // The name recorded before its file is made, as where no unnamed file
    // can be; killed before the inode was recorded.
    void record_new_and_die(const std::string& name, const std::string& bytes) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const bool recorded = journal().record_new(folder_.get(), name);
            std::ofstream(file(name)) << bytes;
            ::_exit(recorded ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_EQ(WEXITSTATUS(status), 0);
    }

    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_ / "files")) names.insert(e.path().filename().string());
        return names;
    }

    fs::path dir_;
    UniqueFd folder_;
};

TEST_F(Journal, ASweepRemovesOnlyTheRecordedFilesOfProcessesThatAreGone) {
    record_and_die("GONE.$$$");
    record_and_die("REPLACED.$$$");
    // The name now holds another file (the same inode number, likely).
    fs::remove(file("REPLACED.$$$"));
    std::ofstream(file("REPLACED.$$$")) << "a user's";
    // A running process's temporary: this one's.
    std::ofstream(file("MINE.$$$")) << "mine";
    {
        UniqueFd fd(::open(file("MINE.$$$").c_str(), O_RDONLY));
        ASSERT_TRUE(journal().record(folder_.get(), "MINE.$$$", fd.get()));
    }
    std::ofstream(file("OTHER.$$$")) << "never recorded";
    // Killed between the record of a name and that of its inode: only the
    // empty file it had just made is taken for its own.
    record_new_and_die("JUST.$$$", "");
    record_new_and_die("TAKEN.$$$", "a user's file that was there");

    journal().sweep();
    EXPECT_EQ(files(), (std::set<std::string>{"MINE.$$$", "OTHER.$$$", "REPLACED.$$$", "TAKEN.$$$"}));

    // Once forgotten, the running process's file is no record's either, and
    // an empty journal is no file of ours left behind.
    journal().forget(folder_.get(), "MINE.$$$");
    journal().sweep();
    EXPECT_EQ(files().count("MINE.$$$"), 1u);
    EXPECT_FALSE(fs::exists(dir_ / "ZEBTEMP.JNL"));
}

TEST_F(Journal, ARecordFromAnEarlierBootOrATornLineIsNoRunningProcess) {
    std::ofstream(file("OLD.$$$")) << "left before a power cut";
    {
        UniqueFd fd(::open(file("OLD.$$$").c_str(), O_RDONLY));
        ASSERT_TRUE(journal().record(folder_.get(), "OLD.$$$", fd.get()));
    }
    // The same pid and start time after a restart: only the boot id differs.
    std::string line;
    std::getline(std::ifstream(dir_ / "ZEBTEMP.JNL"), line);
    std::istringstream fields(line);
    std::string pid, start, boot, rest;
    fields >> pid >> start >> boot;
    std::getline(fields, rest);
    std::ofstream(dir_ / "ZEBTEMP.JNL", std::ios::trunc)
        << pid << ' ' << start << " 00000000-0000-0000-0000-000000000000" << rest << "\n"
        << pid << ' ' << start << " torn";

    journal().sweep();
    EXPECT_TRUE(files().empty());
    EXPECT_FALSE(fs::exists(dir_ / "ZEBTEMP.JNL"));
}

}  // namespace
