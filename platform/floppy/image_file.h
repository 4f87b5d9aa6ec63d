#pragma once
// Diskette image files: which container a file is in, loading (a name
// that does not exist is a new blank diskette) and saving. Besides the
// foreign containers a drive takes the system's own image files (ZEB).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/floppy/diskette.h"
#include "platform/floppy/outcome.h"

namespace platform::floppy {

// Flux and bitstream files (SCP, HFE) are decoded to sectors.
enum class Container : uint8_t { RAW, D88, IMD, ZEB, FDI, DIM, TELEDISK, NFD, DCP, SCP, HFE, HFE_V3 };

// The container a new file gets from its name: .d88 and .d98 are D88,
// .imd is IMD, .zeb an image file, .fdi FDI, .dim DIM, .td0 TeleDisk,
// .nfd NFD, .dcp and .dcu DCP/DCU, .scp SCP, .hfe HFE (any case), anything
// else raw. An existing file's container is told by its content, never by
// its name.
Container container_for_path(const std::string& path);
// The container a lower-case extension names ("d88", "dcu", ...), as
// container_for_path reads it; nothing for any other.
std::optional<Container> container_of_extension(const std::string& extension);
const char* container_name(Container container);

// Containers read but never written (another program's archives): a
// diskette from one that is changed is saved under another name, in a
// container that can hold it.
bool is_read_only(Container container);
// "<name> files are read only": the storage problem of any diskette in
// such a container.
std::string read_only_reason(Container container);

// The container the bytes are in: D88 when the first disk's header fits the
// file (read_d88_header), else IMD by its "IMD " signature, else an image
// file by its "KWOCP" magic, else TeleDisk by its header and its CRC,
// else NFD or DIM by their signatures, else SCP or HFE by their signatures
// and a track table inside the file, else FDI or DCP/DCU when its header
// fits the file size, else raw by one of the four raw sizes;
// nothing when none fits. D88 goes first because its check is the strictest: an
// IMD's text header or an image file's header never passes it, while a D88
// disk may well be named "IMD ..." or "KWOCP...".
std::optional<Container> container_of_bytes(std::span<const uint8_t> bytes);

// The container of the file at `path`: by content when it exists, by the
// name when it does not.
Loaded<Container> container_of_file(const std::string& path);

Loaded<Diskette> decode_image(std::span<const uint8_t> bytes, Container container,
                              const std::string& name);
// The file's bytes; refused with the reason of storage_problem, or when the
// bytes would not be told as this container again.
Loaded<std::vector<uint8_t>> encode_image(const Diskette& diskette, Container container);

// Why the diskette cannot be saved in this container; empty when it can.
std::string storage_problem(const Diskette& diskette, Container container);

// After a save in that container: the diskette's extras take what the file
// now records (an image file's map lists the tracks it stored).
void record_save(Diskette& diskette, Container container);

struct OpenedImage {
    Diskette diskette;
    bool exists = false;  // false: a new blank diskette, created on its first save
    Container container = Container::RAW;  // the file's; saving writes this one again
    std::string write_refusal;  // why the file cannot be written in place; empty when it can
};

// Loads the file in the container its content shows; a file that is in
// none is refused. A missing file gives a blank diskette of
// `blank_density`, in the container its name says. A file the host does
// not let us write is loaded write-protected.
Loaded<OpenedImage> open_image_file(const std::string& path, Density blank_density = Density::HD);

// Writes the diskette in that container, crash-safe (a new file renamed
// over the old one).
Outcome save_image_file(const Diskette& diskette, const std::string& path, Container container);

}  // namespace platform::floppy
