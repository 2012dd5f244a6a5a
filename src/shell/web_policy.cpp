/*
 * Decides from text alone whether a URI is the application's page and whether a URL may be opened,
 * and spells accelerators and file extensions for GTK. gtk_accelerator takes modifiers off the
 * front and hands the rest to key_name; the other public functions stand alone. No state is
 * shared.
 */
#include "shell/web_policy.h"

#include "util/ascii.h"

namespace {

std::string key_name(std::string_view key) {
  struct Named {
    std::string_view key, name;
  };
  static constexpr Named NAMED[] = {
      {",", "comma"},        {".", "period"},     {"/", "slash"},    {";", "semicolon"},
      {"=", "equal"},        {"-", "minus"},      {"+", "plus"},     {"[", "bracketleft"},
      {"]", "bracketright"}, {"Enter", "Return"}, {"Esc", "Escape"}, {"Backspace", "BackSpace"},
      {"Space", "space"},
  };
  for (const auto& n : NAMED) {
    if (n.key == key) return std::string(n.name);
  }
  // Lowers a one-byte key, "O" to "o"; longer names such as "F5" pass unchanged.
  if (key.size() == 1) return std::string(1, ascii_lower(key[0]));
  return std::string(key);
}

}  // namespace

bool is_app_page(std::string_view uri) {
  if (!uri.starts_with(APP_ORIGIN)) return false;
  uri.remove_prefix(APP_ORIGIN.size());
  return uri.empty() || uri[0] == '/' || uri[0] == '?' || uri[0] == '#';
}

bool is_openable_url(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  auto scheme = url.substr(0, colon);
  return ascii_iequals(scheme, "http") || ascii_iequals(scheme, "https") || ascii_iequals(scheme, "mailto") ||
         ascii_iequals(scheme, "tel");
}

std::string gtk_accelerator(std::string_view accelerator) {
  std::string out;
  while (!accelerator.empty()) {
    // The last part is the key, which may itself be "+" ("CmdOrCtrl++").
    auto plus = accelerator.find('+', 1);
    // Searching from index 1 lets a leading "+" be the key: "CmdOrCtrl++" splits at index 9, and
    // the "+" left over becomes "plus".
    if (plus == std::string_view::npos) {
      out += key_name(accelerator);
      break;
    }
    auto modifier = accelerator.substr(0, plus);
    accelerator.remove_prefix(plus + 1);
    if (ascii_iequals(modifier, "CmdOrCtrl") || ascii_iequals(modifier, "CommandOrControl") ||
        ascii_iequals(modifier, "Cmd") || ascii_iequals(modifier, "Command") || ascii_iequals(modifier, "Ctrl") ||
        ascii_iequals(modifier, "Control")) {
      out += "<Primary>";
    } else if (ascii_iequals(modifier, "Shift")) {
      out += "<Shift>";
    } else if (ascii_iequals(modifier, "Alt") || ascii_iequals(modifier, "Option")) {
      out += "<Alt>";
    } else {
      // Other modifiers keep their spelling: "Super+K" gives "<Super>k".
      out += "<" + std::string(modifier) + ">";
    }
  }
  return out;
}

std::string extension_pattern(std::string_view extension) {
  std::string out = "*.";
  for (char c : extension) {
    // Only ASCII letters have two cases here, so "mp3" becomes "*.[mM][pP]3".
    if (ascii_lower(c) != ascii_upper(c)) {
      out += '[';
      out += ascii_lower(c);
      out += ascii_upper(c);
      out += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // In brackets a pattern character stands for itself.
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}
