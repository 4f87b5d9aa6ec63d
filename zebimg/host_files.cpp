/*
 * Checks and writes paths on the host for the tool's output. host_path sorts a path into one of
 * four cases, and both the file writer and the directory maker decide by it. Failures come back as
 * an Outcome whose text starts with the path. The remaining functions split and join names without
 * touching the disk.
 */
#include "zebimg/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/floppy/host_file.h"

namespace zebimg {

namespace {

// Reads errno, so call it right after the system call that failed.
Outcome failed(const std::string& path) { return Outcome::failure(path + ": " + std::strerror(errno)); }

}  // namespace

HostPath host_path(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a file counts as a file and a dangling link as
    // missing. Other failures, such as a directory that may not be searched, are OTHER, which
    // write_host_file refuses.
    if (::stat(path.c_str(), &info) != 0) return errno == ENOENT ? HostPath::MISSING : HostPath::OTHER;
    if (S_ISREG(info.st_mode)) return HostPath::FILE;
    if (S_ISDIR(info.st_mode)) return HostPath::DIRECTORY;
    return HostPath::OTHER;
}

Outcome write_host_file(const std::string& path, std::span<const uint8_t> bytes, bool replace) {
    switch (host_path(path)) {
    case HostPath::MISSING: break;
    case HostPath::FILE:
        if (!replace) return Outcome::failure(path + ": exists (--force replaces it)");
        break;
    case HostPath::DIRECTORY: return Outcome::failure(path + ": is a directory");
    case HostPath::OTHER: return Outcome::failure(path + ": not a regular file");
    }
    namespace floppy = platform::floppy;
    if (replace) return floppy::replace_host_file(path, bytes, floppy::NewFile::UNNAMED_WHERE_POSSIBLE, floppy::Flush::TO_SYSTEM);
    return floppy::create_host_file(path, bytes, floppy::Flush::TO_SYSTEM);
}

Outcome make_host_directory(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0) return Outcome::success();
    // Trying mkdir first and looking only on EEXIST leaves no gap between a check and the
    // creation.
    if (errno == EEXIST && host_path(path) == HostPath::DIRECTORY) return Outcome::success();
    return failed(path);
}

Outcome set_dos_time(const std::string& path, uint16_t date, uint16_t time) {
    std::tm local{};
    // The date packs years since 1980, month and day: 2A21h gives 21, 1 and 1, which is 1 January
    // 2001. tm counts years from 1900 and months from 0.
    local.tm_year = 80 + (date >> 9);
    local.tm_mon = ((date >> 5) & 0x0F) - 1;
    local.tm_mday = date & 0x1F;
    local.tm_hour = time >> 11;
    local.tm_min = (time >> 5) & 0x3F;
    // Seconds are stored in units of two: 6BCFh is 13:30 and 15 units, so 13:30:30.
    local.tm_sec = (time & 0x1F) * 2;
    // Lets mktime work out whether daylight saving time applied on that date.
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    if (when == static_cast<std::time_t>(-1)) return Outcome::failure(path + ": no such local time for its DOS date");
    // The access time is set along with the modification time.
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return failed(path);
    return Outcome::success();
}

std::string join_path(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string stem_of(const std::string& path) {
    std::string name = platform::floppy::base_name(path);
    const size_t dot = name.rfind('.');
    // Only the last extension goes: "a.tar.gz" gives "a.tar". A leading dot starts no extension,
    // so ".profile" stays whole.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string extension_of(const std::string& path) {
    const std::string name = platform::floppy::base_name(path);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    std::string extension = name.substr(dot + 1);
    // tolower is undefined for negative values, which bytes above 7Fh would be where char is
    // signed.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

}  // namespace zebimg
