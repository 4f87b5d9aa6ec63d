// The build's default ZEB.INI: the record of the defaults with drive A: a
// 3-mode drive (as the launcher's default A:) and the warning before a
// formatted diskette is overwritten, never over a file that is already
// there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int place(const fs::path& path) {
    const std::string command = std::string(ZEB_BINARY_DIR) + "/default_settings '" + path.string() + "'";
    return std::system(command.c_str());
}

TEST(DefaultSettings, PlacesTheDefaultRecordAndKeepsAnExistingFile) {
    const fs::path dir = fs::temp_directory_path() / ("default_settings_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path ini = dir / "ZEB.INI";
    ASSERT_EQ(place(ini), 0);
    std::string record(88, '\0');
    record.replace(42, 3, "*.*");
    record.replace(56, 2, "C:");
    record[36] = 1;  // format_warning
    record[38] = 1;  // three_mode_drive
    EXPECT_EQ(bytes_of(ini), record);

    std::ofstream(ini, std::ios::binary) << "edited";
    EXPECT_EQ(place(ini), 0);
    EXPECT_EQ(bytes_of(ini), "edited");
    fs::remove_all(dir);
}

}  // namespace
