#pragma once
// Results of loading and saving diskette images: a value or a message the
// caller shows to the user.
#include <optional>
#include <string>
#include <utility>

namespace platform::floppy {

struct [[nodiscard]] Outcome {
    std::string error;  // empty on success
    bool ok() const { return error.empty(); }
    static Outcome success() { return {}; }
    static Outcome failure(std::string message) { return {std::move(message)}; }
};

template <typename T>
struct [[nodiscard]] Loaded {
    std::optional<T> value;
    std::string error;  // set when value is empty
    bool ok() const { return value.has_value(); }
    static Loaded success(T v) { return {std::move(v), {}}; }
    static Loaded failure(std::string message) { return {std::nullopt, std::move(message)}; }
};

}  // namespace platform::floppy
