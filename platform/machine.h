#pragma once
// The PC the system runs on. System code reaches the machine only through
// this bundle; the host (Linux terminal, image files) and the test machine
// (in memory) each own the devices and hand out a Machine.
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/cmos.h"
#include "platform/console.h"
#include "platform/disk_bios.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/speaker.h"
#include "platform/vectors.h"
#include "platform/video.h"
#include "platform/xms.h"

namespace platform {

struct Machine {
    Video& video;
    Keyboard& keyboard;
    Clock& clock;
    Speaker& speaker;
    DiskBios& disk_bios;
    Dos& dos;
    Memory& memory;
    Xms& xms;
    Cmos& cmos;
    InterruptVectors& vectors;
    Console& console;
    // argv as DOS passes it: argv[0] the full DOS path of the executable.
    std::vector<std::string> arguments;
};

}  // namespace platform
