/*
 * Carries out the commands that change the DOS file system inside a diskette image: copying host
 * files in, making directories, removing and renaming files, and showing, setting or clearing the
 * label. Each command checks its arguments, has WritableImage put the image's diskette into the
 * drive of a headless machine, and changes it through that machine's DOS calls. Long names and
 * lower-case marks go straight to the FAT12 volume through RawVolume, in between those calls. All
 * changes stay in memory until save() writes the image back to its path, so a command that returns
 * before save() leaves the host file as it was.
 */
#include "zebimg/dos_writes.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>

#include "platform/byte_order.h"
#include "platform/cp932.h"
#include "platform/dos.h"
#include "platform/dos/diskette.h"
#include "platform/dos/fat12.h"
#include "platform/dos/short_names.h"
#include "platform/floppy/image_file.h"
#include "zebimg/headless_machine.h"
#include "zebimg/host_files.h"
#include "zebimg/host_time.h"
#include "zebimg/input_file.h"
#include "zebimg/long_names.h"
#include "zebimg/zeb_writer.h"

namespace zebimg {

const char* const PUT_HELP =
    "usage: zebimg put [--force] IMAGE HOSTFILE... [::DOSDIR]\n"
    "\n"
    "Copies host files onto the DOS file system of IMAGE (a zeb file, raw, D88 or IMD),\n"
    "into the directory ::DOSDIR (\"::SUB\", \"::/SUB/INNER\"; the last\n"
    "argument when it starts with \"::\"), else into the root. A host name\n"
    "that is no 8.3 name keeps its long name, written as later systems write\n"
    "them, beside an 8.3 alias DOS lists (\"Long name.txt\" as LONGNA~1.TXT);\n"
    "one in lower case (\"readme.txt\") is marked so in its entry. A file of\n"
    "that name already there (8.3 or long) is refused (nothing is written)\n"
    "unless --force replaces it. Files get the host's present date and time\n"
    "(SOURCE_DATE_EPOCH, when set, stands for the present).\n"
    "\n"
    "  --force          replace files that exist\n"
    "\n"
    "The image is written again whole and takes its name only when complete.\n"
    "Exit code 0; 2 on bad input or a full diskette: the file that does not\n"
    "fit is removed again, a line names the files copied and those not\n"
    "copied, and the image is saved with the ones copied.\n";

const char* const MKDIR_HELP =
    "usage: zebimg mkdir IMAGE DOSPATH...\n"
    "\n"
    "Makes each directory (\"::SUB\", \"SUB/INNER\") on the DOS file system of\n"
    "IMAGE; its parent must exist. The image is written again whole.\n"
    "Exit code 0; 2 when a name exists, a parent is missing or the disk is\n"
    "full (nothing is saved then).\n";

const char* const RM_HELP =
    "usage: zebimg rm IMAGE DOSPATH...\n"
    "\n"
    "Removes each file (\"::A.TXT\", \"SUB/B.BIN\") from the DOS file system\n"
    "of IMAGE; a read-only file or a directory is refused. The image is\n"
    "written again whole.\n"
    "Exit code 0; 2 when a file is not there or refused (nothing is saved\n"
    "then).\n";

const char* const REN_HELP =
    "usage: zebimg ren IMAGE DOSPATH NEWNAME\n"
    "\n"
    "Renames the file DOSPATH (\"::SUB/A.TXT\") on the DOS file system of\n"
    "IMAGE to the 8.3 name NEWNAME in the same directory. A name that exists\n"
    "is refused; so is a directory. The image is written again whole.\n"
    "Exit code 0; 2 when the file is not there or the name is refused.\n";

const char* const LABEL_HELP =
    "usage: zebimg label IMAGE [LABEL | -c]\n"
    "\n"
    "Shows the volume label of the DOS file system of IMAGE (the entry in\n"
    "its root), or sets it to LABEL: up to 11 characters, upper-cased, as\n"
    "DOS keeps it; an extended boot sector gets it too. -c clears it. The\n"
    "image is written again whole.\n"
    "Exit code 0; 2 when the label cannot be written (a full root).\n";

namespace {

using platform::DosResult;

// Codes without a wording of their own come out as their number, so code 80 reads "DOS error 80".
std::string dos_error(uint16_t code) {
    switch (code) {
    case platform::DOS_FILE_NOT_FOUND: return "not found";
    case platform::DOS_PATH_NOT_FOUND: return "path not found";
    case platform::DOS_ACCESS_DENIED: return "access denied";
    default: return "DOS error " + std::to_string(code);
    }
}

// "::SUB/A.TXT", "/SUB/A.TXT" or "SUB\A.TXT" as "A:\SUB\A.TXT" in CP932.
std::optional<std::string> drive_path(std::string path) {
    // "::/SUB/INNER" loses its "::", becomes "\SUB\INNER", then "SUB\INNER", and comes back as
    // "A:\SUB\INNER". "::", "/" and an empty path all end as "A:\", the value callers compare with
    // to recognise the root. Separators are handled while the text is still UTF-8, where neither
    // slash byte can be part of a longer character.
    if (path.rfind("::", 0) == 0) path.erase(0, 2);
    std::replace(path.begin(), path.end(), '/', '\\');
    while (!path.empty() && path.front() == '\\') path.erase(0, 1);
    std::optional<std::string> cp932 = platform::utf8_to_cp932(path);
    // Nothing is returned when a character of the path has no CP932 form; callers must test for
    // this before using the path.
    if (!cp932) return std::nullopt;
    return "A:\\" + *cp932;
}

// The image's diskette in drive A: of a machine, writable, and saved back
// into its own file.
class WritableImage {
public:
    // Returns an empty string on success, else the message to show. It has to succeed before
    // dos(), machine() or save() is called, since machine_ is null until the diskette is in the
    // drive.
    [[nodiscard]] std::string open(const std::string& path) {
        path_ = path;
        Loaded<InputFile> input = load_input(path);
        if (!input.ok()) return input.error;
        input_ = std::move(*input.value);
        // Only a zeb file's save needs the tracks as they were.
        platform::floppy::Diskette diskette = input_.zeb ? input_.diskette : std::move(input_.diskette);
        // The commands work by writing to this diskette, so an image that came in write-protected
        // is opened up first.
        diskette.set_write_protected(false);
        if (!drive_.insert_diskette(std::move(diskette)).ok()) return path + ": no diskette";
        drive_.clear_change_line();
        machine_ = std::make_unique<HeadlessMachine>(drive_, host_local_time());
        // A zeb file names its format in its header, so that format is used as it stands. Other
        // containers have it detected, and an image in which none is found is refused before any
        // command touches it.
        if (input_.zeb) {
            machine_->use_format(input_.zeb->header.format_kind);
        } else if (machine_->detect_format() < 0) {
            return path + ": no diskette format found";
        }
        return {};
    }
    [[nodiscard]] platform::Dos& dos() { return machine_->machine().dos; }
    [[nodiscard]] HeadlessMachine& machine() { return *machine_; }
    // Builds the complete new file in memory first, so an encoding error returns before
    // write_host_file() is reached. For a zeb file it may be called once per open(): input_ is
    // moved into make_zeb() and holds nothing usable afterwards.
    [[nodiscard]] std::string save() {
        std::vector<uint8_t> bytes;
        if (input_.zeb) {
            // Tracks the file did not store read blank; those written now
            // join the stored ones.
            ZebStart& z = *input_.zeb;
            // Compares every track up to last_track with the copy kept by open(). With tracks 0
            // and 1 stored and a write to track 5, the list becomes 0, 1, 5. A track left out of
            // the list would lose what was written to it.
            for (int t = 0; t <= z.last_track; ++t) {
                if (!(drive_.diskette()->track(t) == input_.diskette.track(t)) &&
                    std::find(z.stored.begin(), z.stored.end(), t) == z.stored.end()) {
                    z.stored.push_back(t);
                }
            }
            // New tracks were appended at the end, so the list is put back in ascending order.
            std::sort(z.stored.begin(), z.stored.end());
            const bool compress = z.header.compressed == 1;
            // This overwrites the copy the loop above compares against, so it must come after that
            // loop.
            input_.diskette = *drive_.diskette();
            Loaded<ZebOutput> out = make_zeb(std::move(input_), ZebOptions{compress, false, std::nullopt});
            if (!out.ok()) return out.error;
            bytes = std::move(out.value->bytes);
        } else {
            // Other containers keep the kind they were loaded from: a D88 image is encoded as D88
            // again.
            Loaded<std::vector<uint8_t>> encoded =
                platform::floppy::encode_image(*drive_.diskette(), container_of(input_.kind));
            if (!encoded.ok()) return path_ + ": " + encoded.error;
            bytes = std::move(*encoded.value);
        }
        const Outcome written = write_host_file(path_, bytes, true);
        return written.ok() ? std::string() : written.error;
    }

private:
    std::string path_;
    InputFile input_;
    platform::floppy::Drive drive_{platform::CMOS_TYPE_1440K, true};
    // Declared after drive_, on which it is built, so that it is destroyed before the drive.
    std::unique_ptr<HeadlessMachine> machine_;
};

// The attribute mask widens the search: without it DOS would pass over directories and hidden or
// system files, and a name taken by one of them would look free. Any failure of the search counts
// as "not there".
bool exists(platform::Dos& dos, const std::string& path) {
    platform::FindData dta;
    return dos.find_first(path, platform::ATTR_DIRECTORY | platform::ATTR_HIDDEN | platform::ATTR_SYSTEM |
                                    platform::ATTR_READ_ONLY, dta).ok();
}

// The first alias BASE~N.EXT of an 8.3 name that nothing in dir has and
// no file of this call takes.
std::optional<std::string> free_alias(const DirectoryNames& dir, const std::string& name,
                                      const std::vector<std::string>& taken) {
    // "LONGNA~1.TXT" splits into the base "LONGNA", with its old mark cut off, and ".TXT". While n
    // has one digit the mark takes two bytes and six of the base stay: LONGNA~2.TXT. From n = 10
    // the mark takes three, leaving five: LONGN~10.TXT. The largest mark, "~999999", still leaves
    // room for one byte.
    const size_t dot = name.find('.');
    const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    std::string base = name.substr(0, dot);
    if (const size_t tilde = base.find('~'); tilde != std::string::npos) base.erase(tilde);
    for (int n = 1; n < 1000000; ++n) {
        const std::string mark = "~" + std::to_string(n);
        // Cut on a character boundary: a CP932 lead byte is never left alone.
        size_t keep = 0;
        while (keep < base.size()) {
            const size_t len = platform::is_cp932_lead(static_cast<uint8_t>(base[keep])) ? 2 : 1;
            // The base and the mark together must fit the eight bytes of an 8.3 name. A two-byte
            // character that would pass the limit is dropped whole: three of them (six bytes)
            // before "~10" keep two, as 4 + 2 + 3 is 9.
            if (keep + len + mark.size() > 8) break;
            keep += len;
        }
        const std::string candidate = base.substr(0, keep) + mark + ext;
        // Both lists are needed: dir was read before anything was copied, so names chosen earlier
        // in the same call are found in taken alone.
        if (std::find(taken.begin(), taken.end(), candidate) == taken.end() && !dir.has_short(candidate))
            return candidate;
    }
    return std::nullopt;
}

// Changes ASCII letters and nothing else. The bytes of longer UTF-8 characters lie above that
// range and pass through unchanged, so names that differ in the case of other letters remain
// different here.
std::string upper_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}


// The diskette's FAT12 volume itself, for what no DOS call writes (long
// names). No DOS call may run while it lives.
class RawVolume {
public:
    explicit RawVolume(HeadlessMachine& machine) : device_(machine.bios(), machine.vectors(), 0) {}
    // The pointer leads into volume_, so it is valid no longer than this object. Null means that
    // no usable parameter block was found on the diskette.
    [[nodiscard]] platform::dos::Fat12Volume* mount() {
        const std::optional<platform::dos::Bpb> bpb = device_.mount();
        if (!bpb) return nullptr;
        volume_.emplace(device_, *bpb);
        return &*volume_;
    }

private:
    platform::dos::Diskette device_;
    std::optional<platform::dos::Fat12Volume> volume_;
};

// "A:\SUB\INNER" as its names below the root.
std::vector<std::string> names_below_root(const std::string& dir_path) {
    // at stands on the backslash before the next name, starting at index 2, just behind "A:". For
    // "A:\SUB\INNER" the next one is at 6, which gives the three characters from 3, "SUB"; then
    // none follows and the rest, "INNER", ends the loop. The root, passed as "A:", is two
    // characters long and gives no names.
    std::vector<std::string> names;
    size_t at = 2;
    while (at < dir_path.size()) {
        const size_t next = dir_path.find('\\', at + 1);
        names.push_back(dir_path.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
        if (next == std::string::npos) break;
        at = next;
    }
    return names;
}

std::string base_name(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Opening at the end makes tellg() the file's size; the position then goes back to 0 for the read.
// An empty file gives an empty vector, which is a success and differs from the nothing returned on
// failure. A file that yields fewer bytes than its size is a failure.
std::optional<std::vector<uint8_t>> read_host(const std::string& path) {
    if (host_path(path) != HostPath::FILE) return std::nullopt;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    const std::streamoff size = in.tellg();
    if (size < 0) return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
    return bytes;
}

std::string list_of(const std::vector<std::string>& names) {
    if (names.empty()) return "none";
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

}  // namespace

// Works in stages whose order matters: arguments, target directory, all names and host bytes, the
// copies, the case marks, the save. Up to the end of the names stage a problem returns with the
// diskette unchanged. Once copying has begun, a file that fails stops the loop, and the ones
// before it are still saved.
int run_put(const std::vector<std::string>& args, Streams& io) {
    bool force = false;
    std::vector<std::string> plain;
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            io.out << PUT_HELP;
            return EXIT_SAME;
        }
        // A lone "-" is one character long and so counts as a path, not as an option.
        if (a == "--force") force = true;
        else if (a.size() > 1 && a[0] == '-') return fail(io, "put: unknown option " + a + " (zebimg put --help)");
        else plain.push_back(a);
    }
    std::string target = "::";
    // At least two plain arguments are required, so a first argument starting with "::" is not
    // taken for the target when it stands alone. With an image and "::SUB" but no host file, the
    // target is removed from the list and the size check below reports the missing file.
    if (plain.size() >= 2 && plain.back().rfind("::", 0) == 0) {
        target = plain.back();
        plain.pop_back();
    }
    if (plain.size() < 2) return fail(io, "put: an image and at least one host file (zebimg put --help)");
    const std::optional<std::string> dir = drive_path(target);
    if (!dir) return fail(io, "put: " + target + ": no CP932 form");
    // The trailing backslash goes, so the root is "A:" and adding "\" and a name gives "A:\NAME"
    // as well as "A:\SUB\NAME".
    const std::string dir_path = dir->back() == '\\' ? dir->substr(0, dir->size() - 1) : *dir;
    WritableImage image;
    if (std::string problem = image.open(plain[0]); !problem.empty()) return fail(io, problem);
    platform::Dos& dos = image.dos();
    // The root has no entry of its own that a search could find, so it skips this check. Elsewhere
    // the attribute must be tested too, because a search that includes directories also matches
    // ordinary files.
    if (dir_path != "A:") {
        platform::FindData dta;
        if (!dos.find_first(dir_path, platform::ATTR_DIRECTORY, dta).ok() ||
            !(dta.attributes & platform::ATTR_DIRECTORY)) {
            return fail(io, "put: " + target + ": no such directory");
        }
    }
    // Every name checked and every file read before anything is written.
    struct Source {
        std::string host;
        std::string dos_path;
        std::string short_name;
        NameKeeping keeping;
        std::vector<uint8_t> bytes;
    };
    // The directory's names, read once: every name is checked against them.
    std::optional<uint16_t> dir_cluster;
    std::optional<DirectoryNames> present;
    {
        // The block ends the raw volume before dos.create() runs below; the cluster and the names
        // it found outlive it.
        RawVolume raw(image.machine());
        if (platform::dos::Fat12Volume* volume = raw.mount()) {
            dir_cluster = directory_cluster(*volume, names_below_root(dir_path));
            if (dir_cluster) present = directory_names(*volume, *dir_cluster);
        }
    }
    if (!dir_cluster || !present) return fail(io, "put: " + target + ": the directory does not read");
    std::vector<Source> sources;
    std::vector<std::string> taken;
    std::vector<std::string> given;  // host names, as long names match them
    for (size_t i = 1; i < plain.size(); ++i) {
        std::optional<std::vector<uint8_t>> bytes = read_host(plain[i]);
        if (!bytes) return fail(io, "put: " + plain[i] + ": cannot be read as a file");
        const std::string host_name = base_name(plain[i]);
        // Its own 8.3 name when it has one (long names match in any case,
        // so MiXed.TXT is the file MIXED.TXT), else a free alias.
        std::optional<std::string> name = present->short_of_long(host_name);
        if (!name) {
            // Each call sees a single name, so it cannot know about clashes and may give "~1" to
            // several files. free_alias() settles that: of two long names that both shorten to
            // LONGNA~1.TXT, the second to be given becomes LONGNA~2.TXT.
            const std::vector<platform::dos::ShortName> named = platform::dos::assign_short_names({host_name});
            if (!named.empty() && !named[0].short_name.empty()) name = named[0].short_name;
            if (name && name->find("~1") != std::string::npos) name = free_alias(*present, *name, taken);
        }
        if (!name) return fail(io, "put: " + plain[i] + ": no 8.3 name for it");
        // Two tests, because aliases can hide a repeat. "a/Long name.txt" and "b/LONG NAME.TXT",
        // both new to the directory, get different aliases and pass the first test; their
        // upper-cased host names are equal and fail the second.
        if (std::find(taken.begin(), taken.end(), *name) != taken.end() ||
            std::find(given.begin(), given.end(), upper_ascii(host_name)) != given.end())
            return fail(io, "put: " + plain[i] + ": a file of that name is given twice");
        given.push_back(upper_ascii(host_name));
        const NameKeeping keeping = name_keeping(host_name, *name);
        // The rules for long names matter just when one will be written; a name that fits 8.3,
        // with or without case marks, skips them.
        if (keeping.long_name) {
            if (std::string problem = long_name_problem(host_name); !problem.empty())
                return fail(io, "put: " + plain[i] + ": " + problem);
        }
        const std::string path = dir_path + "\\" + *name;
        // A host name that matches an existing long name was given that file's short name above,
        // so this one test covers both kinds of name.
        if (present->has_short(*name) && !force) {
            const std::string shown = keeping.long_name ? host_name : platform::cp932_to_utf8(*name);
            return fail(io, "put: " + plain[i] + ": " + shown + " exists in the image (--force replaces it)");
        }
        taken.push_back(*name);
        sources.push_back({plain[i], path, *name, keeping, std::move(*bytes)});
    }
    std::vector<std::string> copied;
    std::string stopped;
    // Lower-case names are marked in one pass at the end.
    std::vector<std::pair<std::string, uint8_t>> case_flags;
    // Sources are taken in order and the loop stops at the first failure, so copied matches the
    // front part of sources. The report of files not copied depends on this.
    for (const Source& s : sources) {
        DosResult<int> h = dos.create(s.dos_path, 0);
        if (!h.ok()) {
            stopped = s.host + ": " + dos_error(h.error);
            break;
        }
        // DOS reports a full disk as a successful write of fewer bytes than asked for, so the
        // count is compared as well as the error. The handle is closed whatever the write
        // returned, before the incomplete file is removed.
        DosResult<size_t> w = dos.write(h.value, s.bytes.data(), s.bytes.size());
        DosResult<bool> closed = dos.close(h.value);
        if (!w.ok() || w.value < s.bytes.size() || !closed.ok()) {
            (void)dos.remove(s.dos_path);
            stopped = s.host + ": the diskette is full";
            break;
        }
        // Names that are plain 8.3 need neither branch. Marks are collected after a successful
        // close, so the final pass looks for entries that exist.
        if (!s.keeping.long_name && s.keeping.case_flags) {
            case_flags.emplace_back(s.short_name, s.keeping.case_flags);
        } else if (s.keeping.long_name) {
            std::string kept;
            {
                // The file's directory entry must exist before a long name can be attached, hence
                // this place after create and close. The inner block ends the raw volume before
                // dos.remove() or the next dos.create() runs.
                RawVolume raw(image.machine());
                platform::dos::Fat12Volume* volume = raw.mount();
                kept = volume ? keep_host_name(*volume, *dir_cluster, s.short_name, base_name(s.host), s.keeping)
                              : "the diskette does not read";
            }
            if (!kept.empty()) {
                (void)dos.remove(s.dos_path);
                stopped = s.host + ": " + kept;
                break;
            }
        }
        copied.push_back(s.host);
    }
    {
        // Runs after an early stop as well, so that the files already copied have their marks when
        // the image is saved. A failure here returns before save(), which gives up the copies too.
        RawVolume raw(image.machine());
        platform::dos::Fat12Volume* volume = raw.mount();
        const std::string marked = volume ? keep_case_flags(*volume, *dir_cluster, case_flags) : "the diskette does not read";
        if (!marked.empty()) return fail(io, "put: " + marked + " (nothing is saved)");
    }
    if (!stopped.empty()) {
        std::vector<std::string> rest;
        // Starts at the file that failed: with three sources and one copied, it lists the second
        // and the third.
        for (size_t i = copied.size(); i < sources.size(); ++i) rest.push_back(sources[i].host);
        if (std::string problem = image.save(); !problem.empty()) return fail(io, problem);
        io.err << "zebimg: put: " << stopped << "\n";
        return fail(io, "put: copied: " + list_of(copied) + "; not copied: " + list_of(rest));
    }
    if (std::string problem = image.save(); !problem.empty()) return fail(io, problem);
    return EXIT_SAME;
}

namespace {

// mkdir and rm: one DOS call for each path, the image saved when all worked.
int each_path(const std::vector<std::string>& args, Streams& io, const char* command, const char* help,
              DosResult<bool> (*call)(platform::Dos&, const std::string&)) {
    std::vector<std::string> plain;
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            io.out << help;
            return EXIT_SAME;
        }
        if (a.size() > 1 && a[0] == '-') {
            return fail(io, std::string(command) + ": unknown option " + a + " (zebimg " + command + " --help)");
        }
        plain.push_back(a);
    }
    if (plain.size() < 2) {
        return fail(io, std::string(command) + ": an image and a DOS path (zebimg " + command + " --help)");
    }
    WritableImage image;
    if (std::string problem = image.open(plain[0]); !problem.empty()) return fail(io, problem);
    // Each call works on the diskette as the earlier ones left it, so "mkdir IMAGE SUB SUB/INNER"
    // can make both at once. The first failure returns before save(): in "rm IMAGE A.TXT NONE.TXT"
    // a missing NONE.TXT means A.TXT stays in the host's image.
    for (size_t i = 1; i < plain.size(); ++i) {
        const std::optional<std::string> path = drive_path(plain[i]);
        // The root itself, written "::" or "/", can be neither made nor removed.
        if (!path || *path == "A:\\") return fail(io, std::string(command) + ": " + plain[i] + ": not a DOS path");
        DosResult<bool> r = call(image.dos(), *path);
        if (!r.ok()) return fail(io, std::string(command) + ": " + plain[i] + ": " + dos_error(r.error));
    }
    if (std::string problem = image.save(); !problem.empty()) return fail(io, problem);
    return EXIT_SAME;
}

}  // namespace

