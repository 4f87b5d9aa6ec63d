/*
 * Collects a file's facts as fields and prints them as indented text or as a JSON object. Each
 * adding method renders its value for both forms at once, so the output methods only join strings,
 * and fields appear in the order they were added. Keys go into JSON unchanged, while the text form
 * shows their underscores as spaces.
 */
#include "zebimg/report.h"

#include "zebimg/text.h"

namespace zebimg {

namespace {

std::string spaced(std::string key) {
    for (char& c : key)
        if (c == '_') c = ' ';
    return key;
}

}  // namespace

Report::Report(const std::string& file) : file_(file) {}

void Report::text(const std::string& key, const std::string& utf8) {
    fields_.push_back({key, utf8, json_string(utf8), {}, false});
}

void Report::number(const std::string& key, uint64_t value) {
    fields_.push_back({key, std::to_string(value), std::to_string(value), {}, false});
}

void Report::boolean(const std::string& key, bool value) {
    fields_.push_back({key, value ? "yes" : "no", value ? "true" : "false", {}, false});
}

// The items are kept apart from the shown value, which stays empty so that as_text puts them on
// lines of their own below the key.
void Report::lines(const std::string& key, const std::vector<std::string>& items) {
    std::string json = "[";
    for (size_t i = 0; i < items.size(); ++i) json += (i ? "," : "") + json_string(items[i]);
    fields_.push_back({key, items.empty() ? "none" : "", json + "]", items, true});
}

// Joins neighbours into ranges, which needs ascending input: 0, 1, 2, 5 shows as "0-2,5" and in
// JSON as ["0-2","5"].
void Report::tracks(const std::string& key, const std::vector<int>& tracks) {
    std::string shown;
    std::string json = "[";
    for (size_t i = 0; i < tracks.size();) {
        size_t j = i;
        while (j + 1 < tracks.size() && tracks[j + 1] == tracks[j] + 1) ++j;
        std::string range = std::to_string(tracks[i]);
        if (j > i) range += "-" + std::to_string(tracks[j]);
        shown += (shown.empty() ? "" : ",") + range;
        json += (i ? "," : "") + json_string(range);
        i = j + 1;
    }
    fields_.push_back({key, shown.empty() ? "none" : shown, json + "]", {}, false});
}

void Report::name_or_none(const std::string& key, const char* name) {
    // A null pointer is accepted and means there is no name.
    fields_.push_back({key, name ? name : "none", json_string(name ? name : ""), {}, false});
}

std::string Report::as_text() const {
    std::string out = file_ + "\n";
    for (const Field& f : fields_) {
        // An empty value leaves out the space after the colon, so the line has no trailing blank.
        out += "  " + spaced(f.key) + ":" + (f.shown.empty() ? "" : " " + f.shown) + "\n";
        for (const std::string& item : f.items) out += "    " + item + "\n";
    }
    return out;
}

std::string Report::as_json() const {
    return json_object() + "\n";
}

std::string Report::json_object() const {
    std::string out = "{\"file\":" + json_string(file_);
    for (const Field& f : fields_) out += "," + json_string(f.key) + ":" + f.json;
    return out + "}";
}

}  // namespace zebimg
