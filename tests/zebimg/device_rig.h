/*
 * Keeps modelled drives by path and lets the tool's command entry run against them, with its
 * output caught in strings. A test registers a model with add and then calls run, which hands the
 * tool a set of callbacks that look paths up among the models. Opening a path puts a DeviceDrive
 * over the model's node, and a ForwardingDrive around that when `calls` is set, so a test can step
 * in at each disk request. The models outlive the single run, so faults set on them and their
 * transfer lists remain for the next run and for helpers such as tracks_read.
 */
#pragma once
// zebimg on diskette drives without a real one: modelled drives under
// device paths, opened as the host opens a device (a DeviceDrive over the
// device file), and the tool run in the test process against them.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/device/device_drive.h"
#include "platform/testing/device_model.h"
#include "tests/zebimg/zebimg_rig.h"
#include "zebimg/commands.h"
#include "zebimg/device_access.h"

namespace device_rig {

using platform::device::DeviceDrive;
using platform::testing::DeviceKind;
using platform::testing::DeviceModel;
using platform::testing::Medium;
using zebimg_rig::Result;

// A medium holding these bytes (a raw image of a diskette).
inline Medium medium_of(const std::vector<uint8_t>& raw) {
    // 1261568 bytes is 77 x 2 x 8 x 1024, the one size here with 1024-byte blocks. Every other
    // size is taken as 512-byte blocks.
    return Medium::of_bytes(raw, raw.size() == 1261568 ? 1024 : 512);
}

// A drive that hands every call to another, through `call` when it is set
// (to make a drive misbehave).
class ForwardingDrive final : public platform::floppy::DiskDrive {
public:
    using Call = std::function<platform::DiskReply(const platform::DiskRequest&, const uint8_t*,
                                                   platform::floppy::DiskDrive&)>;
    // Takes over the inner drive and holds its own copy of the hook, so a later change of
    // Devices::calls reaches only drives opened after it.
    ForwardingDrive(std::unique_ptr<platform::floppy::DiskDrive> inner, Call call)
        : inner_(std::move(inner)), call_(std::move(call)) {}

    platform::DiskReply call(const platform::DiskRequest& r, const uint8_t* table) override {
        // The hook gets the inner drive by reference and decides whether the request goes on to
        // it, before or after some change to the model.
        return call_ ? call_(r, table, *inner_) : inner_->call(r, table);
    }
    // From here on everything passes straight through: a hook affects disk requests but not what
    // the drive reports about its diskette.
    uint8_t cmos_code() const override { return inner_->cmos_code(); }
    bool three_mode() const override { return inner_->three_mode(); }
    const std::vector<std::string>& queue() const override { return inner_->queue(); }
    int queue_position() const override { return inner_->queue_position(); }
    platform::floppy::Outcome insert_next() override { return inner_->insert_next(); }
    platform::floppy::Outcome insert_blank(const std::string& p, platform::floppy::Density d) override {
        return inner_->insert_blank(p, d);
    }
    platform::floppy::Outcome eject(bool discard) override { return inner_->eject(discard); }
    void toggle_write_protect() override { inner_->toggle_write_protect(); }
    platform::floppy::Outcome save() override { return inner_->save(); }
    platform::floppy::Outcome save_as(const std::string& p) override { return inner_->save_as(p); }
    bool has_diskette() const override { return inner_->has_diskette(); }
    const std::string& path() const override { return inner_->path(); }
    bool blank() const override { return inner_->blank(); }
    bool write_protected() const override { return inner_->write_protected(); }
    bool modified() const override { return inner_->modified(); }
    bool has_further_disks() const override { return inner_->has_further_disks(); }
    std::string storage_problem() const override { return inner_->storage_problem(); }
    std::string describe() const override { return inner_->describe(); }
    std::string take_notice() override { return inner_->take_notice(); }
    void raise_change_line() override { inner_->raise_change_line(); }

private:
    std::unique_ptr<platform::floppy::DiskDrive> inner_;
    Call call_;
};

class Devices {
public:
    // The model lives on the heap and the map owns it, so the returned reference holds while other
    // drives are added. Adding the same path again destroys the earlier model and leaves
    // references to it dangling.
    DeviceModel& add(DeviceKind kind, std::optional<Medium> medium, const std::string& path) {
        auto model = std::make_unique<DeviceModel>(kind, std::move(medium), path);
        DeviceModel& added = *model;
        models_[path] = std::move(model);
        return added;
    }
    // An unregistered path makes at() throw std::out_of_range.
    DeviceModel& model(const std::string& path) { return *models_.at(path); }

    // Set: every call to a drive the tool opens goes through it.
    ForwardingDrive::Call calls;

    // The callbacks keep a pointer to this object, so it must outlive the access and must not be
    // moved meanwhile.
    zebimg::DeviceAccess access() {
        zebimg::DeviceAccess access;
        // Registration alone makes a path a device; the file system is not asked.
        access.is_device = [this](const std::string& path) { return models_.count(path) != 0; };
        access.first_usb = [this]() {
            // The map is ordered by path, so of two UFI models /dev/sdb is found before /dev/sdc,
            // whichever was added first.
            for (const auto& [path, model] : models_)
                if (model->kind() == DeviceKind::UFI) return zebimg::Loaded<std::string>::success(path);
            return zebimg::Loaded<std::string>::failure("no USB floppy drive found");
        };
        access.open = [this](const std::string& path) {
            // Every opening makes a new drive over the same model, so the tool starts afresh while
            // the medium and the recorded transfers stay.
            auto drive = std::make_unique<DeviceDrive>(models_.at(path)->node(), platform::device::DeviceSetup{});
            const platform::floppy::Outcome opened = drive->open();
            // A failed opening yields no drive but the reason, which the tool can then report.
            if (!opened.ok()) return zebimg::OpenedDrive{nullptr, opened.error};
            // Without a hook the drive is handed out bare, with no forwarding layer between.
            if (!calls) return zebimg::OpenedDrive{std::move(drive), {}};
            return zebimg::OpenedDrive{std::make_unique<ForwardingDrive>(std::move(drive), calls), {}};
        };
        return access;
    }

    Result run(const std::vector<std::string>& args, bool terminal = false) {
        std::ostringstream out;
        std::ostringstream err;
        zebimg::Streams io{out, err, terminal};
        // The access is a local that lasts until the command has returned, as the tool only
        // borrows it.
        const zebimg::DeviceAccess devices = access();
        Result result;
        result.code = zebimg::run_zebimg(args, io, devices);
        result.out = out.str();
        result.err = err.str();
        return result;
    }

private:
    std::map<std::string, std::unique_ptr<DeviceModel>> models_;
};

// The tracks (of `sectors` blocks) a model's transfers touched, reading.
inline std::set<uint64_t> tracks_read(const DeviceModel& model, int sectors) {
    // Each block of a read is assigned to its track, so a request across a boundary counts for
    // both: blocks 17 and 18 with 18 sectors give tracks 0 and 1. Failed reads count as well.
    std::set<uint64_t> tracks;
    for (const auto& t : model.transfers())
        if (!t.write)
            for (uint64_t b = t.first_block; b < t.first_block + t.blocks; ++b) tracks.insert(b / sectors);
    return tracks;
}

// The block of sector r of track t.
inline uint32_t block_of(int track, int r, int sectors) { return static_cast<uint32_t>(track * sectors + r - 1); }

}  // namespace device_rig
