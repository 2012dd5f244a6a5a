/*
 * Runs the GTK application: one window with a WebKit view whose page, thumbnails and commands are
 * all answered inside the process. run fills the App and starts the main loop; on_startup sets up
 * the backend and the URL schemes, and on_activate then creates the window. Page commands enter
 * through on_script_message, and their replies, like events, come back through post_to_main,
 * because the view, the listeners and the drag state belong to the main thread. The callbacks
 * share the single App through their user data pointer, so it has to outlive them all.
 */
#include "shell/gtk/application.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "lib/paths.h"
#include "lib/setup.h"
#include "shell/asset_scope.h"
#include "shell/assets.h"
#include "shell/bridge.h"
#include "shell/web_policy.h"
#include "util/process.h"

namespace fs = std::filesystem;

namespace {

constexpr int WINDOW_WIDTH = 1440, WINDOW_HEIGHT = 900;
constexpr int MIN_WIDTH = 960, MIN_HEIGHT = 600;
constexpr std::string_view PRODUCT_NAME = "Brackenfold";

// Taken during static initialization, so the reported first-frame time includes setup and window
// creation, not only the page load.
const auto PROCESS_START = std::chrono::steady_clock::now();

// ---- main-thread hand-over ----

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  // When GLib calls this directly it repeats the call for as long as the result asks to continue,
  // so removal is needed there as well as for a queued source.
  return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// ---- serving ----

void finish_with(WebKitURISchemeRequest* request, guint status, std::string body, std::string_view content_type) {
  // The bytes borrow the string's buffer instead of copying it; the free function deletes the
  // string once the last reference to the bytes is gone, which may be long after this function
  // returns.
  auto* holder = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      holder->data(), holder->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, holder);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  std::string type(content_type);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request and the stream hold references of their own, so these three only give up the ones
  // created here.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void serve_app(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  // Because find_asset falls back to "index.html", the 404 below is reached only when the table
  // has no such entry.
  const EmbeddedAsset* asset = find_asset(embedded_assets(), path ? path : "/");
  if (!asset) return finish_with(request, 404, "not found", "text/plain");
  auto content = decompress_asset(*asset);
  if (!content) return finish_with(request, 500, content.error(), "text/plain");
  // The type has to be found before content is moved into the response. The view stays valid after
  // the move because content_type_for returns string literals.
  auto type = content_type_for(asset->key, *content);
  finish_with(request, 200, std::move(*content), type);
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto& app = *static_cast<App*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // The whole URI is read because check_scoped_asset expects the path still percent-encoded and
  // decodes it exactly once.
  std::string_view url_path = asset_url_path(uri ? uri : "");
  if (!app.state || url_path.empty()) return finish_with(request, 403, "forbidden", "text/plain");
  AssetDecision decision = check_scoped_asset(url_path, app.state->thumbnails_dir);
  if (decision.access == AssetAccess::Forbidden) return finish_with(request, 403, "forbidden", "text/plain");
  if (decision.access == AssetAccess::Missing) return finish_with(request, 404, "not found", "text/plain");
  // Opens the resolved path from the check, not the path the page asked for.
  std::ifstream in(decision.file, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The iterators read the buffer directly and leave the stream's state alone, so what shows here
  // is a failed open, for example a thumbnail deleted since the check.
  if (!in.good() && !in.eof()) return finish_with(request, 404, "not found", "text/plain");
  auto type = content_type_for(decision.file.filename().string(), content);
  finish_with(request, 200, std::move(content), type);
}

// ---- the command bridge ----

void send_reply(WebKitScriptMessageReply* reply, JSCContext* context, const Result<std::string>& result) {
  std::string text = bridge_reply(result);
  // By length, so that an error text holding a NUL byte arrives whole.
  GBytes* bytes = g_bytes_new_static(text.data(), text.size());
  JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
  // The bytes only borrow `text`, so the JavaScript string has to be made before `text` goes out
  // of scope; after that they can be released.
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

// Replies may come from worker threads; the reply object is only touched on the main thread.
// The reply value is made in the context of the message it answers, which stays alive as long as
// the message value is held: a value from another JavaScript machine must not reach the reply.
ShellReply main_thread_reply(JSCValue* message, WebKitScriptMessageReply* reply) {
  // Keeps the message and its reply object alive until the command has answered, since WebKit's
  // own references may end when the signal handler returns.
  struct Held {
    JSCValue* message;
    WebKitScriptMessageReply* reply;
    Held(JSCValue* m, WebKitScriptMessageReply* r)
        : message(JSC_VALUE(g_object_ref(m))), reply(webkit_script_message_reply_ref(r)) {}
    ~Held() {
      webkit_script_message_reply_unref(reply);
      g_object_unref(message);
    }
  };
  // Copies of the reply function live on in the command's request, so the last reference may
  // go on a worker thread after the reply was sent; releasing WebKit's objects there races
  // with the JavaScript heap. The release is therefore always posted to the main thread.
  std::shared_ptr<Held> held(new Held(message, reply), [](Held* h) { post_to_main([h] { delete h; }); });
  // The result moves into the posted closure, and the closure holds `held` too, so both still
  // exist when the main thread gets to send the reply.
  return [held](Result<std::string> result) {
    post_to_main(
        [held, result = std::move(result)] { send_reply(held->reply, jsc_value_get_context(held->message), result); });
  };
}

// A value that is not a string is read as an empty message, which the bridge refuses.
std::string message_text(JSCValue* value) {
  if (!jsc_value_is_string(value)) return {};
  char* raw = jsc_value_to_string(value);
  std::string text(raw ? raw : "");
  g_free(raw);
  return text;
}

// Reads and checks a command on the main thread. A refused or malformed one is answered at once;
// an accepted one is passed to run_page_command together with a reply function that may be called
// later and from another thread. TRUE tells WebKit that the reply is taken care of in both cases.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto& app = *static_cast<App*>(data);
  const char* page = app.view ? webkit_web_view_get_uri(app.view) : nullptr;
  auto message = read_bridge_message(page ? page : "", message_text(value), app.token);
  if (!message) {
    send_reply(reply, jsc_value_get_context(value), fail(message.error()));
    return TRUE;
  }
  run_page_command(app, std::move(*message), main_thread_reply(value, reply));
  return TRUE;
}

// ---- navigation ----

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // Other decisions, such as those about responses, keep WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view target = uri ? uri : "";
  bool stays = is_app_page(target) || target == "about:blank";
  // Only a navigation within the view itself may continue. A link that asks for a new window is
  // ignored below even when it points to the application's own page.
  if (stays && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  webkit_policy_decision_ignore(decision);
  // Links to the web go to the user's browser, but only when the user clicked them.
  if (is_openable_url(target) && webkit_navigation_action_is_user_gesture(action)) {
    auto opened = open_external_url(target);
    if (!opened) std::fprintf(stderr, "could not open %s: %s\n", uri, opened.error().c_str());
  }
  // TRUE stops WebKit's default handler, which would otherwise decide again after the ignore
  // above.
  return TRUE;
}

// Returning no view means that a script's request for a new window opens nothing.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto& app = *static_cast<App*>(data);
  // A new document has none of the old page's callbacks.
  if (event == WEBKIT_LOAD_COMMITTED) app.listeners.clear();
  if (event == WEBKIT_LOAD_FINISHED && app.options.report_first_frame) {
    // Cleared at once, so a later reload does not report a second time.
    app.options.report_first_frame = false;
    // Two animation frames after the load: the page has been painted once.
    webkit_web_view_evaluate_javascript(
        app.view, "new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(1))))", -1, nullptr,
        nullptr, nullptr,
        [](GObject*, GAsyncResult*, gpointer) {
          auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - PROCESS_START).count();
          std::fprintf(stderr, "first-frame-ms %.1f\n", ms);
          std::fflush(stderr);
        },
        nullptr);
  }
}

