#pragma once
// A sysfs tree in a scratch directory, laid out as the kernel lays out the
// real one: devices under devices/, block/NAME and dev/block/MAJ:MIN as
// relative links into it, a disk's device link pointing up to its SCSI
// device.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace fake_sysfs {

namespace fs = std::filesystem;

struct Disk {
    std::string name;           // "sdb"
    std::string number;         // "8:16"
    std::string usb_interface;  // "pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0"; empty: not on USB
    std::string subclass;       // bInterfaceSubClass of that interface ("04" UFI)
    std::string scsi_device;    // below the interface or the controller: "host6/target6:0:0/6:0:0:0"
    bool removable = true;
    uint64_t bytes = 0;
    uint32_t sector_size = 512;
    std::string vendor = "ACME    ";
    std::string model = "DISK            ";
};

class Tree {
public:
    Tree() {
        std::string pattern = (fs::temp_directory_path() / "zeb-sysfs-XXXXXX").string();
        if (mkdtemp(pattern.data())) root_ = pattern;
        fs::create_directories(sys() / "block");
        fs::create_directories(sys() / "dev" / "block");
        fs::create_directories(dev());
    }
    ~Tree() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    fs::path sys() const { return root_ / "sys"; }
    fs::path dev() const { return root_ / "dev"; }
    fs::path root() const { return root_; }

    static void write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text << "\n";
    }

    // The disk's own directory (devices/.../block/NAME), made with its
    // attributes and links.
    fs::path add(const Disk& disk) {
        const std::string parent = disk.usb_interface.empty() ? "pci0000:00/0000:00:17.0/ata1" : disk.usb_interface;
        const fs::path interface = sys() / "devices" / parent;
        const fs::path scsi = interface / disk.scsi_device;
        const fs::path block = scsi / "block" / disk.name;
        fs::create_directories(block);
        if (!disk.subclass.empty()) write(interface / "bInterfaceSubClass", disk.subclass);
        write(scsi / "vendor", disk.vendor);
        write(scsi / "model", disk.model);
        write(block / "removable", disk.removable ? "1" : "0");
        write(block / "size", std::to_string(disk.bytes / 512));
        write(block / "queue" / "logical_block_size", std::to_string(disk.sector_size));
        write(block / "dev", disk.number);
        fs::create_directory_symlink("../../../" + fs::path(disk.scsi_device).filename().string(), block / "device");
        fs::create_directory_symlink(fs::path("..") / block.lexically_relative(sys()), sys() / "block" / disk.name);
        link_number(block, disk.number);
        return block;
    }

    // A partition inside a disk's directory.
    fs::path add_partition(const fs::path& disk_dir, const std::string& name, const std::string& number,
                           uint64_t bytes) {
        const fs::path part = disk_dir / name;
        write(part / "partition", "1");
        write(part / "dev", number);
        write(part / "size", std::to_string(bytes / 512));
        link_number(part, number);
        return part;
    }

    void link_number(const fs::path& dir, const std::string& number) {
        fs::create_directory_symlink(fs::path("../..") / dir.lexically_relative(sys()), sys() / "dev" / "block" / number);
    }

private:
    fs::path root_;
};

}  // namespace fake_sysfs
