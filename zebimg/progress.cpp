/*
 * Draws one status row that at overwrites for each item and clear wipes; shown_ records whether a
 * row is on screen, so clearing twice, or before anything was drawn, writes nothing.
 */
#include "zebimg/progress.h"

namespace zebimg {

Progress::Progress(std::ostream& err, bool terminal, size_t total, Clock now)
    : err_(err), terminal_(terminal), total_(total), now_(std::move(now)), start_(now_()) {}

Progress::~Progress() { clear(); }

void Progress::at(size_t index, const std::string& name) {
    if (!terminal_ || now_() - start_ < std::chrono::seconds(1)) return;
    std::string line = "[" + std::to_string(index + 1) + "/" + std::to_string(total_) + "] " + name;
    // One terminal row, cut between characters.
    if (line.size() > 78) {
        // The three dots fill bytes 75 to 77, and a character straddling byte 75 is dropped whole.
        size_t cut = 75;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        line = line.substr(0, cut) + "...";
    }
    err_ << "\r\x1b[K" << line << std::flush;
    shown_ = true;
}

void Progress::clear() {
    if (!shown_) return;
    err_ << "\r\x1b[K" << std::flush;
    shown_ = false;
}

}  // namespace zebimg