gboolean on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  // Reloading starts a new web process, and the commit of the new document clears the old
  // listeners. Other reasons are left alone, so a process ended on purpose is not brought back.
  if (reason == WEBKIT_WEB_PROCESS_CRASHED) webkit_web_view_reload(view);
  return FALSE;
}

// ---- drag-out ----

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto& app = *static_cast<App*>(data);
  // The type test leaves out the extra double- and triple-click events GTK sends in addition to
  // the plain presses.
  if (event->button == GDK_BUTTON_PRIMARY && event->type == GDK_BUTTON_PRESS) {
    if (app.last_press) gdk_event_free(app.last_press);
    // GTK owns the event only for the length of this handler, while start_drag needs it later,
    // when the page's command arrives. The copy is kept until the next press replaces it.
    app.last_press = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
    app.button_held = true;
  }
  // FALSE lets the web view handle the press as well; without that the page would get no mouse
  // input.
  return FALSE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  if (event->button == GDK_BUTTON_PRIMARY) static_cast<App*>(data)->button_held = false;
  return FALSE;
}

// The web view has drag handlers of its own; ours answer only for the drag we started.
void on_drag_data_get(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* data, guint, guint, gpointer user) {
  auto& app = *static_cast<App*>(user);
  // The pointer comparison is reliable because app.drag holds a reference, so the address cannot
  // be reused for another drag. With no drag of ours app.drag is null and every context is left to
  // the web view.
  if (context != app.drag) return;
  gchar** uris = g_uri_list_extract_uris(app.drag_uris.c_str());
  gtk_selection_data_set_uris(data, uris);
  g_strfreev(uris);
  // Keeps the web view's own handler from running next and replacing the URIs just set.
  g_signal_stop_emission_by_name(widget, "drag-data-get");
}

