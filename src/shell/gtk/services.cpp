// The shell's own services the page reaches by "plugin:..." names: event subscriptions,
// native open and save dialogs, opening files and URLs, the application version. Other names
// go to the backend's dispatcher.
#include <gio/gdesktopappinfo.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "commands/args.h"
#include "commands/dispatcher.h"
#include "shell/gtk/application.h"
#include "shell/web_policy.h"
#include "util/json_writer.h"

namespace fs = std::filesystem;

namespace {

// Here an integer beyond i64 is reported as a wrong type (the commands say "invalid value").
Result<int64_t> decode_id(const JValue& v) {
  // Tested before decode_integer, which would otherwise word the error in its own way.
  if (v.kind == JValue::Kind::UInt) return fail("invalid type: " + describe_unexpected(v) + ", expected i64");
  return decode_integer(v);
}

// Takes ownership of the error, so callers must not use it afterwards. The message is copied
// before the error is freed.
Status from_gerror(GError* error) {
  std::string message = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return fail(message);
}

// ---- events ----

Result<std::string> listen(App& app, const Args& args) {
  std::string event = TRY(args.text("event"));
  int64_t handler = TRY(args.required("handler", decode_id));
  // Replies are JSON text, and a plain decimal number already is. The page hands this number back
  // as "eventId" to unlisten.
  return std::to_string(app.listeners.listen(std::move(event), handler));
}

Result<std::string> unlisten(App& app, const Args& args) {
  // The event name must be present as text, but the identifier alone decides which subscription
  // ends.
  TRY(args.text("event"));
  int64_t id = TRY(args.required("eventId", decode_id));
  app.listeners.unlisten(id);
  return std::string("null");
}

// ---- dialogs ----

struct Filter {
  std::string name;
  // Extensions come without a dot, as "app" does; "*" stands for all files.
  std::vector<std::string> extensions;
};

struct DialogOptions {
  bool directory = false;
  bool multiple = false;
  std::string default_path;
  std::vector<Filter> filters;
};

// Members of the wrong type are ignored, as the page's dialog options are advisory.
Result<DialogOptions> decode_dialog_options(const JValue& options) {
  // Only options that are not an object at all are an error; inside the object, unusable members
  // leave the defaults in place.
  if (!options.is_object()) return fail("invalid type: " + describe_unexpected(options) + ", expected a map");
  DialogOptions out;
  if (const JValue* v = options.find("directory"); v && v->kind == JValue::Kind::Bool) out.directory = v->boolean;
  if (const JValue* v = options.find("multiple"); v && v->kind == JValue::Kind::Bool) out.multiple = v->boolean;
  if (const JValue* v = options.find("defaultPath"); v && v->is_string()) out.default_path = v->text;
  if (const JValue* v = options.find("filters"); v && v->is_array()) {
    for (const JValue& f : v->items) {
      // A filter that is not an object is dropped whole, while one with a bad name or a bad
      // extension is kept with what could be read.
      if (!f.is_object()) continue;
      Filter filter;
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

// Absent or null options are the defaults.
Result<DialogOptions> read_dialog_options(const JValue& args, std::string_view command) {
  const JValue* options = args.find("options");
  // With the defaults the dialog picks a single file, starts at no particular path and has no
  // filters.
  if (!options || options->is_null()) return DialogOptions{};
  return Args(command, args).required("options", decode_dialog_options);
}

// The page names macOS places for applications; on Linux an application is its .desktop file.
void adapt_to_linux(DialogOptions& options) {
  std::error_code ec;
  // The path is replaced only if it does not exist on this machine. The error_code overload keeps
  // a failed lookup from throwing.
  if (options.default_path == "/Applications" && !fs::exists(options.default_path, ec)) {
    options.default_path = "/usr/share/applications";
  }
  for (auto& filter : options.filters) {
    for (auto& ext : filter.extensions) {
      // A filter for "app" would match no Linux application, so it is turned into one for .desktop
      // files.
      if (ext == "app") ext = "desktop";
    }
  }
}

void apply_filters(GtkFileChooser* chooser, const std::vector<Filter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      // "*" is already a complete pattern and bypasses extension_pattern.
      gtk_file_filter_add_pattern(filter, ext == "*" ? "*" : extension_pattern(ext).c_str());
    }
    // The chooser takes over the filter's floating reference, so there is no unref here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// A test run names the path the open or save dialog returns, without showing one; an empty
// value stands for cancelling. Read only when WebDriver drives the application.
const char* automation_answer(App& app, const char* variable) {
  // nullptr, whether automation is off or the variable is unset, means the real dialog is shown.
  // Callers must tell that apart from an empty string.
  return app.options.automation ? std::getenv(variable) : nullptr;
}

// One path, or null for none; a list of them when the dialog picks several.
std::string chosen_reply(const std::vector<std::string>& paths, bool multiple) {
  // For the path /a the reply is ["/a"] when several may be picked and "/a" otherwise. With no
  // paths it is [] or null respectively.
  JsonWriter w;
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

std::string chooser_reply(GtkFileChooser* chooser, bool multiple) {
  std::vector<std::string> paths;
  if (multiple) {
    // The caller owns both the list and its strings, hence the full free.
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    for (GSList* n = names; n; n = n->next) paths.emplace_back(static_cast<const char*>(n->data));
    g_slist_free_full(names, g_free);
  } else if (char* name = gtk_file_chooser_get_filename(chooser)) {
    paths.emplace_back(name);
    g_free(name);
  }
  return chosen_reply(paths, multiple);
}

// Returns as soon as the dialog is shown; the reply comes later from the response handler on the
// main loop. Both a cancelled dialog and a closed one answer null.
void show_dialog(App& app, GtkFileChooserAction action, const DialogOptions& options, ShellReply reply) {
  const char* accept = action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Save" : action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "_Select" : "_Open";
  GtkFileChooserNative* native = gtk_file_chooser_native_new(nullptr, app.window, action, accept, "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  // GTK does not allow multiple selection in a save dialog, so the option is masked for that
  // action.
  gtk_file_chooser_set_select_multiple(chooser, options.multiple && action != GTK_FILE_CHOOSER_ACTION_SAVE);
  apply_filters(chooser, options.filters);

  std::error_code ec;
  if (!options.default_path.empty()) {
    fs::path p(options.default_path);
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      // An existing directory is only where the save dialog starts, with no name suggested.
      // Otherwise the path is split: /home/u/out.csv opens /home/u and proposes out.csv. If the
      // parent is missing, or the path is a bare name, only the name is proposed.
      if (fs::is_directory(p, ec)) {
        gtk_file_chooser_set_current_folder(chooser, p.c_str());
      } else {
        if (p.has_parent_path() && fs::is_directory(p.parent_path(), ec)) {
          gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
        }
        gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
      }
    } else if (fs::is_directory(p, ec)) {
      gtk_file_chooser_set_current_folder(chooser, p.c_str());
    } else if (fs::exists(p, ec)) {
      // Preselects an existing file. A path that does not exist is ignored, and GTK picks the
      // starting folder.
      gtk_file_chooser_set_filename(chooser, p.c_str());
    }
  } else if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    // Repeated from the branch above so that a save dialog asks before overwriting even without a
    // default path.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  }

  struct Pending {
    ShellReply reply;
    bool multiple;
  };
  // Lives on the heap because the response arrives after this function has returned. Its
  // `multiple` must follow the same rule as the chooser's setting, or the reply would have the
  // wrong shape.
  auto* pending = new Pending{std::move(reply), options.multiple && action != GTK_FILE_CHOOSER_ACTION_SAVE};
  g_signal_connect(native, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     auto* p = static_cast<Pending*>(data);
                     // The paths must be read before the dialog is released below.
                     std::string answer = response == GTK_RESPONSE_ACCEPT
                                              ? chooser_reply(GTK_FILE_CHOOSER(dialog), p->multiple)
                                              : std::string("null");
                     p->reply(std::move(answer));
                     delete p;
                     // A native chooser is not owned by its parent window, so this drops the
                     // reference taken at creation. Together with the delete above, it makes the
                     // handler good for one response only.
                     g_object_unref(dialog);
                   }),
                   pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

void dialog_open(App& app, const JValue& args, ShellReply reply) {
  auto options = read_dialog_options(args, "open");
  // Bad options are answered through `reply`, since this function has no result of its own to
  // carry an error.
  if (!options) return reply(fail(options.error()));
  if (const char* answer = automation_answer(app, "BRACKENFOLD_TEST_OPEN_DIALOG")) {
    // An empty answer gives null even when several files may be picked, just as cancelling the
    // real dialog does.
    if (!*answer) return reply(std::string("null"));
    return reply(chosen_reply({answer}, options->multiple));
  }
  adapt_to_linux(*options);
  // The directory option selects the kind of dialog; `multiple` still applies, so several folders
  // can be picked.
  show_dialog(app, options->directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, *options,
              std::move(reply));
}

void dialog_save(App& app, const JValue& args, ShellReply reply) {
  auto options = read_dialog_options(args, "save");
  if (!options) return reply(fail(options.error()));
  if (const char* answer = automation_answer(app, "BRACKENFOLD_TEST_SAVE_DIALOG")) {
    if (!*answer) return reply(std::string("null"));
    return reply(chosen_reply({answer}, false));
  }
  // Saving always yields one path, whatever the page asked for.
  options->multiple = false;
  options->directory = false;
  show_dialog(app, GTK_FILE_CHOOSER_ACTION_SAVE, *options, std::move(reply));
}

// ---- opener ----

Status open_path(const std::string& path, const std::optional<std::string>& with) {
  // Creating a GFile does no I/O, so a missing path shows up only as a launch error.
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  bool ok = false;
  if (!with) {
    // Launching takes a URI, and GIO does the escaping: a space in the path becomes %20.
    char* uri = g_file_get_uri(file);
    ok = g_app_info_launch_default_for_uri(uri, nullptr, &error);
    g_free(uri);
  } else {
    // An application is named by its .desktop file (a path) or its desktop id.
    GDesktopAppInfo* info = with->find('/') != std::string::npos ? g_desktop_app_info_new_from_filename(with->c_str())
                                                                 : g_desktop_app_info_new(with->c_str());
    // Returned when the .desktop file or id cannot be loaded. This path has no GError, so the
    // message is built from the name, and the file is released by hand before leaving early.
    if (!info) {
      g_object_unref(file);
      return fail("not an application: " + *with);
    }
    GList* files = g_list_append(nullptr, file);
    ok = g_app_info_launch(G_APP_INFO(info), files, nullptr, &error);
    // Frees only the list nodes. The file is merely borrowed by the list and is released below for
    // both branches.
    g_list_free(files);
    g_object_unref(info);
  }
  g_object_unref(file);
  // GIO sets the error when a launch fails, and from_gerror frees it.
  if (!ok) return from_gerror(error);
  return {};
}

Result<std::string> opener_open_path(const Args& args) {
  std::string path = TRY(args.text("path"));
  // Without "with", the user's default application opens the path.
  std::optional<std::string> with = TRY(args.optional_text("with"));
  TRY_VOID(open_path(path, with));
  return std::string("null");
}

Result<std::string> opener_open_url(const Args& args) {
  std::string url = TRY(args.text("url"));
  TRY_VOID(open_external_url(url));
  return std::string("null");
}

// False when the name is not one of the services.
bool handle_shell_command(App& app, const std::string& name, const JValue& args, ShellReply reply) {
  // The services that finish at once reply before this returns, while the dialogs take the reply
  // with them and may call it later. Names must match exactly. On a false return `reply` has not
  // been called, so the caller must answer.
  if (name == "plugin:event|listen") {
    reply(listen(app, Args("listen", args)));
  } else if (name == "plugin:event|unlisten") {
    reply(unlisten(app, Args("unlisten", args)));
  } else if (name == "plugin:dialog|open") {
    dialog_open(app, args, std::move(reply));
  } else if (name == "plugin:dialog|save") {
    dialog_save(app, args, std::move(reply));
  } else if (name == "plugin:opener|open_path") {
    reply(opener_open_path(Args("open_path", args)));
  } else if (name == "plugin:opener|open_url") {
    reply(opener_open_url(Args("open_url", args)));
  } else if (name == "plugin:app|version") {
    JsonWriter version;
    // Goes through the JSON writer because the page parses the reply, and a bare version number
    // would not be a JSON string.
    version.string(BRACKENFOLD_VERSION);
    reply(version.take());
  } else {
    return false;
  }
  return true;
}

}  // namespace

Status open_external_url(std::string_view url) {
  // Checked before anything is launched, so a URL outside the permitted schemes never reaches the
  // desktop's handlers.
  if (!is_openable_url(url)) return fail("Not allowed to open url " + std::string(url));
  GError* error = nullptr;
  // GIO needs a terminated string, which a string_view does not guarantee.
  std::string text(url);
  if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) return from_gerror(error);
  return {};
}

// The "plugin:" prefix alone decides the route: an unknown name with it fails here and is never
// tried on the dispatcher. `name` refers into `message`, which stays valid because only the
// arguments are moved out.
void run_page_command(App& app, BridgeMessage message, ShellReply reply) {
  const std::string& name = message.name;
  if (name.starts_with("plugin:")) {
    // `reply` is passed as a copy so it can still be used for the error when no service matches.
    if (!handle_shell_command(app, name, message.args, reply)) reply(fail("Command " + name + " not found"));
    return;
  }
  CommandRequest request;
  request.name = name;
  request.args = std::move(message.args);
  request.window = "main";
  request.reply = reply;
  // The request, with its own copy of the reply, is given away here. A false result must mean that
  // nothing has replied yet, since the error sent here would otherwise be a second answer.
  if (!dispatch_command(*app.state, *app.shell, std::move(request))) reply(fail("Command " + name + " not found"));
}
