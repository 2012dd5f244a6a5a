// What every command body sees: the managed state, the shell, its decoded-on-demand arguments
// and the window it came from. A body returns its reply: JSON text, or the error message.
//
// A body decodes its arguments first, then takes the catalog lock once
// (`c.state.db.with_lock(...)`) and hands the locked connection down; only work that must let
// the lock go between its steps (renames, geocoding, thumbnails, drags) is handed the mutex.
#pragma once

#include <string>

#include "commands/args.h"
#include "lib/app_state.h"
#include "shell/shell.h"
#include "util/result.h"

using Reply = Result<std::string>;

struct CommandContext {
  AppState& state;
  Shell& shell;
  const Args& args;
  const WindowId& window;
};

inline Reply reply_null(const Status& status) {
  if (!status) return fail(status.error());
  return std::string("null");
}
