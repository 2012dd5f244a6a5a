// Rules of the application window that need no GTK: which page may send commands, which URLs
// may leave for the user's browser or mail program, and how menu accelerators and file filters
// are written for GTK.
#pragma once

#include <string>
#include <string_view>

inline constexpr std::string_view APP_ORIGIN = "app://localhost";

// The application's own page: "app://localhost" followed by nothing, "/", "?" or "#".
bool is_app_page(std::string_view uri);

// http, https, mailto and tel (scheme compared without case), with anything after the scheme.
bool is_openable_url(std::string_view url);

// "CmdOrCtrl+Shift+O" -> "<Primary><Shift>o", "CmdOrCtrl+," -> "<Primary>comma".
std::string gtk_accelerator(std::string_view accelerator);

// "*.gpx" matching any letter case ("*.[gG][pP][xX]"), as GTK 3 patterns are case-sensitive.
std::string extension_pattern(std::string_view extension);
