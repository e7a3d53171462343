// The line the simulator prints on standard output once it serves, followed
// by its terminal's path: launchers wait for it.
#pragma once

namespace sim {

inline constexpr char kReadyBanner[] = "rm4620-sim: serving on ";

}  // namespace sim
