/*
 * Sorts the words after a subcommand into flags, option values and positional words in one pass
 * from left to right, giving up at the first word it cannot place. The caller supplies the names
 * it accepts and afterwards asks the result by name. Errors are reported through one helper that
 * also yields the exit code, so a command can print and return in a single statement.
 */
#include "zebimg/command_line.h"

#include <algorithm>

namespace zebimg {

platform::floppy::Loaded<Args> Args::parse(const std::vector<std::string>& args,
                                           std::initializer_list<std::string_view> flags,
                                           std::initializer_list<std::string_view> options) {
    using Result = platform::floppy::Loaded<Args>;
    Args parsed;
    bool only_positional = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is too short to be an option and counts as positional.
        if (only_positional || arg.size() < 2 || arg[0] != '-') {
            parsed.positional_.push_back(arg);
            continue;
        }
        if (arg == "--") {
            only_positional = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            parsed.flags_.insert("--help");
            continue;
        }
        const size_t equals = arg.find('=');
        // For "--to=raw" the name is "--to"; without '=' the position is npos and substr takes the
        // whole word.
        const std::string name = arg.substr(0, equals);
        if (std::find(options.begin(), options.end(), name) != options.end()) {
            if (equals != std::string::npos) {
                parsed.values_.push_back({name, arg.substr(equals + 1)});
            } else if (i + 1 < args.size()) {
                // The next word is taken whatever it looks like, so "--to --force" gives "--to"
                // the value "--force".
                parsed.values_.push_back({name, args[++i]});
            } else {
                return Result::failure(name + " needs a value");
            }
            continue;
        }
        // A flag takes no value: "--force=1" falls through to the error below.
        if (equals == std::string::npos && std::find(flags.begin(), flags.end(), name) != flags.end()) {
            parsed.flags_.insert(name);
            continue;
        }
        return Result::failure("unknown option " + arg);
    }
    return Result::success(std::move(parsed));
}

std::optional<std::string> Args::value(std::string_view name) const {
    // The last one given counts.
    for (auto it = values_.rbegin(); it != values_.rend(); ++it)
        if (it->first == name) return it->second;
    return std::nullopt;
}

int fail(Streams& io, const std::string& message) {
    io.err << "zebimg: " << message << "\n";
    return EXIT_BAD;
}

}  // namespace zebimg
