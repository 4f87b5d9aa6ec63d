/*
 * Rewrites a single status line in place on a terminal, with shown_ recording whether one is
 * standing, so that clearing again or before anything was drawn writes nothing.
 */
#include "zebimg/track_progress.h"

namespace zebimg {

TrackProgress::TrackProgress(std::ostream& err, bool terminal, std::string name)
    : err_(err), terminal_(terminal), name_(std::move(name)) {}

TrackProgress::~TrackProgress() { clear(); }

void TrackProgress::at(const char* doing, int index, int total, int errors) {
    if (!terminal_) return;
    // No newline ends the line, so the flush is what makes it appear.
    err_ << "\r\x1b[K" << name_ << ": " << doing << " track " << index + 1 << " of " << total << ", " << errors
         << (errors == 1 ? " error" : " errors") << " so far" << std::flush;
    shown_ = true;
}

void TrackProgress::clear() {
    if (!shown_) return;
    err_ << "\r\x1b[K" << std::flush;
    shown_ = false;
}

}  // namespace zebimg
