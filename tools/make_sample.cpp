// Writes a 1.44 MB DOS diskette image (FAT12) with a few files, the sample
// the README's run command puts into drive A:.
//
//   make_sample [--force] OUT.img [second]
//
// "second" makes the companion image of the queue: the same files with one
// line of HELLO.TXT changed, so a compare has something to find. An existing
// OUT is replaced only with --force.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/byte_order.h"

namespace {

using platform::put_le16;
using platform::put_le32;

constexpr int SECTOR = 512;
constexpr int TOTAL_SECTORS = 2880;
constexpr int SECTORS_PER_FAT = 9;
constexpr int ROOT_ENTRIES = 224;
constexpr int FAT_START = 1;
// The boot sector and two FATs come first, so the root starts at 1 + 2 * 9 = 19; its 224 entries
// of 32 bytes fill 14 sectors, which puts the data area at sector 33.
constexpr int ROOT_START = FAT_START + 2 * SECTORS_PER_FAT;
constexpr int DATA_START = ROOT_START + ROOT_ENTRIES * 32 / SECTOR;
constexpr uint16_t FIXED_TIME = (12 << 11);                         // 12:00:00
constexpr uint16_t FIXED_DATE = ((2024 - 1980) << 9) | (1 << 5) | 1;  // 2024-01-01

constexpr uint8_t ATTR_VOLUME = 0x08;
constexpr uint8_t ATTR_DIRECTORY = 0x10;
constexpr uint8_t ATTR_ARCHIVE = 0x20;

// Holds the whole diskette in memory, zeroed, and hands out clusters in rising order from 2, the
// first number FAT uses for data. The vector is never resized, so pointers from sector() stay
// valid while more files are stored.
class Image {
public:
    Image() : bytes_(size_t{TOTAL_SECTORS} * SECTOR, 0) {
        // Entries 0 and 1 are reserved; the low byte of entry 0 repeats the media byte 0xF0 of the
        // boot sector. Together they give the bytes F0 FF FF.
        set_fat(0, 0xFF0);
        set_fat(1, 0xFFF);
    }

