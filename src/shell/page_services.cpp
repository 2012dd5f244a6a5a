/*
 * Matches the name of a page request to a shell service and turns its JSON arguments into typed
 * values or a failed Result. The argument decoders read members through an Args reader that is
 * given the command's name, and TRY ends a decoder at its first failure. Dialogs take one more
 * step: read_dialog_options builds the options, adapt_to_linux edits that result in place, and
 * chosen_reply writes the picked paths as JSON. Nothing is kept between calls.
 */
#include "shell/page_services.h"

#include <filesystem>
#include <system_error>

#include "commands/args.h"
#include "util/json_writer.h"

namespace fs = std::filesystem;

namespace {

// Here an integer beyond i64 is reported as a wrong type (the commands say "invalid value").
Result<int64_t> decode_id(const JValue& v) {
  if (v.kind == JValue::Kind::UInt) return fail("invalid type: " + describe_unexpected(v) + ", expected i64");
  return decode_integer(v);
}

// Members of the wrong type are ignored, as the page's dialog options are advisory.
Result<DialogOptions> decode_dialog_options(const JValue& options) {
  if (!options.is_object()) return fail("invalid type: " + describe_unexpected(options) + ", expected a map");
  DialogOptions out;
  // An absent member and one of another type both leave the default: "multiple": 1 is not a Bool,
  // so multiple stays false.
  if (const JValue* v = options.find("directory"); v && v->kind == JValue::Kind::Bool) out.directory = v->boolean;
  if (const JValue* v = options.find("multiple"); v && v->kind == JValue::Kind::Bool) out.multiple = v->boolean;
  if (const JValue* v = options.find("defaultPath"); v && v->is_string()) out.default_path = v->text;
  if (const JValue* v = options.find("filters"); v && v->is_array()) {
    for (const JValue& f : v->items) {
      // An entry that is not an object is dropped, while an object without usable members still
      // adds a filter with an empty name and no extensions.
      if (!f.is_object()) continue;
      DialogFilter filter;
      if (const JValue* n = f.find("name"); n && n->is_string()) filter.name = n->text;
      if (const JValue* e = f.find("extensions"); e && e->is_array()) {
        for (const JValue& ext : e->items) {
          if (ext.is_string()) filter.extensions.push_back(ext.text);
        }
      }
      out.filters.push_back(std::move(filter));
    }
  }
  return out;
}

}  // namespace

// The whole name must match, letter case included: "plugin:dialog|Open" gives nullopt.
std::optional<PageService> page_service_named(std::string_view name) {
  struct Named {
    std::string_view name;
    PageService service;
  };
  static constexpr Named SERVICES[] = {
      {"plugin:event|listen", PageService::EventListen},  {"plugin:event|unlisten", PageService::EventUnlisten},
      {"plugin:dialog|open", PageService::DialogOpen},    {"plugin:dialog|save", PageService::DialogSave},
      {"plugin:opener|open_path", PageService::OpenPath}, {"plugin:opener|open_url", PageService::OpenUrl},
      {"plugin:app|version", PageService::AppVersion},
  };
  for (const auto& s : SERVICES) {
    if (s.name == name) return s.service;
  }
  return std::nullopt;
}

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

Result<ListenRequest> decode_listen(const JValue& args) {
  Args reader("listen", args);
  ListenRequest out;
  out.event = TRY(reader.text("event"));
  out.handler = TRY(reader.required("handler", decode_id));
  return out;
}

Result<int64_t> decode_unlisten(const JValue& args) {
  Args reader("unlisten", args);
  // The event name is read just for its failure: the value is dropped, yet a bad one ends the call
  // before the id is looked at.
  TRY(reader.text("event"));
  return reader.required("eventId", decode_id);
}

Result<DialogOptions> read_dialog_options(const JValue& args, std::string_view command) {
  const JValue* options = args.find("options");
  // Null has to be caught here, because decode_dialog_options fails on anything that is not an
  // object.
  if (!options || options->is_null()) return DialogOptions{};
  return Args(command, args).required("options", decode_dialog_options);
}

void adapt_to_linux(DialogOptions& options) {
  std::error_code ec;
  // The path is kept where it really exists. With `ec`, exists returns false on an error instead
  // of throwing, so a failed check also leads to the replacement.
  if (options.default_path == "/Applications" && !fs::exists(options.default_path, ec)) {
    options.default_path = "/usr/share/applications";
  }
  for (auto& filter : options.filters) {
    for (auto& ext : filter.extensions) {
      // Compared exactly and without a dot: "app" changes, ".app" and "App" stay as they are.
      if (ext == "app") ext = "desktop";
    }
  }
}

std::string chosen_reply(const std::vector<std::string>& paths, bool multiple) {
  JsonWriter w;
  // Tested first, so that an empty choice gives [] here and null only for a single pick, where
  // paths after the first are left out.
  if (multiple) {
    w.begin_array();
    for (const auto& p : paths) w.string(p);
    w.end_array();
  } else if (paths.empty()) {
    w.null();
  } else {
    w.string(paths.front());
  }
  return w.take();
}

Result<OpenPathRequest> decode_open_path(const JValue& args) {
  Args reader("open_path", args);
  OpenPathRequest out;
  out.path = TRY(reader.text("path"));
  out.with = TRY(reader.optional_text("with"));
  return out;
}

Result<std::string> decode_open_url(const JValue& args) { return Args("open_url", args).text("url"); }
