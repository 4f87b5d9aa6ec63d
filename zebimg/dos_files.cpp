/*
 * Lists directories of a DOS volume held in an image, and copies its files out to the host. Both
 * commands take one path: the bytes are decoded into an emulated drive, a DosVolume is mounted on
 * it, resolve() turns a DOS path into Found entries and below() walks down from a directory.
 * Damage travels as the fault text inside an entry, so one bad entry is reported and the rest goes
 * on, while a failed Loaded ends the work on that FILE. Copying gathers the entries, then the
 * bytes, and writes last.
 */
#include "zebimg/dos_files.h"

#include <cstdio>
#include <memory>
#include <set>

#include "platform/cp932.h"
#include "platform/dos/dos_names.h"
#include "zebimg/dos_volume.h"
#include "zebimg/emulated_drive.h"
#include "zebimg/host_files.h"
#include "zebimg/input_file.h"
#include "zebimg/progress.h"
#include "zebimg/text.h"

namespace zebimg {

const char* const LS_HELP =
    "usage: zebimg ls [-r] [--json] FILE... [DOSPATH]\n"
    "\n"
    "Lists a directory of the DOS file system in each FILE (the system's\n"
    "image files, compressed ones included, and raw, D88 and IMD diskette\n"
    "images): the volume label; for each entry its attributes (R read-only,\n"
    "H hidden, S system, A archive), date and time, size or <DIR>, the 8.3\n"
    "name and, beside it, the long name a later system gave it (VFAT entries\n"
    "whose checksum matches); names as UTF-8 (a byte that is no CP932\n"
    "character shows as \\xNN); then the count of files, their bytes and the\n"
    "bytes free. DOSPATH (\"SUB\", \"/SUB/A.TXT\", \"Long Name.txt\", '\\' or '/'\n"
    "between names, any case, \"::\" in front as mtools writes it) is a\n"
    "directory or a file; without it the root is listed. The last argument\n"
    "is the DOSPATH when it starts with \"::\" or is no host file of one of\n"
    "those kinds (a host directory, as \"/\" is, never is).\n"
    "\n"
    "  -r, --recursive  everything below the directory, paths from it\n"
    "  --json           one JSON array, an object for each FILE\n"
    "\n"
    "A damaged entry (a bad name or first cluster; a cluster chain that\n"
    "loops, leaves the disk, crosses another's or does not fit the size) is\n"
    "not listed: a line on stderr gives its path and its fault.\n"
    "\n"
    "Exit code 0; 1 when a damaged entry was skipped; 2 when a file cannot\n"
    "be read or holds no FAT12 file system, or DOSPATH is not there.\n";

const char* const GET_HELP =
    "usage: zebimg get [--force] [--force-partial] [--short] FILE DOSPATH... [OUTDIR | -]\n"
    "\n"
    "Copies DOS files out of FILE (any file the tool reads) into OUTDIR (the\n"
    "last argument when there are three or more; default: the current\n"
    "directory); a directory is copied with everything in it, \"/\" copies the\n"
    "whole diskette. The last name of a DOSPATH may hold wildcards as DOS\n"
    "matches them against 8.3 names (\"*.BIN\", \"A?.*\"). \"-\" writes the one\n"
    "file DOSPATH names to standard output. Files get their long names (VFAT\n"
    "entries whose checksum matches), else their 8.3 names, as UTF-8; a name\n"
    "with no host form gets the escape ls shows: \\xNN for a byte that is no\n"
    "CP932 character, for '/' and for a control character. Each copy gets the\n"
    "DOS date and time as its modification time, in local time.\n"
    "\n"
    "  --force          replace files that exist\n"
    "  --force-partial  copy a damaged file too: what its cluster chain holds,\n"
    "                   up to its size\n"
    "  --short          write the 8.3 names, never the long ones\n"
    "\n"
    "A damaged entry (a bad name or first cluster; a cluster chain that\n"
    "loops, leaves the disk, crosses another's or does not fit the size) is\n"
    "skipped with a line on stderr giving its path and fault; the rest is\n"
    "copied. Exit code 0; 1 when a damaged entry was skipped or copied in\n"
    "part; 2 on bad input (nothing is copied then) or a file that could not\n"
    "be written. A file that cannot be written (a full disk) ends the copy:\n"
    "nothing of it is left (a file it was to replace stays as it was), and a\n"
    "second line names the files copied and those not copied.\n";

namespace {

constexpr int EXIT_SKIPPED = 1;  // a damaged entry was skipped or copied in part

// The diskette of a file, mounted.
struct Opened {
    // The volume works on the drive object, so the drive must live at least as long. Holding it by
    // pointer keeps its address when Opened is moved, and the member order destroys the volume
    // first.
    std::unique_ptr<EmulatedDrive> drive;
    std::unique_ptr<DosVolume> volume;
};

Loaded<Opened> open_volume(std::span<const uint8_t> bytes, const std::string& path) {
    Loaded<InputFile> input = decode_input(bytes, path);
    if (!input.ok()) return Loaded<Opened>::failure(input.error);
    Opened opened;
    opened.drive = std::make_unique<EmulatedDrive>(std::move(input.value->diskette));
    // A zeb file states its format, which must be current before the mount below reads anything.
    if (input.value->zeb) opened.drive->use_format(input.value->zeb->header.format_kind);
    opened.volume = std::make_unique<DosVolume>(*opened.drive);
    const std::string problem = opened.volume->mount();
    if (!problem.empty()) return Loaded<Opened>::failure(path + ": " + problem);
    return Loaded<Opened>::success(std::move(opened));
}

Loaded<Opened> open_volume(const std::string& path) {
    Loaded<FileBytes> file = FileBytes::open(path);
    if (!file.ok()) return Loaded<Opened>::failure(file.error);
    // The FileBytes ends with this function while the volume lives on, so nothing in Opened may
    // point into the file's bytes.
    return open_volume(file.value->bytes(), path);
}

std::string when_text(const DosEntry& e) {
    char when[32];
    // DOS packs a date as 7 bits of years since 1980, 4 of month and 5 of day, and a time as 5
    // bits of hours, 6 of minutes and 5 of two-second steps. Date 5A21h with time 6C2Fh gives
    // 2025-01-01 13:33:30. Values are not checked: a date of 0 shows as 1980-00-00.
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", 1980 + (e.date >> 9), (e.date >> 5) & 0x0F,
                  e.date & 0x1F, e.time >> 11, (e.time >> 5) & 0x3F, (e.time & 0x1F) * 2);
    return when;
}

std::string attribute_letters(uint8_t a) {
    // Letters have fixed places so that the column lines up: 21h gives "R--A".
    std::string out = "----";
    if (a & 0x01) out[0] = 'R';
    if (a & 0x02) out[1] = 'H';
    if (a & 0x04) out[2] = 'S';
    if (a & 0x20) out[3] = 'A';
    return out;
}

// The same four bits as attribute_letters, as words for the JSON output; none set gives an empty
// list.
std::vector<std::string> attribute_words(uint8_t a) {
    std::vector<std::string> out;
    if (a & 0x01) out.push_back("read-only");
    if (a & 0x02) out.push_back("hidden");
    if (a & 0x04) out.push_back("system");
    if (a & 0x20) out.push_back("archive");
    return out;
}

// "SUB/FILE.TXT" as shown: each 8.3 name as UTF-8, '/' between.
std::string shown_path(const std::vector<std::string>& path) {
    std::string out;
    for (const std::string& part : path) out += (out.empty() ? "" : "/") + shown_utf8(part);
    return out;
}

// The same path with long names where there are.
std::string shown_long_path(const std::vector<std::string>& path, const std::vector<std::string>& long_names) {
    // Both lists must have the same length. The choice is made name by name, so a path can mix
    // long names with 8.3 names where an entry has no long one.
    std::string out;
    for (size_t i = 0; i < path.size(); ++i)
        out += (i ? "/" : "") + (long_names[i].empty() ? shown_utf8(path[i]) : long_names[i]);
    return out;
}

// What ls and get walk: an entry, its path of 8.3 names and of long names.
struct Found {
    // Both paths have one element per level; in long_path an element is empty where that level has
    // no long name. Code that cuts or joins one must do the same to the other.
    std::vector<std::string> path;
    std::vector<std::string> long_path;
    DosEntry entry;
};

std::string listing_line(const Found& f) {
    // Ten columns hold the largest 32-bit size, 4294967295, so the names after it stay aligned.
    char size[16];
    if (f.entry.directory()) std::snprintf(size, sizeof size, "%10s", "<DIR>");
    else std::snprintf(size, sizeof size, "%10u", f.entry.size);
    std::string line = attribute_letters(f.entry.attributes) + "  " + when_text(f.entry) + " " + size + "  " +
                       shown_path(f.path);
    // Shown when the entry itself has a long name; a long name that belongs to a directory above
    // it is not enough.
    if (!f.entry.long_name.empty()) line += "  " + shown_long_path(f.path, f.long_path);
    return line + "\n";
}

// One line for a damaged entry: "FILE: /SUB/X.BIN: fault".
void report(Streams& io, const std::string& file, const Found& f) {
    io.err << "zebimg: " << file << ": /" << shown_path(f.path) << ": " << f.entry.fault << "\n";
}

// Whether a name holds DOS wildcards.
bool wildcard(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

// The last name of a path and the directory before it.
std::pair<std::string, std::string> split_last(const std::string& path) {
    // The separator stays with the directory part: "SUB/A.*" gives "SUB/" and "A.*", and "/A.*"
    // gives "/" and "A.*". The search by bytes works because the argument is UTF-8, where '\\'
    // cannot be part of a longer character, as it can in CP932.
    const size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos) return {"", path};
    return {path.substr(0, cut + 1), path.substr(cut + 1)};
}

// What a DOSPATH names: the entry (nothing: the root), or with wildcards in
// its last name, every entry they match. Damaged entries are in it, with
// their fault.
Loaded<std::vector<std::optional<Found>>> resolve(DosVolume& volume, const std::string& dos_path) {
    using Result = Loaded<std::vector<std::optional<Found>>>;
    // Wildcards count in the last name; one in a directory before it goes to find() as it stands.
    const auto [parent, last] = split_last(dos_path);
    if (!wildcard(last)) {
        Loaded<std::optional<DosEntry>> where = volume.find(dos_path);
        if (!where.ok()) return Result::failure(where.error);
        std::vector<std::optional<Found>> out;
        // The path starts at the entry itself, without the directories above it. So "SUB/DEEP"
        // gives the path "DEEP", and get puts it directly under the output directory.
        if (*where.value) out.push_back(Found{{(*where.value)->name}, {(*where.value)->long_name}, **where.value});
        else out.push_back(std::nullopt);
        return Result::success(std::move(out));
    }
    // The directory part may come back as the root, which is an empty optional and is handed on to
    // entries() as such.
    Loaded<std::optional<DosEntry>> where = volume.find(parent);
    if (!where.ok()) return Result::failure(where.error);
    Loaded<std::vector<DosEntry>> entries = volume.entries(*where.value);
    if (!entries.ok()) return Result::failure(entries.error);
    // Directory entries hold CP932 bytes, so the mask is converted before it is matched. A mask
    // with a character CP932 lacks is an error and not an empty result.
    const std::optional<std::string> mask = platform::utf8_to_cp932(last);
    if (!mask) return Result::failure(dos_path + ": " + last + " has no CP932 form");
    const platform::dos::DirectoryName pattern = platform::dos::mask_pattern(*mask);
    std::vector<std::optional<Found>> out;
    for (const DosEntry& e : *entries.value) {
        // Matching uses the raw fixed-width directory form. The upper-cased copy serves the
        // comparison and the entry is passed on as it was read; the copy below relies on
        // upper_case keeping the length.
        const std::string raw = platform::dos::upper_case(std::string(e.raw_name.data(), e.raw_name.size()));
        platform::dos::DirectoryName name{};
        std::copy_n(raw.begin(), name.size(), name.begin());
        if (platform::dos::matches(pattern, name)) out.push_back(Found{{e.name}, {e.long_name}, e});
    }
    // A mask that matches nothing is an error, so a successful result holds at least one element.
    if (out.empty()) return Result::failure(dos_path + ": no such file or directory");
    return Result::success(std::move(out));
}

// The entries below a directory found, paths from the directory's parent.
Loaded<std::vector<Found>> below(DosVolume& volume, const std::optional<Found>& top) {
    using Result = Loaded<std::vector<Found>>;
    // An empty top asks for the tree from the root.
    Loaded<std::vector<TreeEntry>> tree = volume.salvage_tree(top ? std::optional<DosEntry>(top->entry) : std::nullopt);
    if (!tree.ok()) return Result::failure(tree.error);
    std::vector<Found> out;
    // Long names by path, filled as the walk (each directory before what it
    // holds) goes down.
    std::vector<std::string> long_names;
    for (TreeEntry& t : *tree.value) {
        // long_names works as a stack with one slot per level. After A/B/C the entry A/D cuts it
        // to two slots: the first still holds A's long name and the second is overwritten with
        // D's. Paths must not be empty, or back() would have nothing to refer to.
        long_names.resize(t.path.size());
        long_names.back() = t.entry.long_name;
        // The entry is moved here, so its long name had to be taken before.
        Found f{t.path, long_names, std::move(t.entry)};
        if (top) {
            // The tree's paths start below top; putting top's own path in front makes them start
            // at its parent, as resolve() does.
            f.path.insert(f.path.begin(), top->path.begin(), top->path.end());
            f.long_path.insert(f.long_path.begin(), top->long_path.begin(), top->long_path.end());
        }
        out.push_back(std::move(f));
    }
    return Result::success(std::move(out));
}

// A name as a host file name: its long name (unless short), else its exact
// UTF-8 8.3 name; what has no host form gets the \xNN escape ls shows.
std::string host_name(const std::string& cp932, const std::string& long_name, bool short_names) {
    std::string name;
    // The long name is used as it is, whereas an 8.3 name still has to be converted from CP932.
    if (!long_name.empty() && !short_names) {
        name = long_name;
    } else {
        const std::optional<std::string> exact = exact_utf8(cp932);
        name = exact ? *exact : shown_utf8(cp932);
    }
    std::string out;
    for (char c : name) {
        // The unsigned copy matters: where char is signed, the bytes of a UTF-8 character are
        // negative and would pass the test for control characters. As it is, bytes from 80h up go
        // through unchanged.
        const uint8_t b = static_cast<uint8_t>(c);
        if (c == '/' || b < 0x20 || b == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        } else {
            out += c;
        }
    }
    // An empty name would make the joined path mean the directory it is to go into, so it gets an
    // escape.
    if (out.empty()) out = "\\x20";
    // As host names these two mean the directory itself and its parent, so a copy under them would
    // leave its place; the dots are escaped.
    if (out == "." || out == "..") out = out == "." ? "\\x2E" : "\\x2E\\x2E";
    return out;
}

// Whether an argument is a file the tool reads rather than a DOS path.
bool names_input_file(const std::string& arg) {
    // The mtools-style prefix settles it without a look at the host.
    if (arg.rfind("::", 0) == 0) return false;
    switch (host_path(arg)) {
    case HostPath::MISSING:
    case HostPath::DIRECTORY: return false;
    case HostPath::FILE: {
        Loaded<FileBytes> file = FileBytes::open(arg);
        // A file that does not open counts as an input file, so the user is told why it does not
        // open instead of being told that a DOS path is missing.
        return !file.ok() || kind_of_bytes(file.value->bytes(), arg).ok();
    }
    case HostPath::OTHER: break;
    }
    return true;
}

// One thing to be created on the host, with its contents already in memory. Entries of directories
// have no bytes.
struct Copy {
    std::string host_path;
    std::string shown;  // the path under the output directory
    DosEntry entry;
    std::vector<uint8_t> bytes;  // files
    bool replaces = false;      // a file there (--force)
};

// "A.TXT, B.TXT" or, past a few names, "A.TXT, ... E.TXT and 7 more".
std::string some_names(const std::vector<std::string>& names) {
    constexpr size_t SHOWN = 5;
    std::string text;
    // Seven names give the first five and "and 2 more".
    for (size_t i = 0; i < names.size() && i < SHOWN; ++i) text += (i ? ", " : "") + names[i];
    if (names.size() > SHOWN) text += " and " + std::to_string(names.size() - SHOWN) + " more";
    return text;
}

// get stopped at copies[at] with the error: a line for it and, when there
// were other files, what was copied and what was not.
int stopped(Streams& io, const std::string& error, const std::vector<Copy>& copies, size_t at,
            const std::vector<std::string>& copied) {
    // at is the first element that was not copied. When a file was written but its date could not
    // be set, the caller passes the index after it, since that file is in copied already.
    const int result = fail(io, error);
    std::vector<std::string> not_copied;
    for (size_t i = at; i < copies.size(); ++i)
        if (!copies[i].entry.directory()) not_copied.push_back(copies[i].shown);
    const size_t files = copied.size() + not_copied.size();
    // With a single file, or none left over, the error line has said it all.
    if (files < 2 || not_copied.empty()) return result;
    io.err << "zebimg: copied " << (copied.empty() ? "none" : std::to_string(copied.size())) << " of " << files
           << " files" << (copied.empty() ? "" : " (" + some_names(copied) + ")")
           << "; not copied: " << some_names(not_copied) << "\n";
    return result;
}

// One FILE's listing: the intact entries, and the damaged ones reported.
struct Listed {
    // The label and the 8.3 names stay in CP932 here and are converted when the listing is
    // formatted.
    std::string label;
    std::vector<Found> entries;
    std::vector<Found> damaged;
    uint64_t free_bytes = 0;
};

Loaded<Listed> list_volume(std::span<const uint8_t> bytes, const std::string& file, const std::string& dos_path,
                           bool recursive) {
    using Result = Loaded<Listed>;
    Loaded<Opened> opened = open_volume(bytes, file);
    if (!opened.ok()) return Result::failure(opened.error);
    DosVolume& volume = *opened.value->volume;
    Listed listed;
    Loaded<std::string> label = volume.label();
    if (!label.ok()) return Result::failure(file + ": " + label.error);
    listed.label = *label.value;
    Loaded<uint64_t> free = volume.free_bytes();
    if (!free.ok()) return Result::failure(file + ": " + free.error);
    listed.free_bytes = *free.value;
    Loaded<std::vector<std::optional<Found>>> where = resolve(volume, dos_path);
    if (!where.ok()) return Result::failure(file + ": " + where.error);
    for (const std::optional<Found>& top : *where.value) {
        // A damaged entry is set aside before anything below it is looked at, so a damaged
        // directory is not entered.
        if (top && !top->entry.fault.empty()) {
            listed.damaged.push_back(*top);
            continue;
        }
        // One directory named alone is opened and its contents listed, not the directory itself.
        // When a mask matches several entries, each of them is listed: with A.TXT and ADIR both
        // get a line, and what ADIR holds is read only with -r.
        if (top && (!top->entry.directory() || where.value->size() > 1)) {
            listed.entries.push_back(*top);
            if (!top->entry.directory() || !recursive) continue;
        }
        std::vector<Found> inside;
        if (recursive) {
            Loaded<std::vector<Found>> all = below(volume, top);
            if (!all.ok()) return Result::failure(file + ": " + all.error);
            inside = std::move(*all.value);
            if (top) {
                // Paths from the directory listed.
                for (Found& f : inside) {
                    // below() gives paths from the directory's parent. For SUB one element is cut
                    // from the front, so SUB/A.TXT becomes A.TXT; both lists lose the same number.
                    f.path.erase(f.path.begin(), f.path.begin() + static_cast<std::ptrdiff_t>(top->path.size()));
                    f.long_path.erase(f.long_path.begin(),
                                      f.long_path.begin() + static_cast<std::ptrdiff_t>(top->path.size()));
                }
            }
        } else {
            Loaded<std::vector<DosEntry>> entries =
                volume.entries(top ? std::optional<DosEntry>(top->entry) : std::nullopt);
            if (!entries.ok()) return Result::failure(file + ": " + entries.error);
            // The elements of a braced list are evaluated from left to right, so both names are
            // copied before the entry is moved.
            for (DosEntry& e : *entries.value) inside.push_back(Found{{e.name}, {e.long_name}, std::move(e)});
        }
        for (Found& f : inside) {
            // Intact and damaged entries part here, so the formatting functions need no check for
            // faults in entries.
            if (f.entry.fault.empty()) listed.entries.push_back(std::move(f));
            else listed.damaged.push_back(std::move(f));
        }
    }
    return Result::success(std::move(listed));
}

std::string text_listing(const Listed& l) {
    std::string out = "Volume label: " + (l.label.empty() ? std::string("(none)") : shown_utf8(l.label)) + "\n";
    uint64_t files = 0;
    uint64_t bytes = 0;
    for (const Found& f : l.entries) {
        out += listing_line(f);
        // Directories get a line but do not count, neither as files nor with their size.
        if (!f.entry.directory()) {
            ++files;
            bytes += f.entry.size;
        }
    }
    out += std::to_string(files) + " files, " + std::to_string(bytes) + " bytes; " + std::to_string(l.free_bytes) +
           " bytes free\n";
    return out;
}

std::string json_names(const std::vector<std::string>& words) {
    std::string out = "[";
    for (size_t i = 0; i < words.size(); ++i) out += (i ? ", " : "") + json_string(words[i]);
    // An empty list gives "[]".
    return out + "]";
}

// Builds the object by hand; strings go through json_string, while numbers and true or false are
// written bare. The totals cover the intact files, as in the text listing.
std::string json_listing(const std::string& file, const Listed& l) {
    std::string out = "{\"file\": " + json_string(file) + ", \"label\": " + json_string(shown_utf8(l.label)) +
                      ", \"entries\": [";
    uint64_t files = 0;
    uint64_t bytes = 0;
    for (size_t i = 0; i < l.entries.size(); ++i) {
        const Found& f = l.entries[i];
        if (!f.entry.directory()) {
            ++files;
            bytes += f.entry.size;
        }
        // In JSON, name is the entry's own 8.3 name and path leads to it from the directory
        // listed. long_name is an empty string when there is none, and a directory has size 0.
        out += std::string(i ? ", " : "") + "{\"path\": " + json_string(shown_path(f.path)) +
               ", \"name\": " + json_string(shown_utf8(f.entry.name)) +
               ", \"long_name\": " + json_string(f.entry.long_name) +
               ", \"directory\": " + (f.entry.directory() ? "true" : "false") +
               ", \"size\": " + std::to_string(f.entry.directory() ? 0 : f.entry.size) +
               ", \"modified\": " + json_string(when_text(f.entry)) +
               ", \"attributes\": " + json_names(attribute_words(f.entry.attributes)) + "}";
    }
    out += "], \"damaged\": [";
    // Damaged entries are part of the JSON output as well as of the lines on standard error; just
    // their path and fault are given.
    for (size_t i = 0; i < l.damaged.size(); ++i)
        out += std::string(i ? ", " : "") + "{\"path\": " + json_string(shown_path(l.damaged[i].path)) +
               ", \"fault\": " + json_string(l.damaged[i].entry.fault) + "}";
    out += "], \"files\": " + std::to_string(files) + ", \"bytes\": " + std::to_string(bytes) +
           ", \"free_bytes\": " + std::to_string(l.free_bytes) + "}";
    return out;
}

}  // namespace

