// The page side of the command bridge, injected into the application's own page (top frame
// only) before any page script runs. `token` is a per-process secret that only this script
// knows: the window accepts command messages that carry it, so a frame or script that merely
// reaches the message handler cannot send commands.
#pragma once

#include <string>
#include <string_view>

inline constexpr std::string_view BRIDGE_HANDLER = "brackenfold";

std::string bridge_script(std::string_view token);