void on_drag_end(GtkWidget* widget, GdkDragContext* context, gpointer user) {
  auto& app = *static_cast<App*>(user);
  if (context != app.drag) return;
  // Drops the reference taken in start_drag; the emission is stopped below so that the web view
  // does not treat the end as that of a drag of its own.
  g_object_unref(app.drag);
  app.drag = nullptr;
  app.drag_uris.clear();
  g_signal_stop_emission_by_name(widget, "drag-end");
}

// Starts a copy drag of `files` out of the window and returns once it has begun, not when it is
// dropped. It must run on the main thread while the primary button is down. The URIs and the icon
// are prepared in locals first, so a bad path or image fails before any drag state changes.
Status start_drag(App& app, const std::vector<fs::path>& files, const std::vector<uint8_t>& icon_png) {
  if (!app.view || !app.window) return fail(std::string("unsupported window handle"));
  if (!app.last_press || !app.button_held) return fail(std::string("no mouse button is held down over the window"));
  if (files.empty()) return fail(std::string("nothing to drag"));
  std::string uris;
  for (const auto& f : files) {
    GError* error = nullptr;
    // Needs an absolute path; a relative one gives an error, which fails the whole drag instead of
    // leaving that file out.
    char* uri = g_filename_to_uri(f.c_str(), nullptr, &error);
    if (!uri) {
      std::string message = error->message;
      g_error_free(error);
      return fail(message);
    }
    uris += uri;
    uris += "\r\n";
    g_free(uri);
  }

  GdkPixbuf* icon = nullptr;
  if (!icon_png.empty()) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader) {
      bool ok = gdk_pixbuf_loader_write(loader, icon_png.data(), icon_png.size(), nullptr);
      // The loader must be closed before it is released, even after a failed write, so the close
      // call stands first and cannot be skipped by the &&.
      ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
      if (ok && gdk_pixbuf_loader_get_pixbuf(loader))
        icon = GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
      // The pixbuf belongs to the loader and would go with it; the reference taken above keeps it.
      g_object_unref(loader);
    }
  }
  if (!icon) return fail(std::string("the drag image could not be made"));

  // An earlier drag whose end has not been seen is forgotten here. If its drag-end still comes, it
  // no longer matches app.drag and cannot clear the new drag's URIs.
  if (app.drag) {
    g_object_unref(app.drag);
    app.drag = nullptr;
  }
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(targets, 0);
  auto* press = reinterpret_cast<GdkEventButton*>(app.last_press);
  // Set before the drag begins, so the list is complete by the time a target can ask for data.
  app.drag_uris = uris;
  GdkDragContext* context =
      gtk_drag_begin_with_coordinates(GTK_WIDGET(app.view), targets, GDK_ACTION_COPY, press->button, app.last_press,
                                      static_cast<int>(press->x), static_cast<int>(press->y));
  gtk_target_list_unref(targets);
  if (!context) {
    g_object_unref(icon);
    app.drag_uris.clear();
    return fail(std::string("the drag could not be started"));
  }
  // The returned context belongs to GTK, so a reference of our own is needed until on_drag_end or
  // the next start_drag drops it.
  app.drag = GDK_DRAG_CONTEXT(g_object_ref(context));
  // The hot spot is the middle of the image: an icon of 200 by 100 is held at 100, 50.
  gtk_drag_set_icon_pixbuf(context, icon, gdk_pixbuf_get_width(icon) / 2, gdk_pixbuf_get_height(icon) / 2);
  g_object_unref(icon);
  return {};
}

