// How a window is to be shown, for ShowWindow and for the programs a program starts.
#pragma once

namespace platform {

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;

}  // namespace platform
