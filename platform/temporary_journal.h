#pragma once
// A journal of the temporary files our programs give a name on the host
// (to put a new file over an old one takes a rename from a name of its
// own). A kill between naming and renaming would leave such a file behind
// for good; the journal lets the next start or save remove it, and only it:
// a file is removed when the process that recorded it is gone and its name
// still holds the very file (device and inode) that was recorded.
#include <sys/types.h>

#include <string>
#include <utility>

namespace platform {

// "ZEBTEMP.JNL" beside the ZEB.INI the programs use (platform/settings_directory.h):
// the executable's directory when it holds one, else the configuration directory.
[[nodiscard]] std::string journal_path();

class TemporaryJournal {
public:
    explicit TemporaryJournal(std::string path = journal_path()) : path_(std::move(path)) {}

    // Records the file open as file_fd as this process's temporary, about to
    // be named `name` in the directory (or just named, in place of its
    // record_new). False when the journal cannot be written (a read-only
    // program directory): the file is then named all the same, and only a
    // kill in that moment leaves it.
    [[nodiscard]] bool record(int directory_fd, const std::string& name, int file_fd) const;
    // Where a file can only be made under its name (no unnamed files): the
    // name before it is made. Until record() gives its inode, only an empty
    // file made since is taken for it.
    [[nodiscard]] bool record_new(int directory_fd, const std::string& name) const;
    // The name is gone (renamed into place or removed): nothing to sweep.
    void forget(int directory_fd, const std::string& name) const;
    // Removes the recorded files whose process is gone (it ended, or the
    // machine was started again) and whose name holds the recorded inode;
    // drops those records, keeps those of running processes.
    void sweep() const;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A temporary name in a directory, recorded in the journal while it exists.
// Unless kept (renamed into place), the name is removed when this ends.
class JournaledName {
public:
    JournaledName(TemporaryJournal journal, int directory_fd, std::string name)
        : journal_(std::move(journal)), directory_fd_(directory_fd), name_(std::move(name)) {}
    JournaledName(const JournaledName&) = delete;
    JournaledName& operator=(const JournaledName&) = delete;
    ~JournaledName();

    const std::string& name() const { return name_; }
    // It was renamed into place: the name is gone, nothing to remove.
    void keep() { kept_ = true; }

private:
    TemporaryJournal journal_;
    int directory_fd_;
    std::string name_;
    bool kept_ = false;
};

}  // namespace platform
