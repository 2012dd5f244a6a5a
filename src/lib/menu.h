// The application menu: its layout (built by the shell) and the handler that turns the custom
// items into events for the page.
#pragma once

#include <span>
#include <string_view>

#include "shell/shell.h"

enum class MenuEntryKind { Custom, Separator, Standard };

// Standard items are the platform's own; the shell maps them to what it has.
enum class StandardItem {
  None,
  About,
  Services,
  Hide,
  HideOthers,
  ShowAll,
  Quit,
  CloseWindow,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Minimize,
  ToggleFullScreen,
  BringAllToFront,
};

struct MenuEntry {
  MenuEntryKind kind;
  std::string_view label = {};
  std::string_view id = {};
  std::string_view accelerator = {};  // "CmdOrCtrl+O"; empty for none
  StandardItem standard = StandardItem::None;
};

struct Submenu {
  std::string_view title;
  std::span<const MenuEntry> entries;
};

std::span<const Submenu> application_menu();

// The event for a custom item's identifier, or empty for any other identifier.
std::string_view menu_event_for(std::string_view item_id);

// Emits the matching event with no payload; other identifiers are ignored.
void handle_menu_event(Shell& shell, std::string_view item_id);
