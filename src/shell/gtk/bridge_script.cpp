/*
 * Builds the script that gives the page its command bridge. A call to invoke joins the token, the
 * command name and the JSON arguments with newlines, posts them as one string, and settles its
 * promise by the first character of the reply. Character code 111 is "o", so the reply o[1,2]
 * resolves to that array, a lone "o" to null, and any other non-empty reply rejects with the text
 * after its first character. Page functions are kept in a map under numbers counted from 1, so
 * runCallback can reach them by number.
 */
#include "shell/gtk/bridge_script.h"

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

// The token lands inside a JavaScript string literal and is also the first line of each message,
// so it must contain no quote, backslash or newline.
std::string bridge_script(std::string_view token) {
  std::string out(SCRIPT);
  constexpr std::string_view marker = "@TOKEN@";
  // The script must keep its marker: without it find returns npos and replace throws
  // std::out_of_range.
  out.replace(out.find(marker), marker.size(), token);
  return out;
}
