#pragma once
// The host's local time for what the tool writes on a diskette (file
// dates, a new diskette's volume serial). SOURCE_DATE_EPOCH, when set,
// stands for the present, so that builds and tests can make the same
// bytes twice.
#include "platform/clock.h"

namespace zebimg {

[[nodiscard]] platform::DateTime host_local_time();

}  // namespace zebimg
