// The command bridge between the page and its window, without the window: the script injected
// into the page, the framing of the page's command messages and of their replies. The window
// (shell/gtk) only carries the texts made here between WebKit and the backend.
//
// The page script is injected into the application's own page (top frame only) before any page
// script runs. `token` is a per-process secret that only this script knows: the window accepts
// command messages that carry it, so a frame or script that merely reaches the message handler
// cannot send commands.
#pragma once

#include <string>
#include <string_view>

#include "util/json_value.h"
#include "util/result.h"

// The name of the script message handler the page posts its commands to.
inline constexpr std::string_view BRIDGE_HANDLER = "brackenfold";

std::string bridge_script(std::string_view token);

struct BridgeMessage {
  std::string name;
  JValue args;  // always an object
};

// Reads one command message, "{token}\n{name}\n{args as JSON}", as the page script frames it.
// `page_uri` is the page the message came from. Anything but the application's own page with
// the right token is "command refused"; arguments that are not a JSON object are
// "invalid args for command `{name}`: ...".
Result<BridgeMessage> read_bridge_message(std::string_view page_uri, std::string_view message,
                                          std::string_view token);

// The reply as the page script reads it: "o" + the JSON value, or "e" + the error text.
std::string bridge_reply(const Result<std::string>& result);
