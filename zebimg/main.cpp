// zebimg: the system's image files and diskette images from the shell.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "zebimg/commands.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    zebimg::Streams io{std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1};
    const int result = zebimg::run_zebimg(std::vector<std::string>(argv + 1, argv + argc), io);
    std::cout.flush();
    if (std::cout.good()) return result;
    std::cerr << "zebimg: standard output could not be written\n";
    return zebimg::EXIT_BAD;
}