// ---- automation ----

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto& app = *static_cast<App*>(data);
  // Automation gets the one existing view, which create_window marked as controlled by automation,
  // instead of a new one.
  return app.view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "brackenfold");
  webkit_application_info_set_version(info, BRACKENFOLD_VERSION_MAJOR, BRACKENFOLD_VERSION_MINOR,
                                      BRACKENFOLD_VERSION_PATCH);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

// ---- window ----

void create_window(App& app) {
  WebKitWebContext* context = webkit_web_context_get_default();

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string signal = "script-message-with-reply-received::" + std::string(BRIDGE_HANDLER);
  // Connected before the handler name is registered, so no message can arrive without a receiver.
  // The signal's detail must equal the registered name, hence BRIDGE_HANDLER in both places.
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), &app);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, BRIDGE_HANDLER.data(), nullptr);
  // The script carries the token, so it is injected only into pages of this address. The list ends
  // with a null pointer.
  static const char* const ALLOW[] = {"app://localhost/*", nullptr};
  std::string source = bridge_script(app.token);
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, ALLOW, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, app.options.automation);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  if (app.options.software_rendering) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  // The context, content manager and automation flag can only be set at construction, which is why
  // the view is made through g_object_new. It keeps its own references, so ours to the content
  // manager and settings are dropped right after.
  app.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                          "settings", settings, "is-controlled-by-automation",
                                          app.options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  g_object_unref(settings);
  g_signal_connect(app.view, "decide-policy", G_CALLBACK(on_decide_policy), &app);
  g_signal_connect(app.view, "create", G_CALLBACK(on_create), &app);
  g_signal_connect(app.view, "load-changed", G_CALLBACK(on_load_changed), &app);
  g_signal_connect(app.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &app);
  g_signal_connect(app.view, "button-press-event", G_CALLBACK(on_button_press), &app);
  g_signal_connect(app.view, "button-release-event", G_CALLBACK(on_button_release), &app);
  g_signal_connect(app.view, "drag-data-get", G_CALLBACK(on_drag_data_get), &app);
  g_signal_connect(app.view, "drag-end", G_CALLBACK(on_drag_end), &app);
  // The minimum size belongs to the page area, below the menu bar.
  gtk_widget_set_size_request(GTK_WIDGET(app.view), MIN_WIDTH, MIN_HEIGHT);

  // Belonging to the application keeps the main loop running; when its last window closes,
  // GtkApplication ends the loop and run continues after g_application_run.
  GtkWidget* window = gtk_application_window_new(app.gtk_app);
  app.window = GTK_WINDOW(window);
  gtk_window_set_title(app.window, std::string(PRODUCT_NAME).c_str());
  gtk_window_set_default_size(app.window, WINDOW_WIDTH, WINDOW_HEIGHT);
  gtk_window_set_resizable(app.window, TRUE);
  // The window takes over the view here, so app.view is a plain pointer without a reference of its
  // own.
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(app.view));
  // Both pointers die with the window. Clearing them makes later events and drags, which may still
  // be posted by workers, stop at their null checks.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto& a = *static_cast<App*>(data);
                     a.window = nullptr;
                     a.view = nullptr;
                     a.listeners.clear();
                   }),
                   &app);

  webkit_web_view_load_uri(app.view, "app://localhost/");
  gtk_widget_show_all(window);
  // The start size belongs to the page area too: the menu bar, there once the window is
  // realized, comes on top of it.
  int window_min = 0;
  gtk_widget_get_preferred_height(window, &window_min, nullptr);
  int view_min = 0;
  gtk_widget_get_preferred_height(GTK_WIDGET(app.view), &view_min, nullptr);
  // The difference of the two minimum heights is what the window adds around the page: with 628
  // for the window and 600 for the view, the window becomes 900 + 28 = 928 high. It can be
  // measured only after the widgets are shown.
  gtk_window_resize(app.window, WINDOW_WIDTH, WINDOW_HEIGHT + std::max(0, window_min - view_min));
  gtk_widget_grab_focus(GTK_WIDGET(app.view));
}

void on_startup(GApplication*, gpointer data) {
  auto& app = *static_cast<App*>(data);
  auto state = setup_app();
  if (!state) {
    std::fprintf(stderr, "Failed to setup app: %s\n", state.error().c_str());
    // A startup handler cannot return an error, so the flag carries it: on_activate quits instead
    // of creating a window, and run turns the exit status into 1.
    app.setup_failed = true;
    return;
  }
  app.state = std::move(*state);

  WebKitWebContext* context = webkit_web_context_get_default();
  // Both schemes have to be registered before the view loads its first address; startup runs
  // before activate, which creates the view.
  webkit_web_context_register_uri_scheme(context, "app", serve_app, &app, nullptr);
  webkit_web_context_register_uri_scheme(context, "asset", serve_asset, &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_secure(security, "asset");
  if (app.options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &app);
  }
  build_menu(app);
}

