// Command bodies of geotagging from GPX, reverse geocoding and contact sheets.
#pragma once

#include <vector>

#include "commands/command.h"
#include "gpx_track/gpx_track.h"

Reply respond_geotag_matches(const Result<std::vector<GeotagMatch>>& result);

// geotagging
Reply cmd_preview_geotag_from_gpx(CommandContext& c);
Reply cmd_apply_geotag_from_gpx(CommandContext& c);
Reply cmd_suggest_gpx_offset(CommandContext& c);

// reverse geocoding
Reply cmd_reverse_geocode_photo(CommandContext& c);

// contact sheets
Reply cmd_generate_contact_sheet(CommandContext& c);