    uint8_t* sector(int n) { return &bytes_[size_t(n) * SECTOR]; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

    // Stores the data in fresh clusters; returns the first (0 for no data).
    uint16_t store(const std::string& data) {
        if (data.empty()) return 0;
        // Rounds up to whole sectors: the 28200 bytes of DATA.TXT need 56 clusters, the last
        // holding 40 bytes with zeros behind them.
        int clusters = static_cast<int>((data.size() + SECTOR - 1) / SECTOR);
        uint16_t first = next_cluster_;
        for (int i = 0; i < clusters; ++i) {
            uint16_t cluster = next_cluster_++;
            // An entry names the next cluster of the file; the last one gets 0xFFF, the end mark.
            set_fat(cluster, i + 1 == clusters ? 0xFFF : cluster + 1);
            size_t from = size_t(i) * SECTOR;
            size_t count = std::min<size_t>(SECTOR, data.size() - from);
            // Cluster 2 is the first sector of the data area, hence the - 2.
            std::copy_n(data.begin() + static_cast<long>(from), count, sector(DATA_START + cluster - 2));
        }
        return first;
    }

    // set_fat() writes just the first FAT, so this has to run after the last store(), or the two
    // copies differ.
    void copy_fat() {
        std::copy_n(sector(FAT_START), SECTORS_PER_FAT * SECTOR, sector(FAT_START + SECTORS_PER_FAT));
    }

private:
    void set_fat(int n, unsigned value) {
        uint8_t* fat = sector(FAT_START);
        // Two 12-bit entries share three bytes, so a write keeps the neighbour's half of the
        // middle byte. Entry 4 set to 5 makes byte 6 05 and clears the low half of byte 7; entry 5
        // set to 6 then makes byte 7 60 and byte 8 00.
        size_t at = size_t(n) * 3 / 2;
        if (n % 2 == 0) {
            fat[at] = static_cast<uint8_t>(value);
            fat[at + 1] = static_cast<uint8_t>((fat[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
        } else {
            fat[at] = static_cast<uint8_t>((fat[at] & 0x0F) | ((value << 4) & 0xF0));
            fat[at + 1] = static_cast<uint8_t>(value >> 4);
        }
    }

    std::vector<uint8_t> bytes_;
    uint16_t next_cluster_ = 2;
};

// name: the 11 bytes of an 8.3 entry, blank-padded.
void directory_entry(uint8_t* entry, const char (&name)[12], uint8_t attributes, uint16_t cluster,
                     uint32_t size) {
    std::copy_n(name, 11, entry);
    entry[11] = attributes;
    put_le16(entry + 22, FIXED_TIME);
    put_le16(entry + 24, FIXED_DATE);
    put_le16(entry + 26, cluster);
    put_le32(entry + 28, size);
}

void boot_sector(uint8_t* boot) {
    static constexpr std::array<uint8_t, 3> JUMP{0xEB, 0x3C, 0x90};
    std::copy(JUMP.begin(), JUMP.end(), boot);
    std::copy_n("ZEBSAMPL", 8, boot + 3);
    put_le16(boot + 11, SECTOR);
    boot[13] = 1;  // sectors per cluster
    put_le16(boot + 14, 1);  // reserved sectors
    boot[16] = 2;  // FATs
    put_le16(boot + 17, ROOT_ENTRIES);
    put_le16(boot + 19, TOTAL_SECTORS);
    boot[21] = 0xF0;
    put_le16(boot + 22, SECTORS_PER_FAT);
    put_le16(boot + 24, 18);  // sectors per track
    put_le16(boot + 26, 2);   // heads
    boot[38] = 0x29;
    put_le32(boot + 39, 0x20240101);
    std::copy_n("ZEB SAMPLE FAT12   ", 19, boot + 43);
    // Prints the message, waits for a key and tries the next boot device.
    static constexpr std::array<uint8_t, 31> CODE{
        0xFA, 0x31, 0xC0, 0x8E, 0xD8, 0x8E, 0xD0, 0xBC, 0x00, 0x7C, 0xFB, 0xBE, 0x5D, 0x7C, 0xAC, 0x84,
        0xC0, 0x74, 0x06, 0xB4, 0x0E, 0xCD, 0x10, 0xEB, 0xF5, 0x31, 0xC0, 0xCD, 0x16, 0xCD, 0x19};
    std::copy(CODE.begin(), CODE.end(), boot + 0x3E);
    const char message[] = "Not a system disk. Press a key to restart.\r\n";
    std::copy_n(message, sizeof message, boot + 0x3E + CODE.size());
    boot[510] = 0x55;
    boot[511] = 0xAA;
}

std::string data_file() {
    std::string text;
    for (int line = 1; line <= 600; ++line) {
        // A row is 45 characters, CR, LF and the NUL, exactly 48 bytes; a longer text would be cut
        // and lose its line end.
        char row[48];
        std::snprintf(row, sizeof row, "%04d  sample data line for verify and compare\r\n", line);
        text += row;
    }
    return text;
}

std::vector<uint8_t> sample_image(bool second) {
    std::string readme =
        "ZEB sample diskette\r\n"
        "Try V (verify/compare) from the main menu. F12 opens the drive panel:\r\n"
        "N inserts the next image of the drive's queue.\r\n";
    std::string hello = second ? "Hello from sample diskette two.\r\n"
                               : "Hello from sample diskette one.\r\n";
    std::string info = "A file in a subdirectory.\r\n";
    std::string data = data_file();

    Image image;
    boot_sector(image.sector(0));
    uint16_t readme_cluster = image.store(readme);
    uint16_t hello_cluster = image.store(hello);
    uint16_t data_cluster = image.store(data);
    uint16_t docs_cluster = image.store(std::string(SECTOR, '\0'));
    uint16_t info_cluster = image.store(info);

    uint8_t* root = image.sector(ROOT_START);
    directory_entry(root, "ZEB SAMPLE ", ATTR_VOLUME, 0, 0);
    directory_entry(root + 32, "README  TXT", ATTR_ARCHIVE, readme_cluster, uint32_t(readme.size()));
    directory_entry(root + 64, "HELLO   TXT", ATTR_ARCHIVE, hello_cluster, uint32_t(hello.size()));
    directory_entry(root + 96, "DATA    TXT", ATTR_ARCHIVE, data_cluster, uint32_t(data.size()));
    directory_entry(root + 128, "DOCS       ", ATTR_DIRECTORY, docs_cluster, 0);

    uint8_t* docs = image.sector(DATA_START + docs_cluster - 2);
    directory_entry(docs, ".          ", ATTR_DIRECTORY, docs_cluster, 0);
    directory_entry(docs + 32, "..         ", ATTR_DIRECTORY, 0, 0);
    directory_entry(docs + 64, "INFO    TXT", ATTR_ARCHIVE, info_cluster, uint32_t(info.size()));
    image.copy_fat();
    return image.bytes();
}

constexpr const char USAGE[] = "usage: make_sample [--force] OUT.img [second]";
constexpr const char HELP[] =
    "\n"
    "Writes a 1.44 MB DOS diskette image (FAT12) with the label ZEB SAMPLE,\n"
    "three files and a subdirectory: the sample tools/run.sh puts in drive A:.\n"
    "\"second\" makes the companion image of A:'s queue, the same but for one\n"
    "line of HELLO.TXT, so a compare has something to find.\n"
    "\n"
    "  --force  replace OUT when it exists (else it is kept and named)\n"
    "\n"
    "Exit code 0, 1 when OUT exists or cannot be written, 2 on bad use.\n";

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> positional;
    bool force = false;
    bool only_positional = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (only_positional || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
        } else if (arg == "--") {
            only_positional = true;
        } else if (arg == "--help" || arg == "-h") {
            std::printf("%s\n%s", USAGE, HELP);
            return std::fflush(stdout) == 0 ? 0 : 1;
        } else if (arg == "--force") {
            force = true;
        } else {
            std::fprintf(stderr, "make_sample: unknown option %s\n%s\n", arg.c_str(), USAGE);
            return 2;
        }
    }
    if (positional.empty() || positional.size() > 2 || (positional.size() == 2 && positional[1] != "second")) {
        std::fprintf(stderr, "%s\n", USAGE);
        return 2;
    }
    const std::string& out = positional[0];
    const bool second = positional.size() == 2;
    const std::vector<uint8_t> image = sample_image(second);

    std::error_code ignored;
    const std::filesystem::path out_path(out);
    if (out_path.has_parent_path()) std::filesystem::create_directories(out_path.parent_path(), ignored);
    // "x": an existing file (or a link of that name) is never opened.
    File file(std::fopen(out.c_str(), force ? "wb" : "wbx"));
    if (!file) {
        if (errno == EEXIST) {
            std::fprintf(stderr, "make_sample: %s exists (--force replaces it)\n", out.c_str());
        } else {
            std::fprintf(stderr, "make_sample: cannot write %s: %s\n", out.c_str(), std::strerror(errno));
        }
        return 1;
    }
    const bool written = std::fwrite(image.data(), 1, image.size(), file.get()) == image.size();
    if (!written || std::fclose(file.release()) != 0) {
        std::fprintf(stderr, "make_sample: cannot write %s: %s\n", out.c_str(), std::strerror(errno));
        std::filesystem::remove(out_path, ignored);
        return 1;
    }
    return 0;
}
