#include "platform/dos/host_drive.h"

#include <algorithm>
#include <map>
#include <system_error>

#include "platform/dos.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_time.h"
#include "platform/dos/short_names.h"

namespace fs = std::filesystem;

namespace platform::dos {

namespace {

void set_times(HostEntry& entry, const fs::path& path) {
    std::error_code ec;
    fs::file_time_type when = fs::last_write_time(path, ec);
    if (ec) return;
    PackedTime packed = pack_time(local_date_time(when));
    entry.time = packed.time;
    entry.date = packed.date;
}

}  // namespace

HostDrive::HostDrive(const std::string& host_directory) {
    std::error_code ec;
    root_ = fs::canonical(host_directory, ec);
    if (ec) root_ = fs::absolute(host_directory, ec).lexically_normal();
}

bool HostDrive::contains(const fs::path& path) const {
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    if (ec) return false;
    auto [r, p] = std::mismatch(root_.begin(), root_.end(), real.begin(), real.end());
    return r == root_.end();
}

std::vector<HostEntry> HostDrive::list(const fs::path& directory) const {
    std::vector<std::string> names;
    std::map<std::string, HostEntry> found;
    std::error_code ec;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        std::error_code e;
        fs::file_status link = fs::symlink_status(path, e);
        if (e) continue;
        if (fs::is_symlink(link) && !contains(path)) continue;
        fs::file_status status = fs::status(path, e);
        if (e) continue;
        HostEntry entry;
        entry.path = path;
        std::string name = path.filename().string();
        if (fs::is_directory(status)) {
            entry.attributes = ATTR_DIRECTORY;
        } else if (fs::is_regular_file(status)) {
            entry.attributes = ATTR_ARCHIVE;
            if ((status.permissions() & fs::perms::owner_write) == fs::perms::none) {
                entry.attributes |= ATTR_READ_ONLY;
            }
            uintmax_t size = fs::file_size(path, e);
            entry.size = e ? 0 : static_cast<uint32_t>(std::min<uintmax_t>(size, UINT32_MAX));
        } else {
            continue;  // devices, pipes, sockets
        }
        if (!name.empty() && name[0] == '.') entry.attributes |= ATTR_HIDDEN;
        set_times(entry, path);
        names.push_back(name);
        found.emplace(name, std::move(entry));
    }
    std::vector<HostEntry> out;
    for (ShortName& s : assign_short_names(std::move(names))) {
        HostEntry& entry = found[s.host_name];
        entry.short_name = std::move(s.short_name);
        out.push_back(std::move(entry));
    }
    return out;
}

std::optional<HostEntry> HostDrive::lookup(const fs::path& directory, std::string_view name) const {
    // DOS cuts a long name to 8.3 before it looks it up.
    std::optional<DirectoryName> form = truncate_to_directory_name(name);
    if (!form) return std::nullopt;
    std::string wanted = from_directory_name(*form);
    for (HostEntry& entry : list(directory)) {
        if (entry.short_name == wanted) return std::move(entry);
    }
    return std::nullopt;
}

std::optional<fs::path> HostDrive::directory(const Components& components, Components* canonical) const {
    fs::path dir = root_;
    if (canonical) canonical->clear();
    for (const std::string& part : components) {
        std::optional<HostEntry> entry = lookup(dir, part);
        if (!entry || !(entry->attributes & ATTR_DIRECTORY)) return std::nullopt;
        dir = entry->path;
        if (canonical) canonical->push_back(entry->short_name);
    }
    std::error_code ec;
    if (!fs::is_directory(dir, ec) || !contains(dir)) return std::nullopt;
    return dir;
}

HostEntry HostDrive::describe_directory(const fs::path& directory, std::string name) const {
    HostEntry entry;
    entry.short_name = std::move(name);
    entry.path = directory;
    entry.attributes = ATTR_DIRECTORY;
    set_times(entry, directory);
    return entry;
}

}  // namespace platform::dos
