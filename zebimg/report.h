#pragma once
// What info says of one file, as lines of text or as one JSON object with
// the same fields.
#include <cstdint>
#include <string>
#include <vector>

namespace zebimg {

class Report {
public:
    explicit Report(const std::string& file);

    void text(const std::string& key, const std::string& utf8);
    void number(const std::string& key, uint64_t value);
    void boolean(const std::string& key, bool value);
    // Shown one per line; a JSON array of strings.
    void lines(const std::string& key, const std::vector<std::string>& items);
    // Track numbers shown as "0-79,82" ("none" for none); in JSON an array
    // of such ranges, empty for none.
    void tracks(const std::string& key, const std::vector<int>& tracks);
    // A name that may be missing: shown as "none", an empty JSON string.
    void name_or_none(const std::string& key, const char* name);

    // "FILE" and then "  key: value" lines (keys with spaces for '_').
    [[nodiscard]] std::string as_text() const;
    // One line.
    [[nodiscard]] std::string as_json() const;
    // The same object without the line end, for an array of them.
    [[nodiscard]] std::string json_object() const;

private:
    struct Field {
        std::string key;
        std::string shown;
        std::string json;
        std::vector<std::string> items;  // for lines()
        bool is_list = false;
    };
    std::string file_;
    std::vector<Field> fields_;
};

}  // namespace zebimg
