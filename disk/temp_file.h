#pragma once
// The temporary track file "TEMP.ZEB": where it lives, and an open handle
// that is closed on every way out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos.h"
#include "platform/dos_file.h"

namespace disk {

inline constexpr const char* TEMP_FILE_NAME = "TEMP.ZEB";

// TMP, else TEMP, else "C:\", with TEMP.ZEB appended directly (the value is
// a plain prefix). A value that is empty, names drive A: or B: (the diskette
// being worked on would receive the file) or would make the path longer
// than 31 characters is passed over like a missing one.
[[nodiscard]] std::string make_temp_path(const platform::Dos& dos);

class TempFile {
public:
    explicit TempFile(platform::Dos& dos) : dos_(dos), file_(dos) {}

    // Creates the file empty (archive attribute), then opens it for writing.
    // created is set once the file exists on disk, even if the open fails.
    [[nodiscard]] bool create_for_writing(std::string_view path, bool& created);
    [[nodiscard]] bool open_for_reading(std::string_view path);
    [[nodiscard]] bool write_at(uint32_t offset, const uint8_t* data, size_t count);
    [[nodiscard]] bool read_at(uint32_t offset, uint8_t* data, size_t count);
    bool is_open() const { return file_.is_open(); }
    void close() { (void)file_.close(); }

private:
    platform::Dos& dos_;
    platform::DosFile file_;
};

}  // namespace disk