void on_activate(GApplication* gapp, gpointer data) {
  auto& app = *static_cast<App*>(data);
  if (app.setup_failed) {
    g_application_quit(gapp);
    return;
  }
  // A repeated activation raises the existing window; a second one would overwrite the single view
  // and window pointers in App.
  if (app.window) {
    gtk_window_present(app.window);
    return;
  }
  create_window(app);
}

// Unset, empty and "0" mean off. Any other text means on, including "false".
bool env_flag(const char* name) {
  const char* v = std::getenv(name);
  return v && *v && std::strcmp(v, "0") != 0;
}

}  // namespace

// Runs `work` on the main thread and can be called from any thread. Calls from workers are queued
// and run in the order they were queued. On the main thread, while it runs the loop, `work` runs
// before this returns and so ahead of anything still queued; callers there must be ready for that.
void post_to_main(std::function<void()> work) {
  auto* heap = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_posted, heap, delete_posted);
}

// Main thread only, since it reads the listeners and the view. It does nothing once the window is
// gone or when no callback wants the event.
void deliver_event(App& app, std::string_view event, std::string_view payload_json) {
  if (!app.view) return;
  std::string script = app.listeners.event_script(event, payload_json);
  if (script.empty()) return;
  webkit_web_view_evaluate_javascript(app.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void GtkShell::emit(std::string_view event, std::string_view payload_json) {
  // The views may point to text that is gone by the time the main thread runs this, so both are
  // copied into the closure.
  post_to_main([&app = app_, event = std::string(event), payload = std::string(payload_json)] {
    deliver_event(app, event, payload);
  });
}

Status GtkShell::run_on_main(std::function<void()> work) {
  post_to_main(std::move(work));
  // Success means only that the work was handed over; its own failures do not come back this way.
  return {};
}

// Calls `done` exactly once, before returning and on the calling thread. As start_drag uses GTK
// directly, the caller must already be on the main thread.
void GtkShell::begin_native_drag(const WindowId& window, const std::vector<fs::path>& files,
                                 const std::vector<uint8_t>& icon_png, std::function<void(Status)> done) {
  if (window != "main") return done(fail(std::string("unsupported window handle")));
  done(start_drag(app_, files, icon_png));
}

void GtkShell::run_command(std::function<void()> body) { commands_.post(std::move(body)); }

void run(int argc, char** argv) {
  ignore_file_size_signal();
  // Static, so the references held by signal handlers and posted closures stay valid until the
  // process exits.
  static App app;
  app.token = bridge_token();
  // The environment is read first and the arguments below can only switch options on, so a missing
  // argument does not undo a variable.
  app.options.software_rendering = env_flag("BRACKENFOLD_SOFTWARE_RENDERING");
  app.options.report_first_frame = env_flag("BRACKENFOLD_REPORT_FIRST_FRAME");
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--automation") {
      app.options.automation = true;
    } else if (arg == "--software-rendering") {
      app.options.software_rendering = true;
    } else {
      // An unknown option is reported and skipped; the application still starts.
      std::fprintf(stderr, "unknown option: %s\n", argv[i]);
    }
  }
  g_set_prgname("brackenfold");
  g_set_application_name(std::string(PRODUCT_NAME).c_str());

  app.shell = std::make_unique<GtkShell>(app);
  app.gtk_app = gtk_application_new(APP_IDENTIFIER.data(), G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app.gtk_app, "startup", G_CALLBACK(on_startup), &app);
  g_signal_connect(app.gtk_app, "activate", G_CALLBACK(on_activate), &app);
  // GLib is given only the program name, because it would reject options such as "--automation"
  // that were already handled above.
  int status = g_application_run(G_APPLICATION(app.gtk_app), 1, argv);
  if (app.setup_failed && status == 0) status = 1;
  // _Exit does not flush the standard streams, so buffered output would be lost without these two
  // calls.
  std::fflush(stdout);
  std::fflush(stderr);
  // Worker threads are detached and may still be parked; leave without running destructors
  // under them.
  std::_Exit(status);
}
