/*
 * Turns the bytes of a diskette image file into a Diskette and back, choosing the format by
 * content for a file that exists and by name for one that does not. Opening reads the whole file,
 * tries the format tests in a fixed order and hands the bytes to the loader of the format found.
 * Saving encodes the whole image in memory, tests that its own bytes would be told as the same
 * format, and only then replaces the file. The functions share no state; what passes between them
 * is the Container value.
 */
#include "platform/floppy/image_file.h"

#include <algorithm>
#include <cctype>

#include "image/image_file.h"
#include "platform/floppy/d88_image.h"
#include "platform/floppy/dcp_image.h"
#include "platform/floppy/dim_image.h"
#include "platform/floppy/fdi_image.h"
#include "platform/floppy/hfe_image.h"
#include "platform/floppy/host_file.h"
#include "platform/floppy/imd_image.h"
#include "platform/floppy/nfd_image.h"
#include "platform/floppy/raw_image.h"
#include "platform/floppy/teledisk_image.h"
#include "platform/floppy/scp_image.h"
#include "platform/floppy/zeb_container.h"

namespace platform::floppy {

namespace {

// A file that begins as a D88 does is told by the field that is wrong.
std::string not_an_image(const std::string& path, std::span<const uint8_t> bytes) {
    // Reached after container_of_bytes has failed, so read_d88_header has an error to give here.
    if (has_d88_signature(bytes)) return path + ": not a D88 image: " + read_d88_header(bytes).error;
    return path + ": " + std::to_string(bytes.size()) +
           " bytes, neither a D88, IMD, TeleDisk, FDI, NFD, DCP/DCU, DIM, SCP or HFE file nor a raw "
           "diskette image (raw images are 737280, 1228800, 1474560 or 1261568 bytes) nor an image file of the system "
           "(those begin with KWOCP)";
}

// A dot counts only after the last slash: in "/disks.old/GAME" the dot is at 6 and the slash at
// 10, so there is no extension, while "X.D88" gives "d88".
std::string lower_extension(const std::string& path) {
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string extension = path.substr(dot + 1);
    // The character goes in as unsigned char because tolower is undefined for negative values,
    // which bytes above 7Fh can be in a plain char.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

struct ImageBytes {
    std::vector<uint8_t> bytes;
    Container container;
};

// The bytes of an image file and the container they are in; nothing when
// the file does not exist yet.
Loaded<std::optional<ImageBytes>> read_image_bytes(const std::string& path) {
    using Result = Loaded<std::optional<ImageBytes>>;
    // Three results leave here: a failure, a success holding nothing for a missing file, and a
    // success holding bytes. Callers test ok() first and the inner optional second. A file that
    // vanishes after this look fails in read_host_file instead of counting as missing.
    switch (host_file_state(path)) {
    case HostFileState::MISSING: return Result::success(std::nullopt);
    case HostFileState::OTHER: return Result::failure(path + ": not a regular file");
    case HostFileState::REGULAR: break;
    }
    Loaded<std::vector<uint8_t>> bytes = read_host_file(path);
    if (!bytes.ok()) return Result::failure(bytes.error);
    std::optional<Container> container = container_of_bytes(*bytes.value);
    if (!container) return Result::failure(not_an_image(path, *bytes.value));
    // The container is a plain value that does not point into the bytes, so they can be moved out
    // beside it.
    return Result::success(ImageBytes{std::move(*bytes.value), *container});
}

}  // namespace

// Compares exactly, so "D88" finds nothing; lower_extension does the folding. No extension yields
// RAW or HFE_V3: the first is the fallback of container_for_path, and "hfe" means the kind that
// can be written.
std::optional<Container> container_of_extension(const std::string& extension) {
    if (extension == "d88" || extension == "d98") return Container::D88;
    if (extension == "imd") return Container::IMD;
    if (extension == "zeb") return Container::ZEB;
    if (extension == "fdi") return Container::FDI;
    if (extension == "dim") return Container::DIM;
    if (extension == "td0") return Container::TELEDISK;
    if (extension == "nfd") return Container::NFD;
    if (extension == "dcp" || extension == "dcu") return Container::DCP;
    if (extension == "scp") return Container::SCP;
    if (extension == "hfe") return Container::HFE;
    return std::nullopt;
}

Container container_for_path(const std::string& path) {
    return container_of_extension(lower_extension(path)).value_or(Container::RAW);
}

// The first test that passes wins, so moving a line can change how a file is told. Raw stays last
// because it looks at the size alone and would claim a file of another format that happens to be
// 1474560 bytes long.
std::optional<Container> container_of_bytes(std::span<const uint8_t> bytes) {
    if (read_d88_header(bytes).ok()) return Container::D88;
    if (has_imd_signature(bytes)) return Container::IMD;
    if (image::has_image_magic(bytes)) return Container::ZEB;
    if (has_teledisk_header(bytes)) return Container::TELEDISK;
    if (has_nfd_header(bytes)) return Container::NFD;
    if (has_dim_header(bytes)) return Container::DIM;
    if (has_fdi_header(bytes)) return Container::FDI;
    if (has_scp_signature(bytes)) return Container::SCP;
    // Version 0 means the bytes are not HFE. Version 3 is kept apart because it is read but not
    // written.
    if (int version = hfe_version(bytes); version != 0) return version == 3 ? Container::HFE_V3 : Container::HFE;
    if (has_dcp_header(bytes)) return Container::DCP;
    if (raw_geometry_for_size(bytes.size()) != nullptr) return Container::RAW;
    return std::nullopt;
}

// The name decides only for a missing file. An existing file that fits no format is a failure,
// even when its extension names one.
Loaded<Container> container_of_file(const std::string& path) {
    using Result = Loaded<Container>;
    Loaded<std::optional<ImageBytes>> file = read_image_bytes(path);
    if (!file.ok()) return Result::failure(file.error);
    if (!*file.value) return Result::success(container_for_path(path));
    return Result::success((*file.value)->container);
}

// The switch has no default, so a compiler that warns of unhandled enumerators points here when a
// container is added. RAW leaves the switch for the return below it.
const char* container_name(Container container) {
    switch (container) {
    case Container::D88: return "D88";
    case Container::IMD: return "IMD";
    case Container::ZEB: return "zeb";
    case Container::FDI: return "FDI";
    case Container::DIM: return "DIM";
    case Container::TELEDISK: return "TeleDisk";
    case Container::NFD: return "NFD";
    case Container::DCP: return "DCP/DCU";
    case Container::SCP: return "SCP";
    case Container::HFE: return "HFE";
    case Container::HFE_V3: return "HFE v3";
    case Container::RAW: break;
    }
    return "raw";
}

// encode_image and storage_problem both ask this first. A container moved from one group to the
// other needs the matching change in encode_in and in storage_problem.
bool is_read_only(Container container) {
    switch (container) {
    case Container::DIM:
    case Container::TELEDISK:
    case Container::NFD:
    case Container::DCP:
    case Container::SCP:
    case Container::HFE_V3: return true;
    case Container::HFE:
    case Container::RAW:
    case Container::D88:
    case Container::IMD:
    case Container::ZEB:
    case Container::FDI: break;
    }
    return false;
}

std::string read_only_reason(Container container) {
    return std::string(container_name(container)) + " files are read only";
}

// Goes by the container given and does not look for another, so it should come from
// container_of_bytes on the same bytes. Both HFE kinds share one loader.
Loaded<Diskette> decode_image(std::span<const uint8_t> bytes, Container container,
                              const std::string& name) {
    switch (container) {
    case Container::D88: return load_d88(bytes, name);
    case Container::IMD: return load_imd(bytes, name);
    case Container::ZEB: return load_zeb(bytes, name);
    case Container::FDI: return load_fdi(bytes, name);
    case Container::DIM: return load_dim(bytes, name);
    case Container::TELEDISK: return load_teledisk(bytes, name);
    case Container::NFD: return load_nfd(bytes, name);
    case Container::DCP: return load_dcp(bytes, name);
    case Container::SCP: return load_scp(bytes, name);
    case Container::HFE:
    case Container::HFE_V3: return load_hfe(bytes, name);
    case Container::RAW: break;
    }
    return load_raw(bytes, name);
}

namespace {

Loaded<std::vector<uint8_t>> encode_in(const Diskette& diskette, Container container) {
    switch (container) {
    case Container::D88: return save_d88(diskette);
    // The header made from the present time is used only when the diskette carries none from an
    // earlier IMD file.
    case Container::IMD: return save_imd(diskette, imd_header_now());
    case Container::ZEB: return save_zeb(diskette);
    case Container::FDI: return save_fdi(diskette);
    case Container::HFE: return save_hfe(diskette);
    // encode_image refuses these before it calls, so the cases only keep the switch complete.
    case Container::DIM:
    case Container::TELEDISK:
    case Container::NFD:
    case Container::DCP:
    case Container::SCP:
    case Container::HFE_V3: return Loaded<std::vector<uint8_t>>::failure(read_only_reason(container));
    case Container::RAW: break;
    }
    return save_raw(diskette);
}

}  // namespace

Loaded<std::vector<uint8_t>> encode_image(const Diskette& diskette, Container container) {
    if (is_read_only(container)) return Loaded<std::vector<uint8_t>>::failure(read_only_reason(container));
    Loaded<std::vector<uint8_t>> bytes = encode_in(diskette, container);
    if (!bytes.ok()) return bytes;
    // A file is told by its content: a raw image whose first sector looks
    // like a D88 header, say, would load back as another diskette.
    std::optional<Container> read_back = container_of_bytes(*bytes.value);
    // An empty optional is unequal to every container, so bytes that no test accepts are refused
    // here too. Raw sectors starting with "IMD ", for example, are told as IMD unless they pass as
    // a D88, and the save is refused either way.
    if (read_back != container) {
        return Loaded<std::vector<uint8_t>>::failure(
            std::string("not storable as ") + container_name(container) +
            ": its bytes would read back as " + (read_back ? container_name(*read_back) : "no image"));
    }
    return bytes;
}

// Asks the format's own check and encodes nothing, so the read-back test is left to encode_image.
std::string storage_problem(const Diskette& diskette, Container container) {
    if (is_read_only(container)) return read_only_reason(container);
    switch (container) {
    case Container::RAW: return raw_incompatibility(diskette);
    case Container::D88: return d88_incompatibility(diskette);
    case Container::IMD: return imd_incompatibility(diskette);
    case Container::ZEB: return zeb_incompatibility(diskette);
    case Container::FDI: return fdi_incompatibility(diskette);
    case Container::HFE: return hfe_incompatibility(diskette);
    case Container::DIM:
    case Container::TELEDISK:
    case Container::NFD:
    case Container::DCP:
    case Container::SCP:
    case Container::HFE_V3: break;
    }
    return {};
}

// save_image_file takes the diskette as const and does not call this; the caller does, once the
// save has succeeded.
void record_save(Diskette& diskette, Container container) {
    if (container == Container::ZEB) record_zeb_save(diskette);
}

Loaded<OpenedImage> open_image_file(const std::string& path, Density blank_density) {
    using Result = Loaded<OpenedImage>;
    Loaded<std::optional<ImageBytes>> file = read_image_bytes(path);
    if (!file.ok()) return Result::failure(file.error);
    // Nothing to decode and no refusal to report: the blank diskette takes its density from the
    // caller and its container from the name.
    if (!*file.value) return Result::success({Diskette(blank_density), false, container_for_path(path), {}});
    const ImageBytes& image = **file.value;
    Loaded<Diskette> loaded = decode_image(image.bytes, image.container, path);
    if (!loaded.ok()) return Result::failure(loaded.error);
    Diskette diskette = std::move(*loaded.value);
    std::string refusal = write_refusal(path);
    if (!refusal.empty()) {
        // The protection is set before mark_saved, so the diskette is handed out as saved even if
        // setting the flag counts as a change.
        diskette.set_write_protected(true);
        diskette.mark_saved();
    }
    return Result::success({std::move(diskette), true, image.container, std::move(refusal)});
}

// The bytes are complete before the file is touched, so a diskette that cannot be encoded leaves
// the old file as it was. The path is put before the encoder's message because encode_image is not
// given one.
Outcome save_image_file(const Diskette& diskette, const std::string& path, Container container) {
    Loaded<std::vector<uint8_t>> bytes = encode_image(diskette, container);
    if (!bytes.ok()) return Outcome::failure(path + ": " + bytes.error);
    return replace_host_file(path, *bytes.value);
}

}  // namespace platform::floppy
