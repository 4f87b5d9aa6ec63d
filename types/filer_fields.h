#pragma once
// The sizes of the mini filer's path and mask buffers, which the settings
// editor fits its fields to without reaching into the filer.
#include <cstddef>

namespace filer {

// A path the filer enters: 39 bytes and the terminator.
inline constexpr size_t FILER_PATH_SIZE = 40;
inline constexpr size_t FILER_MASK_SIZE = 13;  // 12 bytes and the terminator

}  // namespace filer
