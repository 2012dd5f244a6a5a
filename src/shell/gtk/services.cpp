// The shell's own services the page reaches by "plugin:..." names, run with the toolkit: event
// subscriptions, native open and save dialogs, opening files and URLs, the application version.
// What they take from their arguments is decoded in shell/page_services; other names go to the
// backend's dispatcher.
#include <gio/gdesktopappinfo.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "shell/gtk/application.h"
#include "shell/page_services.h"
#include "shell/web_policy.h"
#include "util/json_writer.h"

namespace fs = std::filesystem;

namespace {

// Takes ownership of the error: the message is copied before the error is freed, so callers must
// not use it afterwards. Null is accepted and gives a generic message.
Status from_gerror(GError* error) {
  std::string message = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return fail(message);
}

// ---- events ----

Result<std::string> listen(App& app, const JValue& args) {
  // TRY returns early with the decoding error, so a malformed request adds no listener. The
  // subscription's number is sent back as plain JSON digits.
  auto request = TRY(decode_listen(args));
  return std::to_string(app.listeners.listen(std::move(request.event), request.handler));
}

Result<std::string> unlisten(App& app, const JValue& args) {
  app.listeners.unlisten(TRY(decode_unlisten(args)));
  return std::string("null");
}

// ---- dialogs ----

void apply_filters(GtkFileChooser* chooser, const std::vector<DialogFilter>& filters) {
  for (const auto& f : filters) {
    // The filter starts with a floating reference that the chooser takes over when it is added, so
    // it needs no release here.
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      gtk_file_filter_add_pattern(filter, ext == "*" ? "*" : extension_pattern(ext).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// A test run names the path the open or save dialog returns, without showing one; an empty
// value stands for cancelling. Read only when WebDriver drives the application.
const char* automation_answer(App& app, const char* variable) {
  return app.options.automation ? std::getenv(variable) : nullptr;
}

// GTK hands over newly allocated names, so each is copied and then freed, along with the list. If
// the chooser has no local file name to give, the list of paths stays empty.
std::string chooser_reply(GtkFileChooser* chooser, bool multiple) {
  std::vector<std::string> paths;
  if (multiple) {
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    for (GSList* n = names; n; n = n->next) paths.emplace_back(static_cast<const char*>(n->data));
    g_slist_free_full(names, g_free);
  } else if (char* name = gtk_file_chooser_get_filename(chooser)) {
    paths.emplace_back(name);
    g_free(name);
  }
  return chosen_reply(paths, multiple);
}

// Returns as soon as the dialog is shown; the reply is sent later from the response handler, on
// the GTK loop.
void show_dialog(App& app, GtkFileChooserAction action, const DialogOptions& options, ShellReply reply) {
  const char* accept = action == GTK_FILE_CHOOSER_ACTION_SAVE            ? "_Save"
                       : action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "_Select"
                                                                         : "_Open";
  GtkFileChooserNative* native = gtk_file_chooser_native_new(nullptr, app.window, action, accept, "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple && action != GTK_FILE_CHOOSER_ACTION_SAVE);
  apply_filters(chooser, options.filters);

  // With an error code the filesystem checks don't throw; a path that can't be examined just
  // counts as absent.
  std::error_code ec;
  if (!options.default_path.empty()) {
    fs::path p(options.default_path);
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      // An existing folder only sets where the dialog opens. Otherwise the path is split:
      // /home/u/notes.txt opens in /home/u, if that folder exists, with notes.txt as the suggested
      // name. If the parent is missing, only the name is suggested.
      if (fs::is_directory(p, ec)) {
        gtk_file_chooser_set_current_folder(chooser, p.c_str());
      } else {
        if (p.has_parent_path() && fs::is_directory(p.parent_path(), ec)) {
          gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
        }
        gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
      }
    } else if (fs::is_directory(p, ec)) {
      // When opening, a folder is shown and an existing file is preselected; a path that doesn't
      // exist leaves the chooser's own starting place.
      gtk_file_chooser_set_current_folder(chooser, p.c_str());
    } else if (fs::exists(p, ec)) {
      gtk_file_chooser_set_filename(chooser, p.c_str());
    }
  } else if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  }

  struct Pending {
    ShellReply reply;
    bool multiple;
  };
  // Lives on the heap because this function returns before the user answers. The `multiple`
  // condition repeats the one given to the chooser, so the reply has the shape that matches what
  // could be selected.
  auto* pending = new Pending{std::move(reply), options.multiple && action != GTK_FILE_CHOOSER_ACTION_SAVE};
  g_signal_connect(native, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     auto* p = static_cast<Pending*>(data);
                     // Cancelling, closing or any other response than accept answers null, which
                     // is a successful reply and not an error.
                     std::string answer = response == GTK_RESPONSE_ACCEPT
                                              ? chooser_reply(GTK_FILE_CHOOSER(dialog), p->multiple)
                                              : std::string("null");
                     p->reply(std::move(answer));
                     delete p;
                     // Drops the reference from creation, which has kept the dialog alive since it
                     // was shown.
                     g_object_unref(dialog);
                   }),
                   pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

void dialog_open(App& app, const JValue& args, ShellReply reply) {
  auto options = read_dialog_options(args, "open");
  if (!options) return reply(fail(options.error()));
  if (const char* answer = automation_answer(app, "BRACKENFOLD_TEST_OPEN_DIALOG")) {
    if (!*answer) return reply(std::string("null"));
    return reply(chosen_reply({answer}, options->multiple));
  }
  // Comes before `directory` is read, because that flag decides between a folder and a file
  // chooser.
  adapt_to_linux(*options);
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
  options->multiple = false;
  options->directory = false;
  show_dialog(app, GTK_FILE_CHOOSER_ACTION_SAVE, *options, std::move(reply));
}

// ---- opener ----

Status open_path(const std::string& path, const std::optional<std::string>& with) {
  // Success means that the launch was accepted, not that the application has managed to open the
  // file.
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  bool ok = false;
  // Without a named application, the desktop's default handler for the file's URI is used.
  if (!with) {
    char* uri = g_file_get_uri(file);
    ok = g_app_info_launch_default_for_uri(uri, nullptr, &error);
    g_free(uri);
  } else {
    // An application is named by its .desktop file (a path) or its desktop id.
    GDesktopAppInfo* info = with->find('/') != std::string::npos ? g_desktop_app_info_new_from_filename(with->c_str())
                                                                 : g_desktop_app_info_new(with->c_str());
    // Either constructor gives null when the desktop file is missing or can't be loaded; no GError
    // is set, so the message is built here.
    if (!info) {
      g_object_unref(file);
      return fail("not an application: " + *with);
    }
    // The list only borrows `file`, so freeing the list leaves it alive until the release below.
    GList* files = g_list_append(nullptr, file);
    ok = g_app_info_launch(G_APP_INFO(info), files, nullptr, &error);
    g_list_free(files);
    g_object_unref(info);
  }
  g_object_unref(file);
  if (!ok) return from_gerror(error);
  return {};
}

Result<std::string> opener_open_path(const JValue& args) {
  auto request = TRY(decode_open_path(args));
  TRY_VOID(open_path(request.path, request.with));
  return std::string("null");
}

Result<std::string> opener_open_url(const JValue& args) {
  TRY_VOID(open_external_url(TRY(decode_open_url(args))));
  return std::string("null");
}

// Each case replies once. The dialogs take over `reply` to answer later, while the other services
// answer before returning.
void run_service(App& app, PageService service, const JValue& args, ShellReply reply) {
  switch (service) {
    case PageService::EventListen: return reply(listen(app, args));
    case PageService::EventUnlisten: return reply(unlisten(app, args));
    case PageService::DialogOpen: return dialog_open(app, args, std::move(reply));
    case PageService::DialogSave: return dialog_save(app, args, std::move(reply));
    case PageService::OpenPath: return reply(opener_open_path(args));
    case PageService::OpenUrl: return reply(opener_open_url(args));
    case PageService::AppVersion: {
      // Replies are JSON text, so the writer adds the quotes and any escaping that the version
      // string needs.
      JsonWriter version;
      version.string(BRACKENFOLD_VERSION);
      return reply(version.take());
    }
  }
}

}  // namespace

Status open_external_url(std::string_view url) {
  // The check comes first, so a refused URL never reaches the desktop's launcher.
  if (!is_openable_url(url)) return fail("Not allowed to open url " + std::string(url));
  GError* error = nullptr;
  // The view need not end in a null byte, which GLib requires, hence the copy.
  std::string text(url);
  if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) return from_gerror(error);
  return {};
}

void run_page_command(App& app, BridgeMessage message, ShellReply reply) {
  // A reference into `message`, which must stay valid to the last line; that is why only `args` is
  // moved out below and the name is copied into the request.
  const std::string& name = message.name;
  if (name.starts_with("plugin:")) {
    if (auto service = page_service_named(name)) return run_service(app, *service, message.args, std::move(reply));
    // An unknown "plugin:" name fails here and is never passed to the backend's dispatcher.
    return reply(fail(command_not_found(name)));
  }
  CommandRequest request;
  request.name = name;
  request.args = std::move(message.args);
  request.window = "main";
  // Copied rather than moved, because the last line still needs `reply` when the dispatcher
  // doesn't know the name. To keep to a single reply, the dispatcher must not have used its copy
  // when it returns false.
  request.reply = reply;
  if (!dispatch_command(*app.state, *app.shell, std::move(request))) reply(fail(command_not_found(name)));
}
