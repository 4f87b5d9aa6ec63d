/*
 * Takes the command line to a running machine and turns the outcome into an exit code. Options
 * that only print are answered first; then drive images and mounts are checked, the program's DOS
 * path is fixed, and only after that is the machine opened. The helpers report a problem as a
 * text, empty when all is well, and launch() prints it. The order matters: "usb" must become a
 * device path before the images are compared, and the mount list must be complete before it is
 * handed to the machine.
 */
#include "platform/host/launcher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <filesystem>

#include "platform/device/device_safety.h"
#include "platform/device/drive_finder.h"
#include "platform/device/open_device.h"
#include "platform/end_request.h"
#include "platform/host/host_machine.h"
#include "platform/host/host_paths.h"
#include "platform/host/launcher_options.h"
#include "platform/host/settings_home.h"
#include "platform/settings_directory.h"
#include "platform/temporary_journal.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace fs = std::filesystem;

namespace platform::host {

namespace {

DriveSetup drive_setup(const DriveOptions& options, DriveKind default_kind) {
    DriveSetup setup;
    switch (options.kind.value_or(default_kind)) {
    case DriveKind::NONE: setup.cmos_code = CMOS_TYPE_NONE; break;
    case DriveKind::TYPE_1200K: setup.cmos_code = CMOS_TYPE_1200K; break;
    case DriveKind::TYPE_1440K: setup.cmos_code = CMOS_TYPE_1440K; break;
    case DriveKind::THREE_MODE:
        // A three-mode drive reports the same CMOS type as a plain 1440K one; only the flag tells
        // them apart.
        setup.cmos_code = CMOS_TYPE_1440K;
        setup.three_mode = true;
        break;
    }
    setup.images = options.images;
    // Keeps a type the user chose distinct from the same type taken as the default.
    setup.type_given = options.kind.has_value();
    return setup;
}

// The directory the system is told it was started from, where it looks
// for ZEB.INI: the executable's when a ZEB.INI is there, else the settings
// directory, its ZEB.INI made from the defaults on the first start (and
// said so). Where that cannot be, the executable's (the system then starts
// on its defaults).
fs::path program_directory_for(const fs::path& executable, const std::string& program) {
    const fs::path beside = executable.parent_path();
    const platform::SettingsDirectory settings = platform::settings_directory();
    if (settings.beside_program) return settings.path;
    if (settings.path.empty()) {
        std::fprintf(stderr, "%s: no directory to keep the settings in: HOME is not set\n", program.c_str());
        return beside;
    }
    // A failure here or above is printed but does not stop the start: the caller gets the
    // executable's directory instead.
    const SettingsFileCheck file = provide_settings_file(settings.path);
    if (!file.error.empty()) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), file.error.c_str());
        return beside;
    }
    if (file.made)
        std::fprintf(stderr, "%s: settings are kept in %s (made now from the defaults)\n", program.c_str(),
                     (settings.path / platform::SETTINGS_FILE_NAME).c_str());
    return settings.path;
}

}  // namespace

// Replaces each "usb" in the image lists with the path found, index 0 for drive A and 1 for drive
// B. It stops at the first failure, so earlier entries may already have been replaced.
std::string resolve_usb_drives(LauncherOptions& options, const std::string& program) {
    for (auto [drive, index] : {std::pair{&options.drive_a, 0}, std::pair{&options.drive_b, 1}}) {
        for (std::string& image : drive->images) {
            if (image != "usb") continue;
            const platform::device::FoundPath found = platform::device::usb_drive_path(index);
            if (!found.error.empty()) return std::string("--drive-") + (index == 0 ? "a" : "b") + " usb: " + found.error;
            std::fprintf(stderr, "%s: drive %c: usb is %s\n", program.c_str(), index == 0 ? 'A' : 'B',
                         found.path.c_str());
            image = found.path;
        }
    }
    return {};
}

// Returns the first problem found, or an empty string. Each image must exist, or must not when it
// is to be new, and none may be given twice, be it on one drive or across both.
std::string check_drive_images(const LauncherOptions& options) {
    std::vector<std::pair<std::string, std::string>> seen;  // identity, what the user gave
    for (const auto& [drive, letter] : {std::pair{&options.drive_a, 'a'}, std::pair{&options.drive_b, 'b'}}) {
        for (const std::string& image : drive->images) {
            // A new image stands in both lists, images and new_images; being in the second is what
            // marks it as one to create.
            const bool fresh = std::find(drive->new_images.begin(), drive->new_images.end(), image) !=
                               drive->new_images.end();
            const std::string given = std::string("--") + (fresh ? "new-" : "drive-") + letter + " " + image;
            std::error_code ec;
            // The link itself is examined, not its target, so a dangling link counts as existing
            // and a new image is not made through it.
            const bool exists = fs::symlink_status(image, ec).type() != fs::file_type::not_found;
            if (fresh && exists) return given + ": the file exists (--drive-" + letter + " uses it)";
            if (!fresh && !exists)
                return given + ": no such file (--new-" + letter + " makes a new blank diskette)";
            // Made absolute first, because a bare name such as a.img has an empty parent path.
            const fs::path parent = fs::absolute(image).parent_path();
            if (fresh && !fs::is_directory(parent, ec)) return given + ": no such directory " + parent.string();
            // The same file is the same inode, whatever the name or link.
            std::string identity = fs::weakly_canonical(fs::absolute(image), ec).string();
            // A new image has no inode yet, so it keeps its canonical path as identity; that still
            // matches x.img with ./x.img.
            struct stat info {};
            const bool found = !fresh && ::stat(image.c_str(), &info) == 0;
            // A device is the same device under any name.
            const bool device = found && S_ISBLK(info.st_mode);
            if (device) {
                // Two nodes for one device can have different inodes, so the device number they
                // stand for is compared. The prefix keeps it apart from the "dev:inode" form of
                // files.
                identity = "device " + std::to_string(info.st_rdev);
            } else if (found) {
                identity = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
            }
            for (const auto& [other, other_given] : seen) {
                if (other != identity) continue;
                if (device) return given + ": " + platform::device::device_with_size(image) +
                                   " is the same device as " + other_given + ": refused";
                return given + ": the same file as " + other_given;
            }
            seen.emplace_back(identity, given);
        }
    }
    return {};
}