int run_mkdir(const std::vector<std::string>& args, Streams& io) {
    // The lambda captures nothing, which is what lets it convert to the plain function pointer
    // each_path() takes.
    return each_path(args, io, "mkdir", MKDIR_HELP,
                     [](platform::Dos& dos, const std::string& p) { return dos.make_directory(p); });
}

int run_rm(const std::vector<std::string>& args, Streams& io) {
    return each_path(args, io, "rm", RM_HELP, [](platform::Dos& dos, const std::string& p) { return dos.remove(p); });
}

}  // namespace zebimg

namespace zebimg {

int run_ren(const std::vector<std::string>& args, Streams& io) {
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            io.out << REN_HELP;
            return EXIT_SAME;
        }
    }
    if (args.size() > 3) return fail(io, "ren: too many arguments: " + args[3] + " (zebimg ren --help)");
    if (args.size() != 3) return fail(io, "ren: an image, a DOS path and a new name (zebimg ren --help)");
    const std::optional<std::string> from = drive_path(args[1]);
    std::optional<std::string> name = platform::utf8_to_cp932(args[2]);
    if (!from || *from == "A:\\") return fail(io, "ren: " + args[1] + ": not a DOS path");
    // Separators and a colon are refused because the new name is joined to the old directory
    // below; a path here would turn the renaming into a move.
    if (!name || name->empty() || name->find_first_of("/\\:") != std::string::npos)
        return fail(io, "ren: " + args[2] + ": not a name");
    // Keeps the source up to and including its last backslash: "A:\SUB\A.TXT" and "B.TXT" give
    // "A:\SUB\B.TXT".
    const std::string to = from->substr(0, from->find_last_of('\\') + 1) + *name;
    WritableImage image;
    if (std::string problem = image.open(args[0]); !problem.empty()) return fail(io, problem);
    if (!exists(image.dos(), *from)) return fail(io, "ren: " + args[1] + ": not found");
    // A name held by a directory or a hidden file counts as taken too. Giving a file its present
    // name is refused for the same reason, as the search finds the file itself.
    if (exists(image.dos(), to)) return fail(io, "ren: " + args[2] + ": exists in the image");
    DosResult<bool> moved = image.dos().replace_file(*from, to);
    if (!moved.ok()) return fail(io, "ren: " + args[1] + ": " + dos_error(moved.error));
    if (std::string problem = image.save(); !problem.empty()) return fail(io, problem);
    return EXIT_SAME;
}

