#pragma once
// The sort code of the filer's list, as the filer takes it and the settings
// record stores it: the key in the low bits, SORT_DESCENDING the direction.
namespace filer {

inline constexpr int SORT_OFF = 0;
inline constexpr int SORT_NAME = 1;
inline constexpr int SORT_EXT = 2;
inline constexpr int SORT_SIZE = 3;
inline constexpr int SORT_DATE = 4;
inline constexpr int SORT_DESCENDING = 8;

// 0-4 and 8-12.
[[nodiscard]] constexpr bool valid_sort_code(int code) {
    return code >= 0 && code <= (SORT_DESCENDING | SORT_DATE) && (code & ~SORT_DESCENDING) <= SORT_DATE;
}

}  // namespace filer
