#include "zebimg/dos_files.h"

#include <cstdio>
#include <memory>
#include <set>

#include "zebimg/dos_volume.h"
#include "zebimg/emulated_drive.h"
#include "zebimg/host_files.h"
#include "zebimg/input_file.h"
#include "zebimg/progress.h"
#include "zebimg/text.h"

namespace zebimg {

const char* const LS_HELP =
    "usage: zebimg ls FILE... [DOSPATH]\n"
    "\n"
    "Lists a directory of the DOS file system in each FILE (the system's\n"
    "image files, compressed ones included, and raw, D88 and IMD diskette\n"
    "images): date and time, size or <DIR>, and the name as UTF-8 (a byte\n"
    "that is no CP932 character shows as \\xNN). DOSPATH (\"SUB\", \"/SUB/A.TXT\",\n"
    "'\\' or '/' between names, any case) is a directory or a file; without\n"
    "it the root is listed. The last argument is the DOSPATH unless it is a\n"
    "host file of one of those kinds (a host directory, as \"/\" is, never is).\n"
    "\n"
    "Exit code 0, or 2 when a file cannot be read, holds no FAT12 file system\n"
    "or a damaged one (a cluster chain that loops or leaves the disk).\n";

const char* const GET_HELP =
    "usage: zebimg get [--force] FILE DOSPATH [OUTDIR]\n"
    "\n"
    "Copies a DOS file out of FILE (any file the tool reads) into OUTDIR\n"
    "(default: the current directory); a directory is copied with everything\n"
    "in it, \"/\" copies the whole diskette. Names become UTF-8; a name without\n"
    "a UTF-8 form is refused, never changed. Each copy gets the DOS date and\n"
    "time as its modification time, in local time.\n"
    "\n"
    "  --force  replace files that exist\n"
    "\n"
    "Exit code 0, or 2 on bad input (nothing is copied then) or a file that\n"
    "could not be written. A file that cannot be written (a full disk) ends\n"
    "the copy: nothing of it is left (a file it was to replace stays as it\n"
    "was), and a second line names the files copied and those not copied.\n";

namespace {

// The diskette of a file, mounted.
struct Opened {
    std::unique_ptr<EmulatedDrive> drive;
    std::unique_ptr<DosVolume> volume;
};

Loaded<Opened> open_volume(std::span<const uint8_t> bytes, const std::string& path) {
    Loaded<InputFile> input = decode_input(bytes, path);
    if (!input.ok()) return Loaded<Opened>::failure(input.error);
    Opened opened;
    opened.drive = std::make_unique<EmulatedDrive>(std::move(input.value->diskette));
    if (input.value->zeb) opened.drive->use_format(input.value->zeb->header.format_kind);
    opened.volume = std::make_unique<DosVolume>(*opened.drive);
    const std::string problem = opened.volume->mount();
    if (!problem.empty()) return Loaded<Opened>::failure(path + ": " + problem);
    return Loaded<Opened>::success(std::move(opened));
}

std::string listing_line(const DosEntry& e) {
    char when[32];
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", 1980 + (e.date >> 9), (e.date >> 5) & 0x0F,
                  e.date & 0x1F, e.time >> 11, (e.time >> 5) & 0x3F, (e.time & 0x1F) * 2);
    char size[16];
    if (e.directory()) std::snprintf(size, sizeof size, "%10s", "<DIR>");
    else std::snprintf(size, sizeof size, "%10u", e.size);
    return std::string(when) + " " + size + "  " + shown_utf8(e.name) + "\n";
}

Loaded<Opened> open_volume(const std::string& path) {
    Loaded<FileBytes> file = FileBytes::open(path);
    if (!file.ok()) return Loaded<Opened>::failure(file.error);
    return open_volume(file.value->bytes(), path);
}

// A name as a host file name: its exact UTF-8, and never one that would
// leave the directory it is written to; else why not.
Loaded<std::string> host_name(const std::string& cp932) {
    std::optional<std::string> name = exact_utf8(cp932);
    if (!name) return Loaded<std::string>::failure("the name has no UTF-8 form");
    if (name->empty() || *name == "." || *name == ".." || name->find('/') != std::string::npos)
        return Loaded<std::string>::failure("no host file may have that name");
    return Loaded<std::string>::success(std::move(*name));
}

// Whether an argument is a file the tool reads rather than a DOS path.
bool names_input_file(const std::string& arg) {
    switch (host_path(arg)) {
    case HostPath::MISSING:
    case HostPath::DIRECTORY: return false;
    case HostPath::FILE: {
        Loaded<FileBytes> file = FileBytes::open(arg);
        return !file.ok() || kind_of_bytes(file.value->bytes(), arg).ok();
    }
    case HostPath::OTHER: break;
    }
    return true;
}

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
    for (size_t i = 0; i < names.size() && i < SHOWN; ++i) text += (i ? ", " : "") + names[i];
    if (names.size() > SHOWN) text += " and " + std::to_string(names.size() - SHOWN) + " more";
    return text;
}

