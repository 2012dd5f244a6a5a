/*
 * Defines the application menu as constant tables and turns a chosen item into an event for the
 * shell. application_menu hands out the tables; handle_menu_event takes an item's id, looks up its
 * event through menu_event_for and emits it. The id strings tie the two halves together: a custom
 * entry needs the same id in MENU_EVENTS, or choosing it does nothing.
 */
#include "lib/menu.h"

namespace {

using K = MenuEntryKind;
using Std = StandardItem;

constexpr MenuEntry SEP{K::Separator};

// Entries are filled by position: the empty braces of a standard entry skip the text, id and
// shortcut so that the item lands in the last field.
constexpr MenuEntry APP_MENU[] = {
    {K::Standard, {}, {}, {}, Std::About},
    SEP,
    {K::Custom, "Settings\u2026", "settings", "CmdOrCtrl+,"},
    SEP,
    {K::Custom, "Check for Updates\u2026", "check_updates"},
    SEP,
    {K::Standard, {}, {}, {}, Std::Services},
    SEP,
    {K::Standard, {}, {}, {}, Std::Hide},
    {K::Standard, {}, {}, {}, Std::HideOthers},
    {K::Standard, {}, {}, {}, Std::ShowAll},
    SEP,
    {K::Standard, {}, {}, {}, Std::Quit},
};

constexpr MenuEntry FILE_MENU[] = {
    {K::Custom, "Import Folder\u2026", "import_folder", "CmdOrCtrl+O"},
    {K::Custom, "Rescan Library", "rescan_library", "CmdOrCtrl+R"},
    SEP,
    {K::Custom, "Export CSV\u2026", "export_csv"},
    {K::Custom, "Contact Sheet (Grid)\u2026", "contact_sheet_classic"},
    {K::Custom, "Contact Sheet (Table)\u2026", "contact_sheet_table"},
    SEP,
    {K::Custom, "Clear Library\u2026", "clear_library"},
    SEP,
    {K::Standard, {}, {}, {}, Std::CloseWindow},
};

constexpr MenuEntry EDIT_MENU[] = {
    {K::Standard, {}, {}, {}, Std::Undo},
    {K::Standard, {}, {}, {}, Std::Redo},
    SEP,
    {K::Standard, {}, {}, {}, Std::Cut},
    {K::Standard, {}, {}, {}, Std::Copy},
    {K::Standard, {}, {}, {}, Std::Paste},
    {K::Standard, {}, {}, {}, Std::SelectAll},
};

constexpr MenuEntry WINDOW_MENU[] = {
    {K::Standard, {}, {}, {}, Std::Minimize},
    {K::Standard, {}, {}, {}, Std::ToggleFullScreen},
    SEP,
    {K::Standard, {}, {}, {}, Std::BringAllToFront},
};

constexpr Submenu MENU[] = {
    {"Brackenfold", APP_MENU},
    {"File", FILE_MENU},
    {"Edit", EDIT_MENU},
    {"Window", WINDOW_MENU},
};

struct MenuEvent {
  std::string_view id;
  std::string_view event;
};

// Event names can't be derived from the ids by swapping underscores for hyphens: "settings"
// becomes "open-settings".
constexpr MenuEvent MENU_EVENTS[] = {
    {"settings", "menu://open-settings"},
    {"check_updates", "menu://check-updates"},
    {"import_folder", "menu://import-folder"},
    {"rescan_library", "menu://rescan-library"},
    {"export_csv", "menu://export-csv"},
    {"contact_sheet_classic", "menu://contact-sheet-classic"},
    {"contact_sheet_table", "menu://contact-sheet-table"},
    {"clear_library", "menu://clear-library"},
};

}  // namespace

// The span refers to a constant with static storage, so it stays valid for the whole run.
std::span<const Submenu> application_menu() { return MENU; }

std::string_view menu_event_for(std::string_view item_id) {
  for (const auto& e : MENU_EVENTS) {
    if (e.id == item_id) return e.event;
  }
  // An empty result means that no event belongs to this id.
  return {};
}

void handle_menu_event(Shell& shell, std::string_view item_id) {
  auto event = menu_event_for(item_id);
  // The event name alone tells what was chosen; the second argument is the same for every item.
  if (!event.empty()) shell.emit(event, "null");
}
