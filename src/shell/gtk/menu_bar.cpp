// The menu bar from the application menu's table. Custom items share one action whose target
// is the item's identifier; standard items map to what GTK and WebKit have. The editing items
// carry no accelerators: bound here they would take Ctrl+A/C/V/X/Z from the page.
#include <string>

#include "lib/menu.h"
#include "shell/gtk/application.h"
#include "shell/web_policy.h"

namespace {

// The bare name registers the action; menu items and accelerators refer to it with "app." in
// front, the prefix under which GTK exposes an application's own actions.
constexpr const char* MENU_ACTION = "menu-item";

// One handler serves all custom items: the target string of the chosen item arrives as `parameter`
// and is passed on as its identifier. The action is created with a string parameter type, so GLib
// never activates it with another type.
void activate_menu_item(GSimpleAction*, GVariant* parameter, gpointer data) {
  auto& app = *static_cast<App*>(data);
  handle_menu_event(*app.shell, g_variant_get_string(parameter, nullptr));
}

// Does nothing while there is no web view, so an editing action may fire at any time.
void editing(App& app, const char* command) {
  if (app.view) webkit_web_view_execute_editing_command(app.view, command);
}

struct StandardAction {
  StandardItem item;
  const char* action;  // without the "app." prefix
  const char* label;
  const char* accelerator;  // nullptr for none
};

// Serves two readers: build_menu registers an action for each row, and standard_action looks rows
// up for the menu's entries. A row's accelerator is therefore bound even if the application menu
// doesn't list the item.
constexpr StandardAction STANDARD[] = {
    {StandardItem::About, "about", "About Brackenfold", nullptr},
    {StandardItem::Quit, "quit", "Quit Brackenfold", "<Primary>q"},
    {StandardItem::CloseWindow, "close-window", "Close Window", "<Primary>w"},
    {StandardItem::Undo, "undo", "Undo", nullptr},
    {StandardItem::Redo, "redo", "Redo", nullptr},
    {StandardItem::Cut, "cut", "Cut", nullptr},
    {StandardItem::Copy, "copy", "Copy", nullptr},
    {StandardItem::Paste, "paste", "Paste", nullptr},
    {StandardItem::SelectAll, "select-all", "Select All", nullptr},
    {StandardItem::Minimize, "minimize", "Minimize", nullptr},
    {StandardItem::ToggleFullScreen, "toggle-fullscreen", "Toggle Full Screen", "F11"},
    // Services, Hide, Hide Others, Show All and Bring All to Front have no Linux counterpart.
};

// The result points into the static table and stays valid. Null means the item has no row here,
// and build_menu then leaves the entry out of the menu.
const StandardAction* standard_action(StandardItem item) {
  for (const auto& s : STANDARD) {
    if (s.item == item) return &s;
  }
  return nullptr;
}

void run_standard(App& app, StandardItem item) {
  switch (item) {
    case StandardItem::About:
      gtk_show_about_dialog(app.window, "program-name", "Brackenfold", "version", BRACKENFOLD_VERSION, nullptr);
      break;
    case StandardItem::Quit: g_application_quit(G_APPLICATION(app.gtk_app)); break;
    case StandardItem::CloseWindow:
      if (app.window) gtk_window_close(app.window);
      break;
    case StandardItem::Undo: editing(app, WEBKIT_EDITING_COMMAND_UNDO); break;
    case StandardItem::Redo: editing(app, WEBKIT_EDITING_COMMAND_REDO); break;
    case StandardItem::Cut: editing(app, WEBKIT_EDITING_COMMAND_CUT); break;
    case StandardItem::Copy: editing(app, WEBKIT_EDITING_COMMAND_COPY); break;
    case StandardItem::Paste: editing(app, WEBKIT_EDITING_COMMAND_PASTE); break;
    case StandardItem::SelectAll: editing(app, WEBKIT_EDITING_COMMAND_SELECT_ALL); break;
    case StandardItem::Minimize:
      if (app.window) gtk_window_iconify(app.window);
      break;
    case StandardItem::ToggleFullScreen:
      if (app.window) {
        // The GDK window is null until the widget is realized; that counts as not full screen, so
        // full screen is requested. Reading the state from GDK each time, rather than keeping a
        // flag, also follows changes made by the window manager.
        GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(app.window));
        bool full = w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_FULLSCREEN);
        full ? gtk_window_unfullscreen(app.window) : gtk_window_fullscreen(app.window);
      }
      break;
    default: break;
  }
}

