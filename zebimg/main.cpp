// zebimg: the system's image files and diskette images from the shell.
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "platform/temporary_journal.h"
#include "zebimg/commands.h"

namespace {

// Input files are mapped: one that another program cuts short while it is
// read faults where its end was. Every file is read before any output is
// written, so there is nothing to clean up.
void input_cut_short(int) {
    static const char message[] = "zebimg: an input file was cut short while it was read\n";
    (void)!::write(STDERR_FILENO, message, sizeof message - 1);
    ::_exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    struct sigaction action {};
    action.sa_handler = input_cut_short;
    (void)::sigaction(SIGBUS, &action, nullptr);
    // A run takes a few buffers of a diskette's size: from the heap, kept
    // when freed, rather than mapped and unmapped (page faults) each time.
    (void)mallopt(M_MMAP_THRESHOLD, 32 << 20);
    (void)mallopt(M_TRIM_THRESHOLD, 1 << 30);
    std::ios::sync_with_stdio(false);
    // What a killed write of ours left behind goes first.
    platform::TemporaryJournal().sweep();
    zebimg::Streams io{std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1};
    const int result = zebimg::run_zebimg(std::vector<std::string>(argv + 1, argv + argc), io);
    std::cout.flush();
    if (std::cout.good()) return result;
    std::cerr << "zebimg: standard output could not be written\n";
    return zebimg::EXIT_BAD;
}
