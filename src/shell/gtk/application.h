// The application window on GTK 3 and WebKitGTK 4.1: one GtkApplication with its menu bar, one
// window holding the web view, the "app" scheme serving the embedded interface, the "asset"
// scheme serving thumbnails, the command bridge and the event channel to the page.
//
// Threads: everything here runs on the main thread, except GtkShell::emit and
// GtkShell::run_on_main, which hand their work to the GTK loop, and the bodies of synchronous
// commands, which run in arrival order on the shell's one serial command thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <string>

#include "lib/app_state.h"
#include "shell/bridge.h"
#include "shell/serial_thread.h"
#include "shell/shell.h"

struct Options {
  bool automation = false;          // --automation: WebDriver may drive the window
  bool software_rendering = false;  // --software-rendering or BRACKENFOLD_SOFTWARE_RENDERING=1
  bool report_first_frame = false;  // BRACKENFOLD_REPORT_FIRST_FRAME=1: one line on stderr
};

class GtkShell;

struct App {
  Options options;
  GtkApplication* gtk_app = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::unique_ptr<AppState> state;
  std::unique_ptr<GtkShell> shell;
  std::string token;
  bool setup_failed = false;

  // The event subscriptions of the current page.
  EventListeners listeners;

  // The last primary-button press on the web view, for starting drags.
  GdkEvent* last_press = nullptr;
  bool button_held = false;
  GdkDragContext* drag = nullptr;
  std::string drag_uris;
};

class GtkShell : public Shell {
 public:
  explicit GtkShell(App& app) : app_(app) {}
  void emit(std::string_view event, std::string_view payload_json) override;
  Status run_on_main(std::function<void()> work) override;
  void begin_native_drag(const WindowId& window, const std::vector<std::filesystem::path>& files,
                         const std::vector<uint8_t>& icon_png, std::function<void(Status)> done) override;
  void run_command(std::function<void()> body) override;

 private:
  App& app_;
  SerialThread commands_;
};

// Queues `work` on the GTK loop (runs it at once when called there).
void post_to_main(std::function<void()> work);

// Delivers an event to the page's listeners; main thread.
void deliver_event(App& app, std::string_view event, std::string_view payload_json);

// Runs a command of the page: the shell's own services by their "plugin:..." names, every other
// name through the backend's dispatcher. Calls `reply` exactly once, possibly on another thread.
using ShellReply = std::function<void(Result<std::string>)>;
void run_page_command(App& app, BridgeMessage message, ShellReply reply);

// Opens an http, https, mailto or tel URL with the user's default application.
Status open_external_url(std::string_view url);

void build_menu(App& app);

// Process entry: builds the shell, runs setup and the loop, and exits with the loop's status.
[[noreturn]] void run(int argc, char** argv);
