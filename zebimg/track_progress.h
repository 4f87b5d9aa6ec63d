#pragma once
// The progress line of work on a diskette in a real drive, which takes
// seconds to minutes: "/dev/sdb: reading track 12 of 160, 1 error so far",
// updated in place on a terminal, cleared when the work ends or before
// other text goes to stderr; nothing when stderr is no terminal.
#include <ostream>
#include <string>

namespace zebimg {

class TrackProgress {
public:
    TrackProgress(std::ostream& err, bool terminal, std::string name);
    ~TrackProgress();
    TrackProgress(const TrackProgress&) = delete;
    TrackProgress& operator=(const TrackProgress&) = delete;

    // Before track `index` (counting from 0) of `total`; doing: "reading".
    void at(const char* doing, int index, int total, int errors);
    void clear();

private:
    std::ostream& err_;
    bool terminal_;
    std::string name_;
    bool shown_ = false;
};

}  // namespace zebimg