Loaded<std::string> listing(std::span<const uint8_t> bytes, const std::string& file, const std::string& dos_path) {
    // Lists one level without -r. The damaged entries are dropped here, so the text covers the
    // intact ones.
    Loaded<Listed> listed = list_volume(bytes, file, dos_path, false);
    if (!listed.ok()) return Loaded<std::string>::failure(listed.error);
    return Loaded<std::string>::success(text_listing(*listed.value));
}

int run_ls(const std::vector<std::string>& args, Streams& io) {
    Loaded<Args> parsed = Args::parse(args, {"-r", "--recursive", "--json"}, {});
    if (!parsed.ok()) return fail(io, "ls: " + parsed.error);
    const Args& a = *parsed.value;
    if (a.help()) {
        io.out << LS_HELP;
        return EXIT_SAME;
    }
    const bool recursive = a.flag("-r") || a.flag("--recursive");
    const bool json = a.flag("--json");
    std::vector<std::string> files = a.positional();
    if (files.empty()) return fail(io, "ls: no FILE (zebimg ls --help)");
    std::string dos_path;
    // A single argument is taken as FILE whatever it looks like. With more, the last one is tested
    // and, when it is a DOS path, applies to all the files before it.
    if (files.size() > 1 && !names_input_file(files.back())) {
        dos_path = files.back();
        files.pop_back();
    }
    int result = EXIT_SAME;
    // Tells whether an object has been written yet. The index would not do: when the first file
    // fails, the second must still come without a comma in front.
    bool first_json = true;
    if (json) io.out << "[";
    Progress progress(io.err, io.err_is_terminal, files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        progress.at(i, files[i]);
        Loaded<FileBytes> file = FileBytes::open(files[i]);
        // The span points into file, which stays alive until the end of this pass of the loop.
        Loaded<Listed> listed = file.ok() ? list_volume(file.value->bytes(), files[i], dos_path, recursive)
                                          : Loaded<Listed>::failure(file.error);
        // Cleared before any output of this pass, as errors, damage lines and listings may share
        // the terminal with the progress line.
        progress.clear();
        if (!listed.ok()) {
            // A file that fails does not end the run; the files after it are still listed and the
            // exit code keeps the failure.
            result = fail(io, listed.error);
            continue;
        }
        for (const Found& f : listed.value->damaged) report(io, files[i], f);
        // Set only when nothing has gone wrong yet, so that a damaged entry does not lower the
        // code of an earlier failure.
        if (!listed.value->damaged.empty() && result == EXIT_SAME) result = EXIT_SKIPPED;
        if (json) {
            io.out << (first_json ? "" : ",\n ") << json_listing(files[i], *listed.value);
            first_json = false;
            continue;
        }
        if (files.size() > 1) io.out << files[i] << ":\n";
        io.out << text_listing(*listed.value);
    }
    // The bracket is closed even when files failed, so the output stays one valid array, "[]" if
    // none could be read.
    if (json) io.out << "]\n";
    return result;
}

