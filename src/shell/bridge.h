// The command bridge between the page and its window, without the window: the script injected
// into the page, the framing of the page's command messages and of their replies, the page's
// event listeners and the script that delivers an event to them. The window (shell/gtk) only
// carries the texts made here between WebKit and the backend.
//
// The page script is injected into the application's own page (top frame only) before any page
// script runs. `token` is a per-process secret that only this script knows: the window accepts
// command messages that carry it, so a frame or script that merely reaches the message handler
// cannot send commands.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "util/json_value.h"
#include "util/result.h"

// The name of the script message handler the page posts its commands to.
inline constexpr std::string_view BRIDGE_HANDLER = "brackenfold";

std::string bridge_script(std::string_view token);

// A fresh secret for the page script: 32 hexadecimal digits from the system's random source.
std::string bridge_token();

struct BridgeMessage {
  std::string name;
  JValue args;  // always an object
};

// Reads one command message, "{token}\n{name}\n{args as JSON}", as the page script frames it.
// `page_uri` is the page the message came from. Anything but the application's own page with
// the right token is "command refused"; arguments that are not a JSON object are
// "invalid args for command `{name}`: ...".
Result<BridgeMessage> read_bridge_message(std::string_view page_uri, std::string_view message, std::string_view token);

// The reply as the page script reads it: "o" + the JSON value, or "e" + the error text.
std::string bridge_reply(const Result<std::string>& result);

// The event subscriptions of the current page ("plugin:event|listen"). Not thread-safe: the
// window keeps it on its main thread.
class EventListeners {
 public:
  // Subscribes the page's callback `handler` to `event`; returns the subscription's id.
  int64_t listen(std::string event, int64_t handler);
  // An unknown id is no error: the page may unlisten after a reload cleared everything.
  void unlisten(int64_t id);
  // A new document has none of the old page's callbacks.
  void clear();

  // The script that runs the callback of every listener of `event` with the payload (JSON
  // text, "null" when empty), each given {event, id, payload}; empty when nobody listens.
  std::string event_script(std::string_view event, std::string_view payload_json) const;

 private:
  struct Listener {
    std::string event;
    int64_t handler;
  };
  std::map<int64_t, Listener> listeners_;
  int64_t next_id_ = 1;
};
