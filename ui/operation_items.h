#pragma once
// The five operations as the menus of both programs name them, in menu
// order: copy, format, verify/compare, disk to file, file to disk.
#include <array>

namespace ui {

inline constexpr std::array<const char*, 5> OPERATION_ITEMS = {
    "C \x83R\x83s\x81[",                  // C コピー
    "F \xCC\xAB\xB0\xCF\xAF\xC4",        // F ﾌｫｰﾏｯﾄ
    "V \x8C\x9F\x8D\xB8\x94\xE4\x8Ar",   // V 検査比較
    "R FD\x81\xA8\xCC\xA7\xB2\xD9",      // R FD→ﾌｧｲﾙ
    "W \xCC\xA7\xB2\xD9\x81\xA8" "FD",   // W ﾌｧｲﾙ→FD
};

}  // namespace ui