int run_get(const std::vector<std::string>& args, Streams& io) {
    Loaded<Args> parsed = Args::parse(args, {"--force", "--force-partial", "--short"}, {});
    if (!parsed.ok()) return fail(io, "get: " + parsed.error);
    const Args& a = *parsed.value;
    if (a.help()) {
        io.out << GET_HELP;
        return EXIT_SAME;
    }
    const std::vector<std::string>& p = a.positional();
    if (p.size() < 2) return fail(io, "get: FILE and DOSPATH are needed (zebimg get --help)");
    const std::string& file = p[0];
    // With two arguments the second is the DOSPATH and the current directory is the target. From
    // three on the last is the target: "get A.IMG X Y" copies X into Y.
    const std::string out_dir = p.size() >= 3 ? p.back() : ".";
    const std::vector<std::string> dos_paths(p.begin() + 1, p.size() >= 3 ? p.end() - 1 : p.end());
    const bool to_stdout = out_dir == "-";
    if (!to_stdout) {
        // The output directory must exist already; it is not created, so a mistyped one is found
        // before the image is opened.
        switch (host_path(out_dir)) {
        case HostPath::DIRECTORY: break;
        case HostPath::MISSING: return fail(io, out_dir + ": no such directory");
        default: return fail(io, out_dir + ": not a directory");
        }
    }

    Loaded<Opened> opened = open_volume(file);
    if (!opened.ok()) return fail(io, opened.error);
    DosVolume& volume = *opened.value->volume;

    // Everything is read and checked before the first file is written.
    std::vector<Found> entries;
    for (const std::string& dos_path : dos_paths) {
        Loaded<std::vector<std::optional<Found>>> where = resolve(volume, dos_path);
        if (!where.ok()) return fail(io, file + ": " + where.error);
        for (const std::optional<Found>& top : *where.value) {
            // A directory goes in before what it holds. The order is kept in copies, and the write
            // loop and the dating at the end both depend on it. The root has no entry of its own,
            // so just its contents are gathered.
            if (top) entries.push_back(*top);
            // Files have nothing below them, and a damaged directory is not walked.
            if (top && (!top->entry.directory() || !top->entry.fault.empty())) continue;
            Loaded<std::vector<Found>> inside = below(volume, top);
            if (!inside.ok()) return fail(io, file + ": " + inside.error);
            for (Found& f : *inside.value) entries.push_back(std::move(f));
        }
    }
    int result = EXIT_SAME;
    // Reports an entry and marks the run as incomplete without ending it; errors that end it
    // return fail() directly.
    const auto skipped = [&](const Found& f) {
        report(io, file, f);
        result = EXIT_SKIPPED;
    };
    if (to_stdout) {
        // Standard output can take a single file, so a mask must match exactly one entry. The
        // count includes damaged entries and, for a directory, everything in it.
        if (entries.size() != 1 || entries[0].entry.directory())
            return fail(io, "get: - takes one file, and DOSPATH names " +
                                (entries.size() == 1 ? std::string("a directory") : std::to_string(entries.size()) +
                                                                                        " entries"));
        const Found& f = entries[0];
        if (!f.entry.fault.empty()) {
            skipped(f);
            // A faulty name bars the copy even with --force-partial, just as in the loop below
            // that gathers the files.
            if (!a.flag("--force-partial") || f.entry.name_fault) return result;
        }
        // Serves intact files and, with --force-partial, damaged ones.
        Loaded<std::vector<uint8_t>> bytes = volume.read_partial(f.entry);
        if (!bytes.ok()) return fail(io, file + ": /" + shown_path(f.path) + ": " + bytes.error);
        io.out.write(reinterpret_cast<const char*>(bytes.value->data()), static_cast<std::streamsize>(bytes.value->size()));
        return result;
    }
    std::vector<Copy> copies;
    std::set<std::string> targets;
    for (const Found& f : entries) {
        if (!f.entry.fault.empty()) {
            skipped(f);
            // A damaged directory is left out in any case; --force-partial helps damaged files
            // whose names are sound.
            if (f.entry.directory() || !a.flag("--force-partial") || f.entry.name_fault) continue;
        }
        std::string host = out_dir;
        std::string shown;
        // Both paths are built from the same host names, one under the output directory for the
        // file calls and one without it for messages.
        for (size_t i = 0; i < f.path.size(); ++i) {
            const std::string name = host_name(f.path[i], f.long_path[i], a.flag("--short"));
            host = join_path(host, name);
            shown = join_path(shown, name);
        }
        // Two entries can end at one host path, for instance when a file is named twice on the
        // command line. The first keeps it and the later one is reported as skipped, as it would
        // write over the first.
        if (!targets.insert(host).second) {
            // The fault is set on a copy, since the entry gathered is const.
            Found twice = f;
            twice.entry.fault = "another entry is copied to " + host;
            skipped(twice);
            continue;
        }
        const HostPath there = host_path(host);
        Copy copy{host, shown, f.entry, {}, there == HostPath::FILE};
        if (f.entry.directory()) {
            // A directory that is there already is used as it is, and the files go into it.
            if (there != HostPath::MISSING && there != HostPath::DIRECTORY)
                return fail(io, host + ": exists and is no directory; nothing copied");
        } else {
            // --force replaces regular files only; a directory or another kind of file in the way
            // ends the run with or without it.
            if (there == HostPath::DIRECTORY || there == HostPath::OTHER)
                return fail(io, host + ": exists and is no regular file; nothing copied");
            if (there != HostPath::MISSING && !a.flag("--force"))
                return fail(io, host + ": exists (--force replaces it); nothing copied");
            // The contents are read now and not while writing, so a read error still finds the
            // host unchanged.
            Loaded<std::vector<uint8_t>> bytes = volume.read_partial(f.entry);
            if (!bytes.ok())
                return fail(io, file + ": /" + shown_path(f.path) + ": " + bytes.error + "; nothing copied");
            copy.bytes = std::move(*bytes.value);
        }
        copies.push_back(std::move(copy));
    }
    // The first failure (a full disk, most often) ends the copy: the files
    // after it would fail too, or fit only by chance.
    std::vector<std::string> copied;
    for (size_t i = 0; i < copies.size(); ++i) {
        const Copy& c = copies[i];
        if (c.entry.directory()) {
            // Called for directories that exist too; their contents follow later in the list, so
            // the place is ready when they are written.
            const Outcome made = make_host_directory(c.host_path);
            if (!made.ok()) return stopped(io, made.error, copies, i, copied);
            continue;
        }
        // A new file takes its name only once it is whole, so a failed one
        // leaves nothing, and a replaced one stays as it was.
        const Outcome written = write_host_file(c.host_path, c.bytes, a.flag("--force"));
        if (!written.ok()) {
            // replaces was set while the copies were gathered and decides which of the two
            // outcomes the user is told.
            const char* left = c.replaces ? "; the file there is kept as it was" : "; nothing of it is left";
            return stopped(io, written.error + left, copies, i, copied);
        }
        // Counted as copied before its date is set: if the dating fails the file is there all the
        // same, and the list of files not copied starts at i + 1.
        copied.push_back(c.shown);
        const Outcome dated = set_dos_time(c.host_path, c.entry.date, c.entry.time);
        if (!dated.ok()) return stopped(io, dated.error, copies, i + 1, copied);
    }
    // Directories last, deepest first: writing into one changes its time.
    for (auto c = copies.rbegin(); c != copies.rend(); ++c) {
        if (!c->entry.directory()) continue;
        const Outcome dated = set_dos_time(c->host_path, c->entry.date, c->entry.time);
        // All files are written by now, so the error alone is told, without a list of what was
        // copied.
        if (!dated.ok()) return fail(io, dated.error);
    }
    return result;
}

}  // namespace zebimg
