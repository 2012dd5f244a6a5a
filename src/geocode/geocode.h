// Reverse geocoding: a place name for a photo's coordinates from a service that speaks the
// Nominatim reverse API, cached in the catalog per 0.001-degree cell so that every photo of one
// spot shares one lookup. Requests of the whole process start at least GEOCODE_MIN_INTERVAL apart.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "catalog/lock.h"
#include "catalog/rows.h"
#include "util/result.h"

inline constexpr std::chrono::milliseconds GEOCODE_MIN_INTERVAL{1100};
inline constexpr std::string_view GEOCODE_USER_AGENT = "Brackenfold/0.1 (desktop photo metadata app)";
inline constexpr std::string_view GEOCODE_DEFAULT_BASE_URL = "https://nominatim.openstreetmap.org";
// A reverse-geocoding answer is a few kB; a reply past this is refused while it arrives.
inline constexpr size_t GEOCODE_MAX_REPLY_BYTES = 1 << 20;
// A place is a locality, a region and a country; what is stored and sent is cut to this.
inline constexpr size_t PLACE_MAX_BYTES = 1024;
// Overrides the service's scheme and host (a local stand-in, a private Nominatim instance).
inline constexpr const char* GEOCODE_URL_ENV = "BRACKENFOLD_GEOCODE_URL";

// round(x * 1000) / 1000 with halves away from zero: the cache cell of a coordinate.
double round_coord(double x);

// The cached place of a cell (an empty text included); none on a miss or any database error.
std::optional<std::string> lookup_geocode_cache(Catalog& catalog, double lat_round, double lon_round);

// Stores the place, cut to PLACE_MAX_BYTES.
Status set_photo_place(Catalog& catalog, int64_t photo_id, std::string_view place);

// The text cut to at most `max_bytes` at a character boundary.
std::string_view cap_place_text(std::string_view place, size_t max_bytes = PLACE_MAX_BYTES);

// The place text of a reverse-geocoding reply: locality, region and country joined with ", ",
// else `display_name`; none when the reply names no place. Cut to PLACE_MAX_BYTES.
std::optional<std::string> place_from_reply(const nlohmann::json& reply);

// One request to the service for the raw coordinates, paced against every other request of the
// process. Blocks; run it on the blocking pool.
Result<std::optional<std::string>> reverse_geocode_request(double lat, double lon);

// Looks up (or reuses) the place of the photo's coordinates and stores it in its `place`
// column without marking the photo changed. Takes the catalog lock only around each step.
Result<Photo> reverse_geocode_photo(CatalogMutex& catalog_mutex, int64_t photo_id);
