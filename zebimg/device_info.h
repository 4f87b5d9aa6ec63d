#pragma once
// zebimg info of a diskette in a real drive: the drive, the format the
// system detects, the tracks a "Used" save takes and the DOS label and
// files, from the boot sector, FAT and directories alone.
#include <string>

#include "zebimg/device_access.h"
#include "zebimg/info.h"
#include "zebimg/report.h"

namespace zebimg {

[[nodiscard]] Described describe_device(const DeviceAccess& devices, const std::string& argument, Report& report);

}  // namespace zebimg
