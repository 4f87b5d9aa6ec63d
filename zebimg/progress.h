#pragma once
// A progress line on stderr for work on many files: shown only on a
// terminal and only once the work has taken more than a second; cleared
// when the work ends.
#include <chrono>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>

namespace zebimg {

class Progress {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    Progress(std::ostream& err, bool terminal, size_t total, Clock now = std::chrono::steady_clock::now);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // The item about to be worked on (counting from 0).
    void at(size_t index, const std::string& name);
    // Before other text goes to stderr.
    void clear();

private:
    std::ostream& err_;
    bool terminal_;
    size_t total_;
    Clock now_;
    std::chrono::steady_clock::time_point start_;
    bool shown_ = false;
};

}  // namespace zebimg