namespace {


// No DOS call deletes a volume label: its root entry is marked free and an
// extended boot sector's label set to "NO NAME" through INT 25h / 26h.
std::string clear_label(platform::Dos& dos) {
    // Returns an empty string when the label is gone and also when there was none; otherwise it
    // says what failed.
    std::vector<uint8_t> boot(512);
    if (dos.absolute_read(0, 0, 1, boot.data(), boot.size()) != 0) return "the boot sector does not read";
    const uint16_t bytes_per_sector = platform::get_le16(&boot[11]);
    // The buffers and the sums below rest on sectors of 512 bytes, so any other size is refused
    // before the root is read.
    if (bytes_per_sector != 512) return "sectors of other than 512 bytes";
    // The root follows the reserved sectors and all copies of the FAT. On a common 1.44 MB
    // diskette that is 1 + 2 * 9 = 19, and its 224 entries of 32 bytes fill 14 sectors, so the
    // loop reads sectors 19 to 32.
    const uint32_t root = platform::get_le16(&boot[14]) + uint32_t{boot[16]} * platform::get_le16(&boot[22]);
    const uint32_t root_sectors = (uint32_t{platform::get_le16(&boot[17])} * 32 + 511) / 512;
    std::vector<uint8_t> sector(512);
    for (uint32_t s = 0; s < root_sectors; ++s) {
        if (dos.absolute_read(0, root + s, 1, sector.data(), sector.size()) != 0) return "the root does not read";
        for (size_t at = 0; at < sector.size(); at += 32) {
            uint8_t* e = &sector[at];
            // A first byte of 0 marks the end of the directory: no entry in use follows, so the
            // search ends with no label found.
            if (e[0] == 0) return {};
            // Long-name entries have the attribute 0x0F, which includes the volume bit. Without
            // the separate test for it, a piece of a file's long name would be taken for the label
            // and marked free.
            if (e[0] == 0xE5 || e[11] == 0x0F || !(e[11] & platform::ATTR_VOLUME)) continue;
            e[0] = 0xE5;
            if (dos.absolute_write(0, root + s, 1, sector.data(), sector.size()) != 0)
                return "the root was not written";
            // The byte 0x29 says that the extended fields are present. Without it the bytes at
            // 0x2B are no label field and must not be overwritten. The field is 11 bytes wide,
            // filled up with spaces.
            if (boot[0x26] == 0x29) {
                std::copy_n("NO NAME    ", 11, boot.begin() + 0x2B);
                if (dos.absolute_write(0, 0, 1, boot.data(), boot.size()) != 0)
                    return "the boot sector was not written";
            }
            return {};
        }
    }
    return {};
}

}  // namespace