// get stopped at copies[at] with the error: a line for it and, when there
// were other files, what was copied and what was not.
int stopped(Streams& io, const std::string& error, const std::vector<Copy>& copies, size_t at,
            const std::vector<std::string>& copied) {
    const int result = fail(io, error);
    std::vector<std::string> not_copied;
    for (size_t i = at; i < copies.size(); ++i)
        if (!copies[i].entry.directory()) not_copied.push_back(copies[i].shown);
    const size_t files = copied.size() + not_copied.size();
    if (files < 2 || not_copied.empty()) return result;
    io.err << "zebimg: copied " << (copied.empty() ? "none" : std::to_string(copied.size())) << " of " << files
           << " files" << (copied.empty() ? "" : " (" + some_names(copied) + ")")
           << "; not copied: " << some_names(not_copied) << "\n";
    return result;
}

}  // namespace

Loaded<std::string> listing(std::span<const uint8_t> bytes, const std::string& file, const std::string& dos_path) {
    Loaded<Opened> opened = open_volume(bytes, file);
    if (!opened.ok()) return Loaded<std::string>::failure(opened.error);
    DosVolume& volume = *opened.value->volume;
    Loaded<std::optional<DosEntry>> where = volume.find(dos_path);
    if (!where.ok()) return Loaded<std::string>::failure(file + ": " + where.error);
    std::vector<DosEntry> entries;
    if (*where.value && !(*where.value)->directory()) {
        entries.push_back(**where.value);
    } else {
        Loaded<std::vector<DosEntry>> listed = volume.list(*where.value);
        if (!listed.ok()) return Loaded<std::string>::failure(file + ": " + listed.error);
        entries = std::move(*listed.value);
    }
    std::string out;
    for (const DosEntry& e : entries) out += listing_line(e);
    return Loaded<std::string>::success(std::move(out));
}

int run_ls(const std::vector<std::string>& args, Streams& io) {
    Loaded<Args> parsed = Args::parse(args, {}, {});
    if (!parsed.ok()) return fail(io, "ls: " + parsed.error);
    const Args& a = *parsed.value;
    if (a.help()) {
        io.out << LS_HELP;
        return EXIT_SAME;
    }
    std::vector<std::string> files = a.positional();
    if (files.empty()) return fail(io, "ls: no FILE (zebimg ls --help)");
    std::string dos_path;
    if (files.size() > 1 && !names_input_file(files.back())) {
        dos_path = files.back();
        files.pop_back();
    }
    int result = EXIT_SAME;
    Progress progress(io.err, io.err_is_terminal, files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        progress.at(i, files[i]);
        Loaded<FileBytes> file = FileBytes::open(files[i]);
        Loaded<std::string> text = file.ok() ? listing(file.value->bytes(), files[i], dos_path)
                                             : Loaded<std::string>::failure(file.error);
        progress.clear();
        if (!text.ok()) {
            result = fail(io, text.error);
            continue;
        }
        if (files.size() > 1) io.out << files[i] << ":\n";
        io.out << *text.value;
    }
    return result;
}

