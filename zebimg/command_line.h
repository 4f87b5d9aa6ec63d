#pragma once
// The arguments of one subcommand: flags, options with a value
// ("--to raw" or "--to=raw") and the rest in order; "--" ends the options.
// And what every command writes to and how it ends.
#include <initializer_list>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/floppy/outcome.h"

namespace zebimg {

inline constexpr int EXIT_SAME = 0;
inline constexpr int EXIT_DIFFERENT = 1;  // compare found differences
inline constexpr int EXIT_BAD = 2;        // bad input, or a file that could not be written

struct Streams {
    std::ostream& out;
    std::ostream& err;
    bool err_is_terminal = false;
};

class Args {
public:
    // "--help" and "-h" are flags of every command.
    [[nodiscard]] static platform::floppy::Loaded<Args> parse(const std::vector<std::string>& args,
                                                              std::initializer_list<std::string_view> flags,
                                                              std::initializer_list<std::string_view> options);

    [[nodiscard]] bool flag(std::string_view name) const { return flags_.count(std::string(name)) != 0; }
    [[nodiscard]] std::optional<std::string> value(std::string_view name) const;
    [[nodiscard]] const std::vector<std::string>& positional() const { return positional_; }
    [[nodiscard]] bool help() const { return flag("--help"); }

private:
    std::set<std::string> flags_;
    std::vector<std::pair<std::string, std::string>> values_;
    std::vector<std::string> positional_;
};

// Prints "zebimg: message" and gives EXIT_BAD.
int fail(Streams& io, const std::string& message);

}  // namespace zebimg
