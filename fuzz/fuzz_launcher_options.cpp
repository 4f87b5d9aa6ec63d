// The host's command line on arbitrary arguments: parsed without a fault,
// and whatever is passed on to the system is one of the arguments given.
//
// Input: arguments separated by NUL bytes (argv cannot hold one).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/launcher_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args;
    for (size_t at = 0; at < input.size() && args.size() < 256;) {
        size_t end = std::min(input.find('\0', at), input.size());
        args.emplace_back(input.substr(at, end - at));
        at = end + 1;
    }
    platform::host::ParseResult parsed = platform::host::parse_launcher_options(args);
    for (const std::string& passed : parsed.options.system_arguments) {
        if (std::find(args.begin(), args.end(), passed) == args.end()) std::abort();
    }
    if (!args.empty() && platform::host::launcher_help(args[0]).empty()) std::abort();
    return 0;
}