// Without a type option, drive A is three-mode and drive B is 1200K.
HostOptions host_options(const LauncherOptions& options) {
    HostOptions host;
    host.quiet = options.quiet;
    host.drive_a = drive_setup(options.drive_a, DriveKind::THREE_MODE);
    host.drive_b = drive_setup(options.drive_b, DriveKind::TYPE_1200K);
    return host;
}

// Exit codes: 2 for a mistake in the options, mounts or images, 1 when the machine does not open
// or the diskettes are not settled, 128 plus the signal number for a requested end (SIGINT, 2,
// gives 130), otherwise the program's own code. argc must be at least 1.
int launch(int argc, char** argv, const ProgramInfo& info, const std::function<int(platform::Machine&)>& program) {
    std::vector<std::string> args(argv + 1, argv + argc);
    ParseResult parsed = parse_launcher_options(args);
    const LauncherOptions& o = parsed.options;
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "%s: %s\n", info.name.c_str(), parsed.error.c_str());
        return 2;
    }
    if (o.help) {
        std::fputs((info.help.empty() ? launcher_help(info.name) : info.help).c_str(), stdout);
        return 0;
    }
    if (o.version) {
        std::printf("%s %s\n", info.name.c_str(), info.version.c_str());
        return 0;
    }
    if (o.json && !o.list_drives) {
        std::fprintf(stderr, "%s: --json goes with --list-drives\n", info.name.c_str());
        return 2;
    }
    if (o.list_drives) {
        const auto drives = platform::device::find_drives();
        std::fputs((o.json ? platform::device::drives_json(drives) : platform::device::drives_text(drives)).c_str(),
                   stdout);
        return 0;
    }
    // What a killed save of ours left behind goes before anything is loaded.
    platform::TemporaryJournal().sweep();
    // The parsed options stay const through o; only this copy has "usb" resolved, so what concerns
    // images must read resolved.
    LauncherOptions resolved = o;
    if (std::string problem = resolve_usb_drives(resolved, info.name); !problem.empty()) {
        std::fprintf(stderr, "%s: %s\n", info.name.c_str(), problem.c_str());
        return 2;
    }

    std::vector<DriveMapping> mounts;
    bool c_given = false;
    for (const auto& [letter, dir] : o.mounts) {
        std::error_code ec;
        if (!fs::is_directory(dir, ec)) {
            std::fprintf(stderr, "%s: --mount %c=%s: not a directory\n", info.name.c_str(), letter, dir.c_str());
            return 2;
        }
        mounts.push_back({letter, fs::absolute(dir).string()});
        c_given = c_given || letter == 'C';
    }
    // Without a --mount for C, the current directory becomes C:. It goes to the front because
    // dos_path_of() takes the first mount that fits.
    if (!c_given) mounts.insert(mounts.begin(), {'C', fs::current_path().string()});
    if (std::string problem = check_drive_images(resolved); !problem.empty()) {
        std::fprintf(stderr, "%s: %s\n", info.name.c_str(), problem.c_str());
        return 2;
    }
    std::error_code ec;
    // The link names the running binary however it was started; argv[0] may be a bare name found
    // through PATH and serves only when the link cannot be read.
    fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    if (ec) executable = fs::absolute(argv[0]);
    // May add a drive to mounts, so it has to run before the mount loop and dos_environment()
    // below.
    const std::string program_path =
        program_dos_path_in(program_directory_for(executable, info.name), info.dos_name, mounts);
    HostMachineOpen opened = HostMachine::open(host_options(resolved));
    if (!opened.machine) {
        std::fprintf(stderr, "%s: %s\n", info.name.c_str(), opened.error.c_str());
        return 1;
    }
    HostMachine& machine = *opened.machine;
    for (const auto& m : mounts) machine.dos().mount(m);
    machine.dos().set_environment(dos_environment(environ, mounts));
    // A size of 0 passes false as the first argument; without the option the machine keeps its own
    // setting.
    if (o.xms_kb) machine.xms().configure(*o.xms_kb > 0, *o.xms_kb, *o.xms_kb);

    // The program's DOS path goes first, in the place of argv[0].
    std::vector<std::string> dos_args{program_path};
    dos_args.insert(dos_args.end(), o.system_arguments.begin(), o.system_arguments.end());
    platform::Machine m = machine.machine(dos_args);
    int code = 0;
    try {
        // A failed settle turns only a 0 into 1; an error code from the program is kept.
        code = program(m);
        // Changes the user chose to throw away end the program with an error.
        if (!machine.settle_diskettes() && code == 0) code = 1;
    } catch (const platform::EndRequested& end) {
        // The operation has unwound: its temporary files are gone.
        code = 128 + end.signal_number;
    }
    opened.machine.reset();  // saves the diskettes, restores the terminal, prints the console
    return code;
}

}  // namespace platform::host
