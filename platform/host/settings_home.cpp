/*
 * Puts a settings file holding the built-in default bytes into a directory, unless the name is
 * already taken there. provide_settings_file() first makes the directory path, then opens the
 * directory and looks up, creates and links the file relative to that descriptor. It prefers an
 * unnamed file that is filled first and linked afterwards, and falls back to creating the file
 * under its name. Failures come back as text in the result.
 */
#include "platform/host/settings_home.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/settings_directory.h"
#include "platform/unique_fd.h"
#include "platform/unnamed_file.h"

namespace fs = std::filesystem;

namespace platform::host {

namespace {

// The bytes come from the build (tools/default_settings --array).
constexpr unsigned char DEFAULT_FILE[] = {
#include "default_settings.inc"
};

// Each missing directory of the path made private, as the base directory
// rules ask of a configuration directory.
bool make_directories(const fs::path& directory, std::string& error) {
    fs::path partial;
    // For a/b/c this tries a, a/b and a/b/c in turn. EEXIST passes whatever bears the name, even a
    // plain file, so the stat() after the loop has to settle whether the whole path is a
    // directory.
    for (const fs::path& part : directory) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST) continue;
        error = "the settings directory " + partial.string() + " cannot be made: " + std::strerror(errno);
        return false;
    }
    // stat() follows links, so a link to a directory will do. An empty path skips the loop and
    // fails here with ENOENT.
    struct stat info{};
    const int problem = ::stat(directory.c_str(), &info) != 0 ? errno : S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    if (problem == 0) return true;
    error = "the settings directory " + directory.string() + " cannot be made: " + std::strerror(problem);
    return false;
}

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        // write() may take fewer bytes than it was given, so the view moves on by the count
        // returned; an interrupted call is simply repeated.
        const ssize_t wrote = ::write(fd, text.data(), text.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        text.remove_prefix(static_cast<size_t>(wrote));
    }
    return true;
}

}  // namespace

std::string_view default_settings_file() {
    return {reinterpret_cast<const char*>(DEFAULT_FILE), sizeof DEFAULT_FILE};
}

SettingsFileCheck provide_settings_file(const fs::path& directory) {
    SettingsFileCheck check;
    const fs::path file = directory / SETTINGS_FILE_NAME;
    // The error number is taken by value, so errno is read before the string work here can change
    // it.
    auto failed = [&](int error) {
        check.error = "the settings file " + file.string() + " cannot be made: " + std::strerror(error);
        return check;
    };
    if (!make_directories(directory, check.error)) return check;
    UniqueFd folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return failed(errno);
    struct stat info{};
    if (::fstatat(folder.get(), SETTINGS_FILE_NAME, &info, 0) == 0) return check;

    // Linked under its name once whole; where the file system makes no
    // unnamed file, created under it (and removed when it cannot be
    // written).
    UniqueFd unnamed = create_unnamed_file(folder.get(), 0666);
    if (unnamed.valid()) {
        if (!write_all(unnamed.get(), default_settings_file())) return failed(errno);
        if (!link_unnamed_file(unnamed.get(), folder.get(), SETTINGS_FILE_NAME)) {
            if (errno == EEXIST) return check;  // another start made it meanwhile
            return failed(errno);
        }
        check.made = true;
        return check;
    }
    // O_EXCL refuses a name that has appeared since the look above, so another program's file is
    // neither truncated nor overwritten.
    UniqueFd named(::openat(folder.get(), SETTINGS_FILE_NAME, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!named.valid()) return errno == EEXIST ? check : failed(errno);
    // close() belongs to the test because some file systems report a failed write only then.
    if (!write_all(named.get(), default_settings_file()) || !named.close()) {
        // Kept now, as unlinkat() may set errno itself.
        const int error = errno;
        (void)::unlinkat(folder.get(), SETTINGS_FILE_NAME, 0);
        return failed(error);
    }
    check.made = true;
    return check;
}

}  // namespace platform::host
