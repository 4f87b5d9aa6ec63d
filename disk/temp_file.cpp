/*
 * Chooses the path of the temporary track file and moves blocks of bytes to and from it at given
 * offsets. A TempFile holds at most one open handle: both open methods close the previous one
 * first, and write_at and read_at fail while none is open. Writing and reading use separate opens.
 */
#include "disk/temp_file.h"

#include <cstring>

#include "disk/disk_state.h"

namespace disk {

namespace {

bool usable_prefix(const std::optional<std::string>& value) {
    if (!value || value->empty()) return false;
    // The name takes 8 characters of the limit, which leaves 23 for the prefix when the path may
    // have 31.
    if (value->size() + std::strlen(TEMP_FILE_NAME) > TEMP_PATH_SIZE - 1) return false;
    if (value->size() >= 2 && (*value)[1] == ':') {
        const char letter = (*value)[0];
        if (letter == 'A' || letter == 'a' || letter == 'B' || letter == 'b') return false;
    }
    return true;
}

}  // namespace

std::string make_temp_path(const platform::Dos& dos) {
    for (const char* name : {"TMP", "TEMP"}) {
        const std::optional<std::string> value = dos.environment(name);
        if (usable_prefix(value)) return *value + TEMP_FILE_NAME;
    }
    return std::string("C:\\") + TEMP_FILE_NAME;
}

bool TempFile::create_for_writing(std::string_view path, bool& created) {
    close();
    const platform::DosResult<int> made = dos_.create(path, platform::ATTR_ARCHIVE);
    if (!made.ok()) return false;
    created = true;
    (void)dos_.close(made.value);
    const platform::DosResult<int> opened = dos_.open(path, platform::OpenMode::WRITE);
    if (!opened.ok()) return false;
    file_ = platform::DosFile(dos_, opened.value);
    return true;
}

bool TempFile::open_for_reading(std::string_view path) {
    close();
    const platform::DosResult<int> opened = dos_.open(path, platform::OpenMode::READ);
    if (!opened.ok()) return false;
    file_ = platform::DosFile(dos_, opened.value);
    return true;
}

bool TempFile::write_at(uint32_t offset, const uint8_t* data, size_t count) {
    if (!file_.is_open()) return false;
    const platform::DosResult<uint32_t> at = dos_.seek(file_.handle(), static_cast<int32_t>(offset), platform::SeekOrigin::START);
    if (!at.ok() || at.value != offset) return false;
    const platform::DosResult<size_t> written = dos_.write(file_.handle(), data, count);
    // DOS reports a full disk as a short count, not as an error, so the count must be compared
    // too.
    return written.ok() && written.value == count;
}

bool TempFile::read_at(uint32_t offset, uint8_t* data, size_t count) {
    if (!file_.is_open()) return false;
    const platform::DosResult<uint32_t> at = dos_.seek(file_.handle(), static_cast<int32_t>(offset), platform::SeekOrigin::START);
    if (!at.ok() || at.value != offset) return false;
    const platform::DosResult<size_t> got = dos_.read(file_.handle(), data, count);
    // A block that runs past the end of the file fails, though part of data may already be
    // overwritten.
    return got.ok() && got.value == count;
}

}  // namespace disk
