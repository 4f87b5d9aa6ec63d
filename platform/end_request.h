#pragma once
// The host asks the program to end (an ending signal such as SIGTERM): the
// keyboard or clock call the system made throws this. System code never
// catches it; it unwinds every operation, whose guards release files, the
// track store and the screen, to the program's entry, where the host saves
// the diskettes, restores the terminal and exits.
namespace platform {

struct EndRequested {
    int signal_number = 0;
};

}  // namespace platform
