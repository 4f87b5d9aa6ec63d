#pragma once
// The mini filer: the system's file chooser. A tall box from (x, y) down to
// the last screen row lists one directory; the user walks the tree, changes
// drive, mask and sort order, previews image headers ("V") and, when the
// caller allows it, marks several files. The filer is a restart point: an
// Abort in the critical-error box brings it back to the drive and directory
// it was entered from, with its drive box open, unless the drive that failed
// is the one it was entered from: then the filer closes and returns -1.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "filer/directory_list.h"
#include "filer/sort_box.h"
#include "types/filer_fields.h"
#include "ui/ui.h"

namespace filer {

// Paths deeper than FILER_PATH_SIZE - 1 bytes are not entered (a box says
// why and how to mount one as a drive); a longer one current at entry, or on
// a drive chosen in the drive box, is listed with its path line shortened.

struct FilerContext {
    ui::Ui& ui;
    SortMemory& sort_memory;
};

// start_path: empty for the current directory, else a path such as "C:",
// "A:\" or "C:\IMAGES" (its drive becomes current). sort_code: 0-4, 8-12.
// mask: at most 12 bytes, e.g. "*.*". mark_limit: 0 turns marking off.
// results: at least one buffer, and mark_limit of them when it is above 0;
// a full path that does not fit its buffer is refused with a box naming its
// length and the buffer's, and the filer stays open.
//
// Returns -1 for Esc (buffers untouched, also at "File not found"), for an
// Abort on the entry drive, or when the screen area cannot be saved; 0 with
// one full path in results[0] (the file under the bar, or the only marked
// one, or the listed directory ending in "\" after "File not found"); k - 1
// with the k >= 2 marked files in results[0 .. k - 1] in list order. On
// every way out the drive and directory of entry are current again and the
// screen under the box is restored.
//
// A result of 0 that names a directory is no choice of a file: the callers
// treat it as nothing chosen (names_directory tells it).
[[nodiscard]] int mini_filer(FilerContext& context, int x, int y, std::string_view start_path, int sort_code,
                             std::string_view mask, int mark_limit, std::span<const std::span<char>> results);

// True for a result that names a directory rather than a file: empty, a
// drive ("A:"), ending in a backslash ("A:\" after "File not found"), or
// ending in "." or "..".
[[nodiscard]] bool names_directory(std::string_view result);

// The filer's pieces.
void draw_entry(ui::Ui& ui, int x, int y, const DirEntry& entry);
// Swaps a line's colours into a bar and back: 0Fh <-> F0h, 0Bh <-> B0h.
void toggle_highlight(ui::Ui& ui, int x, int y, int n);
void draw_separator(ui::Ui& ui, int left, int right, int y, uint8_t attr);

}  // namespace filer
