#pragma once
// The settings dialogs of the five operations: each shows the option rows
// of the main program's dialog, starting from the record, and puts the
// choices back into it when "SET END?" is answered yes. Each returns 0, or
// -1 when there is no memory for the screen area under it (nothing shown).
#include "config/config_parts.h"

namespace config {

[[nodiscard]] int edit_copy_settings(ConfigContext& ctx);
// Its drive and type rows follow the drive types the CMOS reports and the
// record's 3-mode setting, as the main program's format dialog does.
[[nodiscard]] int edit_format_settings(ConfigContext& ctx);
[[nodiscard]] int edit_compare_settings(ConfigContext& ctx);
[[nodiscard]] int edit_tofile_settings(ConfigContext& ctx);
[[nodiscard]] int edit_todisk_settings(ConfigContext& ctx);

}  // namespace config
