#pragma once
// The filer's "V" box: a summary of an image file read from its header, or
// of a diskette image (raw, D88, IMD) read whole.
#include "ui/ui.h"

namespace filer {

// Shows the header of the file name + ext in the current directory in a box
// at (x, y) until a key is pressed. A file that cannot be opened (a
// directory, a missing file) shows nothing and waits for nothing. The
// current format is left as it was. Control bytes of the name and the
// comment show as blanks; every line stays inside the box.
void preview_image(ui::Ui& ui, int x, int y, const char* name, const char* ext);

}  // namespace filer