int run_get(const std::vector<std::string>& args, Streams& io) {
    Loaded<Args> parsed = Args::parse(args, {"--force"}, {});
    if (!parsed.ok()) return fail(io, "get: " + parsed.error);
    const Args& a = *parsed.value;
    if (a.help()) {
        io.out << GET_HELP;
        return EXIT_SAME;
    }
    const std::vector<std::string>& p = a.positional();
    if (p.size() < 2 || p.size() > 3) return fail(io, "get: FILE and DOSPATH are needed (zebimg get --help)");
    const std::string& file = p[0];
    const std::string out_dir = p.size() == 3 ? p[2] : ".";
    switch (host_path(out_dir)) {
    case HostPath::DIRECTORY: break;
    case HostPath::MISSING: return fail(io, out_dir + ": no such directory");
    default: return fail(io, out_dir + ": not a directory");
    }

    Loaded<Opened> opened = open_volume(file);
    if (!opened.ok()) return fail(io, opened.error);
    DosVolume& volume = *opened.value->volume;
    Loaded<std::optional<DosEntry>> where = volume.find(p[1]);
    if (!where.ok()) return fail(io, file + ": " + where.error);

    // Everything is read and checked before the first file is written.
    std::vector<TreeEntry> entries;
    const std::optional<DosEntry>& top = *where.value;
    if (top) {
        entries.push_back({{top->name}, *top});
    }
    if (!top || top->directory()) {
        Loaded<std::vector<TreeEntry>> tree = volume.tree(top);
        if (!tree.ok()) return fail(io, file + ": " + tree.error);
        for (TreeEntry& t : *tree.value) {
            if (top) t.path.insert(t.path.begin(), top->name);
            entries.push_back(std::move(t));
        }
    }
    std::vector<Copy> copies;
    std::set<std::string> targets;
    for (const TreeEntry& t : entries) {
        std::string host = out_dir;
        std::string shown;
        std::string dos;
        for (const std::string& part : t.path) {
            dos += "\\" + part;
            const Loaded<std::string> name = host_name(part);
            if (!name.ok()) return fail(io, file + ": " + shown_utf8(dos) + ": " + name.error + "; nothing copied");
            host = join_path(host, *name.value);
            shown = join_path(shown, *name.value);
        }
        if (!targets.insert(host).second) return fail(io, host + ": two entries of that name; nothing copied");
        const HostPath there = host_path(host);
        Copy copy{host, shown, t.entry, {}, there == HostPath::FILE};
        if (t.entry.directory()) {
            if (there != HostPath::MISSING && there != HostPath::DIRECTORY)
                return fail(io, host + ": exists and is no directory; nothing copied");
        } else {
            if (there == HostPath::DIRECTORY || there == HostPath::OTHER)
                return fail(io, host + ": exists and is no regular file; nothing copied");
            if (there != HostPath::MISSING && !a.flag("--force"))
                return fail(io, host + ": exists (--force replaces it); nothing copied");
            Loaded<std::vector<uint8_t>> bytes = volume.read(t.entry);
            if (!bytes.ok()) return fail(io, file + ": " + shown_utf8(dos) + ": " + bytes.error + "; nothing copied");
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
            const Outcome made = make_host_directory(c.host_path);
            if (!made.ok()) return stopped(io, made.error, copies, i, copied);
            continue;
        }
        // A new file takes its name only once it is whole, so a failed one
        // leaves nothing, and a replaced one stays as it was.
        const Outcome written = write_host_file(c.host_path, c.bytes, a.flag("--force"));
        if (!written.ok()) {
            const char* left = c.replaces ? "; the file there is kept as it was" : "; nothing of it is left";
            return stopped(io, written.error + left, copies, i, copied);
        }
        copied.push_back(c.shown);
        const Outcome dated = set_dos_time(c.host_path, c.entry.date, c.entry.time);
        if (!dated.ok()) return stopped(io, dated.error, copies, i + 1, copied);
    }
    // Directories last, deepest first: writing into one changes its time.
    for (auto c = copies.rbegin(); c != copies.rend(); ++c) {
        if (!c->entry.directory()) continue;
        const Outcome dated = set_dos_time(c->host_path, c->entry.date, c->entry.time);
        if (!dated.ok()) return fail(io, dated.error);
    }
    return EXIT_SAME;
}

}  // namespace zebimg
