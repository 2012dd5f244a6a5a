// The shell's own services the page reaches by "plugin:..." names, as far as they do not need
// the toolkit: which service a name asks for, and what each takes from its arguments. The
// window's shell (gtk/services.cpp) runs them; other names go to the backend's dispatcher.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_value.h"
#include "util/result.h"

enum class PageService { EventListen, EventUnlisten, DialogOpen, DialogSave, OpenPath, OpenUrl, AppVersion };

// Empty for a name that is not one of the services.
std::optional<PageService> page_service_named(std::string_view name);

// The reply to a name that neither the services nor the dispatcher know.
std::string command_not_found(std::string_view name);

struct ListenRequest {
  std::string event;
  int64_t handler = 0;
};
Result<ListenRequest> decode_listen(const JValue& args);
// The listener id to drop.
Result<int64_t> decode_unlisten(const JValue& args);

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct DialogOptions {
  bool directory = false;
  bool multiple = false;
  std::string default_path;
  std::vector<DialogFilter> filters;
};

// The "options" member of a dialog's arguments; absent or null options are the defaults.
// `command` names the dialog in errors ("open", "save").
Result<DialogOptions> read_dialog_options(const JValue& args, std::string_view command);

// The page names macOS places for applications; on Linux an application is its .desktop file.
void adapt_to_linux(DialogOptions& options);

// One path, or null for none; a list of them when the dialog picks several.
std::string chosen_reply(const std::vector<std::string>& paths, bool multiple);

struct OpenPathRequest {
  std::string path;
  std::optional<std::string> with;  // a .desktop file's path or a desktop id
};
Result<OpenPathRequest> decode_open_path(const JValue& args);
Result<std::string> decode_open_url(const JValue& args);
