#pragma once
// Guards for DOS files: an open handle closed on every way out, and a new
// file written under a name of its own beside its target and moved over it
// once complete, removed on every other way out.
//
// The rule for DOS calls made on the way out (destructors): a failure
// there is dropped, never thrown. A critical error's Abort may raise one
// while another Abort unwinds, and a destructor must not throw.
#include <string>
#include <string_view>
#include <utility>

#include "platform/dos.h"

namespace platform {

// Runs a DOS call on the way out, by the rule above.
template <class Call>
void on_the_way_out(Call&& call) noexcept {
    try {
        std::forward<Call>(call)();
    } catch (...) {
    }
}

class DosFile {
public:
    DosFile(Dos& dos, int handle) : dos_(&dos), handle_(handle) {}
    explicit DosFile(Dos& dos) : dos_(&dos) {}
    DosFile(DosFile&& other) noexcept : dos_(other.dos_), handle_(std::exchange(other.handle_, -1)) {}
    // Closes the file it held, as the destructor does.
    DosFile& operator=(DosFile&& other) noexcept {
        if (this != &other) {
            close_on_the_way_out();
            dos_ = other.dos_;
            handle_ = std::exchange(other.handle_, -1);
        }
        return *this;
    }
    DosFile(const DosFile&) = delete;
    DosFile& operator=(const DosFile&) = delete;
    ~DosFile() { close_on_the_way_out(); }

    int handle() const { return handle_; }
    bool is_open() const { return handle_ >= 0; }
    // Closes now; true when DOS closed it (or it was closed already).
    bool close() {
        if (handle_ < 0) return true;
        return dos_->close(std::exchange(handle_, -1)).ok();
    }

private:
    void close_on_the_way_out() noexcept {
        on_the_way_out([this] { (void)close(); });
    }

    Dos* dos_;
    int handle_ = -1;
};

class PendingFile {
public:
    // temp: the name to write under, beside target; when a file is there,
    // a numbered name is taken instead, so a user's file is never touched.
    PendingFile(Dos& dos, std::string target, std::string temp)
        : dos_(dos), target_(std::move(target)), temp_(std::move(temp)), file_(dos) {}
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile() {
        on_the_way_out([this] { discard(); });
    }

    [[nodiscard]] bool create() {
        DosResult<int> made = dos_.create_unused(temp_, 0);
        if (!made.ok()) return false;
        file_ = DosFile(dos_, made.value);
        created_ = true;
        return true;
    }
    int handle() const { return file_.handle(); }

    // Closes and removes the new file now; the target stays as it was. A
    // close that fails does not matter for a file that goes.
    void discard() {
        file_ = DosFile(dos_);
        if (created_) (void)dos_.remove(temp_);
        created_ = false;
    }

    enum class Commit { DONE, CLOSE_FAILED, REPLACE_FAILED };
    // Closes the new file and moves it over the target; on a failure the
    // new file stays pending, for discard (or the destructor) to remove.
    [[nodiscard]] Commit commit() {
        if (!file_.close()) return Commit::CLOSE_FAILED;
        if (!dos_.replace_file(temp_, target_).ok()) return Commit::REPLACE_FAILED;
        created_ = false;
        return Commit::DONE;
    }

private:
    Dos& dos_;
    std::string target_;
    std::string temp_;
    DosFile file_;
    bool created_ = false;
};

}  // namespace platform
