/*
 * Reads a diskette from a drive and settles what happens to sectors that failed: they keep their
 * marks, lose them under force, or end the conversion. The wording for each bad sector depends on
 * the output and is chosen before reading, because the reader reports while it works.
 */
#include "zebimg/device_convert.h"

#include "zebimg/device_reader.h"

namespace zebimg {

Loaded<InputFile> read_convert_input(const DeviceAccess& devices, const std::string& argument,
                                     const DeviceOutput& output, int tries, Streams& io, size_t& kept) {
    using Result = Loaded<InputFile>;
    std::optional<std::string> note;
    if (output.holds_marks) note = ", kept with its error mark";
    else if (output.force) note = std::string(", kept as the drive gave it, without an error mark (") + output.name +
                                  " holds none)";
    else note = "";
    Loaded<DeviceDiskette> read = read_device_diskette(devices, argument, tries, io, note);
    if (!read.ok()) return Result::failure(read.error);
    DeviceDiskette& d = *read.value;
    const size_t faults = d.faults.size();
    if (faults > 0 && !output.holds_marks) {
        const std::string count = std::to_string(faults) + (faults == 1 ? " sector does" : " sectors do");
        if (!output.force)
            return Result::failure(d.name + ": " + count + " not read, and " + output.name +
                                   " cannot mark them: nothing written; give --force to keep the bytes the drive "
                                   "gave, or convert to d88 or imd to keep the error marks");
        // Clears the marks and leaves the bytes. Track 5 is cylinder 2, head 1; sector numbers
        // start at 1, so sector 1 is at index 0.
        for (const SectorFault& f : d.faults)
            d.diskette.track_for_change(f.track / 2, f.track % 2).sectors[static_cast<size_t>(f.r - 1)].error =
                platform::floppy::SectorError::NONE;
    }
    // Reached only on success, so a refused diskette leaves the caller's count unchanged.
    kept = faults;
    InputFile input;
    input.name = d.name;
    input.kind = FileKind::RAW;
    input.diskette = std::move(d.diskette);
    return Result::success(std::move(input));
}

}  // namespace zebimg