int run_label(const std::vector<std::string>& args, Streams& io) {
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            io.out << LABEL_HELP;
            return EXIT_SAME;
        }
    }
    if (args.size() > 2) return fail(io, "label: too many arguments: " + args[2] + " (zebimg label --help)");
    if (args.empty()) return fail(io, "label: an image and a label (zebimg label --help)");
    WritableImage image;
    if (std::string problem = image.open(args[0]); !problem.empty()) return fail(io, problem);
    platform::Dos& dos = image.dos();
    // Showing the label returns without save(), so the host file is not rewritten.
    if (args.size() == 1) {
        platform::FindData dta;
        if (dos.find_first("A:\\*.*", platform::ATTR_VOLUME, dta).ok()) {
            // A search returns the label in the form of a file name, with a dot after the eighth
            // character: "MYVOLUME.ONE" is shown as "MYVOLUMEONE".
            std::string label(dta.name);
            label.erase(std::remove(label.begin(), label.end(), '.'), label.end());
            io.out << platform::cp932_to_utf8(label) << "\n";
        } else {
            io.out << "(no label)\n";
        }
        return EXIT_SAME;
    }
    if (args[1] == "-c") {
        const std::string problem = clear_label(dos);
        if (!problem.empty()) return fail(io, "label: " + problem);
        if (std::string saved = image.save(); !saved.empty()) return fail(io, saved);
        return EXIT_SAME;
    }
    const std::optional<std::string> label = platform::utf8_to_cp932(args[1]);
    if (!label || label->empty()) return fail(io, "label: " + args[1] + ": no CP932 form");
    // A label is a root entry with the volume attribute, so DOS makes it through its create call.
    // No data goes into the handle, but it still has to be closed.
    DosResult<int> h = dos.create("A:\\" + *label, platform::ATTR_VOLUME);
    if (!h.ok()) return fail(io, "label: " + args[1] + ": " + dos_error(h.error));
    if (!dos.close(h.value).ok()) return fail(io, "label: " + args[1] + ": not written");
    // An extended boot sector keeps the label too (INT 26h, as later DOS
    // LABEL does), so that the two agree for the tools that check.
    std::vector<uint8_t> boot(512);
    // A boot sector that does not read, or has no extended fields, is passed over without an
    // error, as the label already stands in the root.
    if (dos.absolute_read(0, 0, 1, boot.data(), boot.size()) == 0 && boot[0x26] == 0x29) {
        platform::FindData dta;
        // The label is read back rather than taken from the argument, so that the boot sector gets
        // the form DOS stored.
        if (dos.find_first("A:\\*.*", platform::ATTR_VOLUME, dta).ok()) {
            std::string name(dta.name);
            const size_t dot = name.find('.');
            std::string field = dot == std::string::npos ? name : name.substr(0, dot);
            // The field has no dot but fixed places: eight bytes, then three. "DATA.X" becomes
            // "DATA", four spaces, "X" and two spaces. The last resize brings it to exactly 11
            // bytes, so the copy stays inside the field.
            field.resize(8, ' ');
            if (dot != std::string::npos) field += name.substr(dot + 1);
            field.resize(11, ' ');
            std::copy(field.begin(), field.end(), boot.begin() + 0x2B);
            if (dos.absolute_write(0, 0, 1, boot.data(), boot.size()) != 0)
                return fail(io, "label: " + args[1] + ": the boot sector was not written");
        }
    }
    if (std::string problem = image.save(); !problem.empty()) return fail(io, problem);
    return EXIT_SAME;
}

}  // namespace zebimg
