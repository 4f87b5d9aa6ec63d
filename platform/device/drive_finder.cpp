/*
 * Lists diskette drives from sysfs and renders the list as text or JSON. find_drives walks the
 * block directory: controller drives are described by asking their driver, USB disks by described,
 * which reads sysfs attributes and matches size and sector size to a layout. describe_device uses
 * the same described for one given path, without find_drives' filter. Both resolve the sysfs root
 * to its real path first, because device_below compares resolved paths. Unreadable attributes
 * become empty strings or defaults, so a device unplugged midway does not stop the search.
 */
#include "platform/device/drive_finder.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/device/device_safety.h"
#include "platform/device/floppy_file.h"
#include "platform/device/layouts.h"

namespace platform::device {

namespace {

namespace fs = std::filesystem;

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// A missing file reads as empty. Trimming matters because SCSI vendor and model names are padded
// with spaces.
std::string attribute(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return trimmed(line);
}

uint64_t number_attribute(const fs::path& file, uint64_t otherwise) {
    const std::string text = attribute(file);
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must take up the whole text: "12x" gives the fallback, as does an empty or
    // missing file.
    return error == std::errc() && end == text.data() + text.size() && !text.empty() ? value : otherwise;
}

bool numbered(const std::string& name, const std::string& prefix) {
    // At least one digit must follow the prefix: "fd0" passes, "fd" and "fd0x" do not.
    return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           std::all_of(name.begin() + static_cast<long>(prefix.size()), name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// The device behind a disk's sysfs directory, as a path below sys_root
// ("devices/pci0000:00/.../usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:0");
// empty when it has none.
std::string device_below(const fs::path& disk_dir, const fs::path& sys_root) {
    std::error_code error;
    // "device" is a link, and canonical both follows it and fails when it does not exist, as for a
    // disk without hardware behind it.
    const fs::path device = fs::canonical(disk_dir / "device", error);
    if (error) return {};
    const std::string below = device.lexically_relative(sys_root).generic_string();
    // A leading ".." means that the link led outside sys_root.
    return below.empty() || below.rfind("..", 0) == 0 ? std::string() : below;
}

// A USB floppy drive says so in its interface: subclass 04h (UFI).
bool ufi_interface(const std::string& device, const fs::path& sys_root) {
    // Climbs from the SCSI device towards the root and stops at the nearest directory that has the
    // attribute, the USB interface. The path must be relative: its parents end in an empty path,
    // while those of an absolute one would stay at "/" forever.
    for (fs::path dir = device; !dir.empty(); dir = dir.parent_path()) {
        const fs::path file = sys_root / dir / "bInterfaceSubClass";
        if (fs::exists(file)) return attribute(file) == "04";
    }
    return false;
}

// What sysfs says of a block device; block_dir is its real directory
// (below devices/), a partition's inside its disk's.
FoundDrive described(const fs::path& block_dir, const fs::path& sys_root, const std::string& dev_root) {
    const std::string name = block_dir.filename().string();
    // Vendor, model and sector size belong to the disk, so for a partition they are read one
    // directory up; name and size stay the partition's own.
    const fs::path disk_dir = fs::exists(block_dir / "partition") ? block_dir.parent_path() : block_dir;
    FoundDrive drive;
    drive.device = dev_root + "/" + name;
    drive.usb = device_below(disk_dir, sys_root).find("/usb") != std::string::npos;
    drive.vendor = attribute(disk_dir / "device" / "vendor");
    drive.model = attribute(disk_dir / "device" / "model");
    // sysfs counts 512-byte units whatever the sector size.
    drive.size = number_attribute(block_dir / "size", 0) * 512;
    drive.sector_size = static_cast<uint32_t>(number_attribute(disk_dir / "queue" / "logical_block_size", 512));
    // A size file of 2880 gives 2880 * 512 = 1474560 bytes and a medium; 0, or no such file,
    // counts as an empty drive.
    drive.medium = drive.size != 0;
    if (const Layout* layout = layout_of(drive.size, drive.sector_size)) drive.layout = layout->name;
    drive.floppy_controller = numbered(name, "fd");
    return drive;
}

bool sysfs_order(const std::string& a, const std::string& b) {
    // Length before letters puts sdz ahead of sdaa, which plain text order would reverse.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// The length of the well-formed UTF-8 sequence at text[at], or 0.
size_t utf8_length(const std::string& text, size_t at) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    // Continuation bytes (80 to BF), C0, C1 and anything above F4 match no branch and leave length
    // at 0, so they are rejected as a lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    }
    // Must come before the other bytes are read: a sequence cut off by the end of the text is
    // rejected here.
    if (length == 0 || at + length > text.size()) return 0;
    // E2 82 AC passes with length 3, since 82 lies within 80 to BF; E0 80 80 fails, since after E0
    // the second byte must be at least A0.
    if (byte(1) < low || byte(1) > high) return 0;
    for (size_t k = 2; k < length; ++k)
        if ((byte(k) & 0xC0) != 0x80) return 0;
    return length;
}

void append_json_string(std::string& out, const std::string& text) {
    out += '"';
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else if (byte < 0x80) {
            out += static_cast<char>(byte);
        } else {
            // A whole UTF-8 sequence goes as it is; a stray byte as U+FFFD.
            const size_t length = utf8_length(text, i);
            if (length != 0) {
                out.append(text, i, length);
                // Steps over the whole sequence, so the increment at the loop's end must be
                // skipped.
                i += length;
                continue;
            }
            out += "\\ufffd";
        }
        ++i;
    }
    out += '"';
}

// ", 1.44 MB drive, stock floppy driver: formats standard tracks only".
std::string floppy_text(const FoundDrive& drive) {
    std::string text = drive.drive_type.empty() ? std::string() : ", " + drive.drive_type;
    // Three states: when the driver could not be asked the optional is empty, and nothing is said
    // about raw commands.
    if (drive.raw_commands)
        text += *drive.raw_commands ? ", raw controller commands: formats any track"
                                    : ", floppy driver without raw commands: formats standard tracks only";
    return text;
}

}  // namespace

std::vector<FoundDrive> find_drives(const std::string& sys_root, const std::string& dev_root) {
    std::error_code error;
    const fs::path root = fs::canonical(sys_root, error);
    if (error) return {};
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(root / "block", error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end(), sysfs_order);

    std::vector<FoundDrive> drives;
    for (const std::string& name : names) {
        // Entries in the block directory are links into devices/. One that no longer resolves
        // belongs to a device that has gone, and is passed over.
        const fs::path block_dir = fs::canonical(root / "block" / name, error);
        if (error) continue;
        if (numbered(name, "fd")) {
            // The controller's drive counts only when its device node exists, since it is through
            // the node that the driver is asked.
            if (fs::exists(fs::path(dev_root) / name, error)) {
                FoundDrive drive;
                drive.device = dev_root + "/" + name;
                drive.floppy_controller = true;
                // Without an answer the drive is still listed, with drive_type empty and
                // raw_commands unset. Medium and size keep their defaults in either case.
                if (const std::optional<FloppyDescription> floppy = describe_floppy(drive.device)) {
                    drive.drive_type = floppy->drive_type;
                    drive.raw_commands = floppy->raw_commands;
                }
                drives.push_back(drive);
            }
            continue;
        }
        if (name.rfind("sd", 0) != 0 || attribute(block_dir / "removable") != "1") continue;
        const std::string device = device_below(block_dir, root);
        if (device.find("/usb") == std::string::npos) continue;
        FoundDrive drive = described(block_dir, root, dev_root);
        // A UFI drive whatever it holds; another USB disk only when what it
        // holds is a diskette (so never a memory stick).
        if (!ufi_interface(device, root) && drive.medium && drive.layout.empty()) continue;
        // A USB disk of another subclass gets here when empty or holding a known layout; an 8 GB
        // stick has a medium but no layout and was dropped above.
        drives.push_back(drive);
    }
    return drives;
}

std::optional<FoundDrive> describe_device(const std::string& path, const std::string& sys_root,
                                          const std::string& dev_root) {
    const std::optional<dev_t> number = device_number(path);
    if (!number) return std::nullopt;
    std::error_code error;
    const fs::path root = fs::canonical(sys_root, error);
    if (error) return std::nullopt;
    // Looking up by number instead of name makes a link such as one in /dev/disk/by-id lead to the
    // same directory as /dev/sdb.
    const std::string key = std::to_string(major(*number)) + ":" + std::to_string(minor(*number));
    const fs::path block_dir = fs::canonical(root / "dev" / "block" / key, error);
    if (error) return std::nullopt;
    return described(block_dir, root, dev_root);
}

std::string label_of(const FoundDrive& drive) {
    std::string words = (drive.usb ? "USB " : "") + drive.vendor + " " + drive.model;
    std::string label;
    for (const char c : words) {
        // Missing names leave extra blanks: without a vendor, words is "USB  FD-05PUB" with two
        // spaces. Leading and repeated blanks are dropped here, so at most one is left at the end
        // to remove.
        if (c == ' ' && (label.empty() || label.back() == ' ')) continue;
        label += c;
    }
    if (!label.empty() && label.back() == ' ') label.pop_back();
    return label;
}

std::string drives_text(const std::vector<FoundDrive>& drives) {
    if (drives.empty()) return "no floppy drives found\n";
    std::string text;
    for (const FoundDrive& drive : drives) {
        text += drive.device;
        const std::string label = label_of(drive);
        if (!label.empty()) text += "  " + label;
        // Tested first, because find_drives fills in no medium for these drives and they would
        // otherwise read "no diskette".
        if (drive.floppy_controller)
            text += "  floppy controller" + floppy_text(drive);
        else if (!drive.medium)
            text += "  no diskette";
        else if (!drive.layout.empty())
            text += "  " + drive.layout;
        else
            text += "  " + size_text(drive.size) + ", no diskette layout";
        text += '\n';
    }
    return text;
}

std::string drives_json(const std::vector<FoundDrive>& drives) {
    std::string out = "[";
    for (size_t i = 0; i < drives.size(); ++i) {
        const FoundDrive& drive = drives[i];
        out += i == 0 ? "\n  {" : ",\n  {";
        out += "\"device\": ";
        append_json_string(out, drive.device);
        out += ", \"usb\": ";
        out += drive.usb ? "true" : "false";
        out += ", \"vendor\": ";
        append_json_string(out, drive.vendor);
        out += ", \"model\": ";
        append_json_string(out, drive.model);
        out += ", \"medium\": ";
        out += drive.medium ? "true" : "false";
        out += ", \"size\": " + std::to_string(drive.size);
        out += ", \"sector_size\": " + std::to_string(drive.sector_size);
        out += ", \"layout\": ";
        append_json_string(out, drive.layout);
        out += ", \"floppy_controller\": ";
        out += drive.floppy_controller ? "true" : "false";
        // These two keys appear only for controller drives, so a reader of the JSON must not
        // expect them in every object.
        if (drive.floppy_controller) {
            out += ", \"drive_type\": ";
            append_json_string(out, drive.drive_type);
            out += ", \"raw_commands\": ";
            // null stands for a driver that could not be asked, as distinct from false, a kernel
            // without raw commands.
            out += !drive.raw_commands ? "null" : *drive.raw_commands ? "true" : "false";
        }
        out += "}";
    }
    // An empty list closes on the same line, giving "[]"; otherwise the bracket goes on a line of
    // its own after the last object.
    out += drives.empty() ? "]\n" : "\n]\n";
    return out;
}

}  // namespace platform::device