// A signal handler gets a single data pointer, so this carries both the application and the item.
// Each signal connection owns one, and its destroy notifier deletes it.
struct StandardBinding {
  App* app;
  StandardItem item;
};

}  // namespace

// Needs `app.gtk_app` set and registered, because GTK accepts a menu bar only after registration.
// The handlers keep the address of `app`, so it must outlive the actions.
void build_menu(App& app) {
  GtkApplication* gtk_app = app.gtk_app;
  GSimpleAction* custom = g_simple_action_new(MENU_ACTION, G_VARIANT_TYPE_STRING);
  g_signal_connect(custom, "activate", G_CALLBACK(activate_menu_item), &app);
  g_action_map_add_action(G_ACTION_MAP(gtk_app), G_ACTION(custom));
  // The action map holds its own reference, so the one from creation is dropped here; the same
  // goes for the standard actions and the menu models below.
  g_object_unref(custom);

  for (const auto& s : STANDARD) {
    GSimpleAction* action = g_simple_action_new(s.action, nullptr);
    auto* binding = new StandardBinding{&app, s.item};
    g_signal_connect_data(
        action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
          auto* b = static_cast<StandardBinding*>(data);
          run_standard(*b->app, b->item);
        }),
        binding, [](gpointer data, GClosure*) { delete static_cast<StandardBinding*>(data); }, GConnectFlags(0));
    g_action_map_add_action(G_ACTION_MAP(gtk_app), G_ACTION(action));
    g_object_unref(action);
    if (s.accelerator) {
      const char* accels[] = {s.accelerator, nullptr};
      gtk_application_set_accels_for_action(gtk_app, ("app." + std::string(s.action)).c_str(), accels);
    }
  }

  GMenu* bar = g_menu_new();
  for (const Submenu& submenu : application_menu()) {
    GMenu* menu = g_menu_new();
    GMenu* section = g_menu_new();
    // Separators become section boundaries, and an empty section is dropped, so leading, trailing
    // or doubled separators add nothing. For example, A, Separator, Separator, B gives the two
    // sections [A] and [B]. Each call leaves a fresh, empty section behind.
    auto close_section = [&] {
      if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0)
        g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
      g_object_unref(section);
      section = g_menu_new();
    };
    for (const MenuEntry& entry : submenu.entries) {
      if (entry.kind == MenuEntryKind::Separator) {
        close_section();
      } else if (entry.kind == MenuEntryKind::Custom) {
        std::string label(entry.label);
        std::string id(entry.id);
        GMenuItem* item = g_menu_item_new(label.c_str(), nullptr);
        // The new variant has a floating reference, which the menu item takes over, so it isn't
        // released here.
        g_menu_item_set_action_and_target_value(item, ("app." + std::string(MENU_ACTION)).c_str(),
                                                g_variant_new_string(id.c_str()));
        if (!entry.accelerator.empty()) {
          std::string accel = gtk_accelerator(entry.accelerator);
          const char* accels[] = {accel.c_str(), nullptr};
          // The accelerator is bound to the action together with its target, in GLib's detailed
          // form: the identifier open gives app.menu-item('open'). Without the target, the
          // shortcut couldn't tell one custom item from another.
          std::string detailed = "app." + std::string(MENU_ACTION) + "('" + id + "')";
          gtk_application_set_accels_for_action(gtk_app, detailed.c_str(), accels);
        }
        g_menu_append_item(section, item);
        g_object_unref(item);
      } else if (const StandardAction* s = standard_action(entry.standard)) {
        g_menu_append(section, s->label, ("app." + std::string(s->action)).c_str());
      }
    }
    // Flushes the entries after the last separator; the empty section this leaves is released on
    // the next line.
    close_section();
    g_object_unref(section);
    std::string title(submenu.title);
    g_menu_append_submenu(bar, title.c_str(), G_MENU_MODEL(menu));
    g_object_unref(menu);
  }
  gtk_application_set_menubar(gtk_app, G_MENU_MODEL(bar));
  g_object_unref(bar);
}
