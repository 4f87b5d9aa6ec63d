#pragma once
// Any diskette drive (a real one, or the emulated one of EmulatedDrive) in
// drive A: of a PC without screen or keyboard: format detection, the
// used-track map, track reads, writes and formats are the program's own
// disk services, so a drive answers here as it does to the full-screen
// program.
#include <array>
#include <cstdint>
#include <span>

#include "disk/disk_state.h"
#include "disk/track_map.h"
#include "platform/clock.h"
#include "platform/cmos.h"
#include "platform/console.h"
#include "platform/disk_bios.h"
#include "platform/dos.h"
#include "platform/floppy/disk_drive.h"
#include "platform/floppy/drive.h"
#include "platform/floppy/floppy_disk_bios.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/silent_devices.h"
#include "platform/vectors.h"
#include "platform/video.h"
#include "platform/xms.h"
#include "ui/ui.h"

namespace zebimg {

class HeadlessMachine {
public:
    // now: the date and time DOS gives what it writes (and a format its
    // volume serial).
    explicit HeadlessMachine(platform::floppy::DiskDrive& drive, platform::DateTime now = {});
    HeadlessMachine(const HeadlessMachine&) = delete;
    HeadlessMachine& operator=(const HeadlessMachine&) = delete;

    // Detects the format as the operations do and makes it current: a
    // FormatKind, disk::FORMAT_UNKNOWN, or disk::FORMAT_GAVE_UP when the
    // drive kept failing (no diskette: first_sector_status tells).
    [[nodiscard]] int detect_format();
    // Makes kind current with its parameter table.
    void use_format(int kind);
    // The tracks the FAT uses, as a save of "Used" tracks marks them. The
    // current format is kind's.
    [[nodiscard]] disk::TrackMap used_tracks(int kind);
    // Sector 1 of track 0 read with the table in force: the BIOS status.
    [[nodiscard]] uint8_t first_sector_status();
    // Whether the medium holds tracks of sectors 1..sectors of 128 << size_code
    // bytes: sector `sectors` of track 0 reads and the one after it is not
    // there. Leaves the current format's table in force.
    [[nodiscard]] bool holds_layout(int sectors, int size_code);

    // Track t of the current format into the track buffer in one request:
    // the status and the sectors done before a failure.
    [[nodiscard]] platform::DiskReply read_track(int track);
    // The bytes of the track buffer: the current format's track size.
    [[nodiscard]] std::span<uint8_t> track_bytes();
    // Sector r of track t: the BIOS status; out takes what the drive gave.
    [[nodiscard]] uint8_t read_sector(int track, int r, std::span<uint8_t> out);
    // Track t of the current format from `data` (a whole track) in one request.
    [[nodiscard]] platform::DiskReply write_track(int track, std::span<const uint8_t> data);
    // Before formatting: kind's table, reset, DASD and media type, as the
    // format operation prepares a drive.
    void prepare_format(int kind);
    // Formats track t with the current format's sectors 1..n: the status.
    [[nodiscard]] uint8_t format_track(int track);

    [[nodiscard]] const disk::CurrentFormat& format() const { return state_.current_format; }
    [[nodiscard]] platform::floppy::DiskDrive& drive() { return drive_a_; }
    [[nodiscard]] platform::Machine& machine() { return machine_; }
    [[nodiscard]] disk::DiskState& state() { return state_; }
    [[nodiscard]] platform::DiskBios& bios() { return bios_; }
    [[nodiscard]] platform::InterruptVectors& vectors() { return vectors_; }
    [[nodiscard]] platform::Memory& memory() { return memory_; }

private:
    [[nodiscard]] platform::DiskReply transfer(uint8_t function, int track, int r, int count, uint8_t* buffer,
                                               size_t size);

    // A box that asks finds Esc waiting, and nothing else: the drive's
    // I/O error box (no diskette) is answered at once.
    class NoKeyboard final : public platform::Keyboard {
    public:
        std::optional<uint16_t> peek_key() override { return 0x011B; }
        uint16_t read_key_word() override { return 0x011B; }
    };
    platform::floppy::DiskDrive& drive_a_;
    NoKeyboard keyboard_;
    platform::SilentSpeaker speaker_;
    platform::SilentConsole console_;
    platform::StillClock clock_;
    platform::Video video_{25, 80};
    platform::InterruptVectors vectors_;
    platform::floppy::Drive drive_b_{platform::CMOS_TYPE_NONE};
    platform::floppy::FloppyDiskBios bios_{drive_a_, drive_b_, vectors_};
    platform::Dos dos_{bios_, vectors_, clock_, console_};
    platform::Memory memory_;
    platform::Xms xms_;
    platform::Cmos cmos_;
    platform::Machine machine_{video_,  keyboard_, clock_, speaker_, bios_,   dos_,
                               memory_, xms_,      cmos_,  vectors_, console_, {}};
    ui::Ui ui_{machine_};
    disk::DiskState state_;
    std::array<uint8_t, platform::PARAMETER_TABLE_SIZE> probe_table_{};
};

}  // namespace zebimg
