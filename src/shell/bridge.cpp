/*
 * Makes and reads the texts exchanged between the page and the window. The page script's invoke
 * posts token, command name and JSON arguments separated by newlines; read_bridge_message splits
 * and checks them, and bridge_reply builds the one-string answer that invoke unpacks. Events go
 * the other way: EventListeners remembers which page callback wants which event and writes the
 * script that runs them. The token given to bridge_script must be the one later passed to
 * read_bridge_message, or every command is refused.
 */
#include "shell/bridge.h"

#include <fstream>
#include <random>

#include "shell/web_policy.h"
#include "util/json_writer.h"
#include "util/unicode.h"

namespace {

// Replies arrive as one string: "o" + JSON value, or "e" + error message. Strings travel
// through the message channel far faster than large structured values.
constexpr std::string_view SCRIPT = R"JS((function () {
  "use strict";
  if (window.__BRACKENFOLD_IPC__ || !window.webkit || !window.webkit.messageHandlers) return;
  const handler = window.webkit.messageHandlers.brackenfold;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const token = "@TOKEN@";
  const callbacks = new Map();
  let nextCallback = 1;
  const text = (e) => (typeof e === "string" ? e : String(e && e.message !== undefined ? e.message : e));

  function invoke(cmd, args) {
    let body;
    try {
      body = JSON.stringify(args === undefined || args === null ? {} : args);
    } catch (e) {
      return Promise.reject(text(e));
    }
    if (body === undefined) body = "{}";
    return post(token + "\n" + String(cmd) + "\n" + body).then(
      (reply) => {
        if (typeof reply !== "string" || reply.length === 0) throw "malformed reply";
        if (reply.charCodeAt(0) === 111) return reply.length > 1 ? JSON.parse(reply.slice(1)) : null;
        throw reply.slice(1);
      },
      (e) => {
        throw text(e);
      });
  }

  function transformCallback(fn, once) {
    const id = nextCallback++;
    callbacks.set(id, { fn, once: !!once });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, payload) {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.fn(payload);
  }

  function convertFileSrc(path, protocol) {
    return (protocol || "asset") + "://localhost/" + encodeURIComponent(path);
  }

  Object.defineProperty(window, "__BRACKENFOLD_IPC__", {
    value: Object.freeze({ invoke, transformCallback, unregisterCallback, runCallback, convertFileSrc }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)JS";

}  // namespace

// The token is pasted unescaped into a JavaScript string literal and also ends at the first
// newline of a message, so it must hold no quote, backslash or line break. The hexadecimal digits
// of bridge_token meet this.
std::string bridge_script(std::string_view token) {
  std::string out(SCRIPT);
  constexpr std::string_view marker = "@TOKEN@";
  out.replace(out.find(marker), marker.size(), token);
  return out;
}

std::string bridge_token() {
  unsigned char bytes[16] = {};
  std::ifstream urandom("/dev/urandom", std::ios::binary);
  urandom.read(reinterpret_cast<char*>(bytes), sizeof bytes);
  // A failed open or a short read sets the stream's fail state; all 16 bytes are then drawn again,
  // so no zero-filled rest stays in the token.
  if (!urandom) {
    std::random_device device;
    for (auto& b : bytes) b = static_cast<unsigned char>(device());
  }
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    // High half first: the byte 0x3c becomes "3c", and 16 bytes become 32 digits.
    out += HEX[b >> 4];
    out += HEX[b & 15];
  }
  return out;
}

Result<BridgeMessage> read_bridge_message(std::string_view page_uri, std::string_view message, std::string_view token) {
  // Only the application's own page, holding the bridge's secret, may send commands.
  auto refused = [] { return fail(std::string("command refused")); };
  if (!is_app_page(page_uri)) return refused();
  // Only the first two newlines separate fields, so the JSON may contain more. In "t\nping\n{}"
  // first is 1 and second is 6: the name is the 4 characters from 2, the arguments start at 7.
  auto first = message.find('\n');
  auto second = first == std::string_view::npos ? first : message.find('\n', first + 1);
  // A missing first newline also leaves second at npos, so this one test covers both before first
  // is used as a length.
  if (second == std::string_view::npos || message.substr(0, first) != token) return refused();
  BridgeMessage out;
  out.name = std::string(message.substr(first + 1, second - first - 1));
  auto args = parse_json_value(message.substr(second + 1));
  if (!args) return fail("invalid args for command `" + out.name + "`: " + args.error());
  // The page script sends "{}" for absent or null arguments, so a command without arguments still
  // passes; arrays, numbers and a literal null do not.
  if (!args->is_object()) return fail("invalid args for command `" + out.name + "`: expected an object");
  out.args = std::move(*args);
  return out;
}

std::string bridge_reply(const Result<std::string>& result) {
  if (!result) {
    // The page receives no string at all for bytes that are not UTF-8 ("malformed reply"), and
    // error texts may echo such bytes from outside.
    return "e" + utf8_lossy(result.error());
  }
  // The result must already be JSON text, as it is not escaped or checked here. An empty one gives
  // "o" alone, which the page script turns into null.
  std::string text;
  text.reserve(result->size() + 1);
  text += 'o';
  text += *result;
  return text;
}

int64_t EventListeners::listen(std::string event, int64_t handler) {
  // Ids are never reused, not even after clear(), so a late unlisten from an earlier document
  // cannot remove a subscription of the current one.
  int64_t id = next_id_++;
  listeners_[id] = Listener{std::move(event), handler};
  return id;
}

void EventListeners::unlisten(int64_t id) { listeners_.erase(id); }

void EventListeners::clear() { listeners_.clear(); }

std::string EventListeners::event_script(std::string_view event, std::string_view payload_json) const {
  // The payload is written once, however many listeners share it.
  std::string script;
  for (const auto& [id, listener] : listeners_) {
    if (listener.event != event) continue;
    // The opening is written at the first match only, so without a listener the script stays
    // empty. With callback 7 subscribed to "x" as id 1 and payload 5, the body after the opening
    // is I.runCallback(7,{event:"x",id:1,payload:p}); with p set to 5. The payload is inserted as
    // code and must be valid JSON.
    if (script.empty()) {
      script = "(function(){const I=window.__BRACKENFOLD_IPC__;if(!I)return;const p=";
      script += payload_json.empty() ? std::string_view("null") : payload_json;
      script += ";";
    }
    script += "I.runCallback(" + std::to_string(listener.handler) + ",{event:";
    append_json_string(script, event);
    script += ",id:" + std::to_string(id) + ",payload:p});";
  }
  if (!script.empty()) script += "})();";
  return script;
}
