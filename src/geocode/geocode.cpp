/*
 * Turns a photo's stored coordinates into place text and writes that text to the photo's row. The
 * coordinates are rounded to a cache cell; a hit reuses the cell's text, and a miss sends one HTTP
 * request, reduces the JSON reply to text and caches it. The catalog lock is taken separately for
 * the coordinate read, the cache lookup, the cache write and the photo update, so it is not held
 * during the network wait. Between calls the code keeps only the start time of the last request
 * and curl's one-time setup.
 */
#include "geocode/geocode.h"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "util/decimal.h"
#include "util/format.h"
#include "util/pools.h"

namespace {

using Clock = std::chrono::steady_clock;

// When the last request of the process started; guarded by its own mutex, never the catalog's.
std::mutex last_request_mutex;
std::optional<Clock::time_point> last_request_at;

// Sleeps with the mutex held, which is what queues concurrent callers: each next one gets the lock
// only after the previous start time is recorded. Three threads arriving together after a long
// pause start at about 0, 1100 and 2200 ms.
void pace_requests() {
  std::lock_guard lock(last_request_mutex);
  if (last_request_at) {
    auto now = Clock::now();
    auto elapsed = now > *last_request_at ? now - *last_request_at : Clock::duration::zero();
    // With 400 ms elapsed this sleeps for the remaining 700 ms.
    if (elapsed < GEOCODE_MIN_INTERVAL) std::this_thread::sleep_for(GEOCODE_MIN_INTERVAL - elapsed);
  }
  // The clock is read again because the sleep moved time on; storing the earlier `now` would let
  // the next request start too soon.
  last_request_at = Clock::now();
}

std::string base_url() {
  const char* configured = std::getenv(GEOCODE_URL_ENV);
  // A variable that is set but empty counts as unset. Trailing slashes are then dropped because
  // the caller appends a path that begins with one.
  std::string url = configured && *configured ? configured : std::string(GEOCODE_DEFAULT_BASE_URL);
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// Gives null for a status outside the table, and the caller then reports the bare number. No 2xx
// entry is needed, as it is asked only about failures.
const char* reason_phrase(long status) {
  switch (status) {
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return nullptr;
  }
}

struct ReplyBody {
  std::string bytes;
  bool too_large = false;
};

// A reply past the cap ends the transfer at once (curl then reports a write error).
size_t collect_body(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<ReplyBody*>(user);
  size_t n = size * count;
  // Compares with the room left, which cannot wrap below zero because every append has passed this
  // check. With 1,048,000 bytes held, a chunk of 576 still fits and one of 577 is refused.
  if (n > GEOCODE_MAX_REPLY_BYTES - body->bytes.size()) {
    body->too_large = true;
    return 0;
  }
  body->bytes.append(data, n);
  return n;
}

// Owns the handle and the header list. curl does not copy the list, so it has to live until the
// transfer is over.
struct CurlHandle {
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  ~CurlHandle() {
    curl_slist_free_all(headers);
    if (curl) curl_easy_cleanup(curl);
  }
};

// The result points into `object` and is valid only while that value lives unchanged. A missing
// key, a null and a number all give null, but an empty string counts as present.
const std::string* string_member(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

}  // namespace

// For example, 48.85837 becomes 48858.37, then 48858, then 48.858. Cache reads and writes must
// both use this function, since the cell is matched by equality of doubles.
double round_coord(double x) { return std::round(x * 1000.0) / 1000.0; }

std::optional<std::string> lookup_geocode_cache(Catalog& catalog, double lat_round, double lon_round) {
  auto stmt = catalog->prepare("SELECT place FROM geocode_cache WHERE lat_round = ?1 AND lon_round = ?2");
  if (!stmt) return std::nullopt;
  stmt->bind(1, lat_round).bind(2, lon_round);
  return first_text_or_none(*stmt);
}

// The result is a view into the caller's bytes. With a limit of 4, "abcé" (5 bytes) would be cut
// inside the two-byte "é", so the end steps back to 3 and "abc" remains.
std::string_view cap_place_text(std::string_view place, size_t max_bytes) {
  if (place.size() <= max_bytes) return place;
  size_t end = max_bytes;
  // Back to the first byte of a character, which then goes too.
  while (end > 0 && (static_cast<unsigned char>(place[end]) & 0xC0) == 0x80) --end;
  return place.substr(0, end);
}

Status set_photo_place(Catalog& catalog, int64_t photo_id, std::string_view place) {
  auto stmt = TRY(catalog->prepare("UPDATE photos SET place = ?1 WHERE id = ?2"));
  stmt.bind(1, cap_place_text(place)).bind(2, photo_id);
  return stmt.run();
}

std::optional<std::string> place_from_reply(const nlohmann::json& reply) {
  if (!reply.is_object()) return std::nullopt;
  // An error reply can arrive with a success status, so it is recognised here by its key and
  // treated as naming no place.
  if (reply.contains("error")) return std::nullopt;
  auto address = reply.find("address");
  if (address != reply.end() && address->is_object()) {
    std::vector<const std::string*> parts;
    // The first key holding a string wins, so an address with both a village and a county
    // contributes only the village.
    for (const char* key : {"city", "town", "village", "hamlet", "suburb", "county"}) {
      if (auto v = string_member(*address, key)) {
        parts.push_back(v);
        break;
      }
    }
    if (auto v = string_member(*address, "state")) {
      parts.push_back(v);
    } else if (auto d = string_member(*address, "state_district")) {
      parts.push_back(d);
    }
    if (auto v = string_member(*address, "country")) parts.push_back(v);
    // An address with none of these parts falls through to `display_name`.
    if (!parts.empty()) {
      std::string place;
      for (size_t i = 0; i < parts.size(); ++i) {
        if (i) place += ", ";
        place += *parts[i];
      }
      return std::string(cap_place_text(place));
    }
  }
  if (auto name = string_member(reply, "display_name")) return std::string(cap_place_text(*name));
  return std::nullopt;
}

// Success without a value means the service answered but named no place; the caller caches that
// outcome, unlike an error.
Result<std::optional<std::string>> reverse_geocode_request(double lat, double lon) {
  static std::once_flag curl_ready;
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  // The instant is taken before sending, so a failed request still counts for the spacing.
  pace_requests();

  std::string url = base_url() + "/reverse?format=jsonv2&lat=" + format_plain_double(lat) +
                    "&lon=" + format_plain_double(lon) + "&zoom=14&addressdetails=1";
  CurlHandle h;
  if (!h.curl) return fail(std::string("reverse geocoding request failed: couldn't create an HTTP client"));
  char error_text[CURL_ERROR_SIZE] = {0};
  ReplyBody body;
  std::string user_agent = "user-agent: " + std::string(GEOCODE_USER_AGENT);
  h.headers = curl_slist_append(nullptr, user_agent.c_str());
  curl_easy_setopt(h.curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h.curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h.curl, CURLOPT_HTTPHEADER, h.headers);
  curl_easy_setopt(h.curl, CURLOPT_TIMEOUT, 30L);
  // Keeps curl from using signals for its timeouts, which is unsuitable in a process with several
  // threads.
  curl_easy_setopt(h.curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h.curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h.curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h.curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h.curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h.curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(h.curl, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(h.curl, CURLOPT_WRITEDATA, &body);
  // A declared length over the cap is refused before the body comes.
  curl_easy_setopt(h.curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(GEOCODE_MAX_REPLY_BYTES));
  CURLcode code = curl_easy_perform(h.curl);
  // Tested before the general check, because stopping in collect_body also yields a curl error and
  // would be reported as a failed write.
  if (body.too_large || code == CURLE_FILESIZE_EXCEEDED)
    return fail(std::string("reverse geocoding failed: reply too large"));
  if (code != CURLE_OK) {
    std::string detail = error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(code));
    return fail(fmt("reverse geocoding request failed: {}", detail));
  }
  long status = 0;
  curl_easy_getinfo(h.curl, CURLINFO_RESPONSE_CODE, &status);
  // curl counts an HTTP error status as a completed transfer, so it has to be checked separately.
  // A 404 reads "HTTP 404 Not Found", an unlisted 599 just "HTTP 599".
  if (status < 200 || status > 299) {
    const char* reason = reason_phrase(status);
    std::string text = std::to_string(status);
    if (reason) text += std::string(" ") + reason;
    return fail(fmt("reverse geocoding failed: HTTP {}", text));
  }
  nlohmann::json reply;
  try {
    reply = nlohmann::json::parse(body.bytes);
  } catch (const nlohmann::json::exception& e) {
    return fail(fmt("failed to parse geocoding response: {}", e.what()));
  }
  return place_from_reply(reply);
}

namespace {

using Coordinates = std::pair<std::optional<double>, std::optional<double>>;

Result<Coordinates> photo_coordinates(Catalog& catalog, int64_t photo_id) {
  auto stmt = TRY(catalog->prepare("SELECT gps_lat, gps_lon FROM photos WHERE id = ?1"));
  stmt.bind(1, photo_id);
  return query_row(stmt, [](Stmt& s) -> Result<Coordinates> {
    return std::pair{TRY(s.optional_real(0)), TRY(s.optional_real(1))};
  });
}

Status store_cached_place(Catalog& catalog, double lat_round, double lon_round, std::string_view place) {
  // The lock is free during a request, so two callers can miss the same cell; the later insert
  // then replaces the text instead of failing on the existing key.
  auto stmt =
      TRY(catalog->prepare("INSERT INTO geocode_cache (lat_round, lon_round, place) VALUES (?1, ?2, ?3)\n"
                           "                 ON CONFLICT(lat_round, lon_round) DO UPDATE SET place = excluded.place"));
  stmt.bind(1, lat_round).bind(2, lon_round).bind(3, cap_place_text(place));
  return stmt.run();
}

Result<Photo> store_photo_place(Catalog& catalog, int64_t photo_id, std::string_view place) {
  TRY_VOID(set_photo_place(catalog, photo_id, place));
  return load_photo(catalog.db(), photo_id);
}

}  // namespace

Result<Photo> reverse_geocode_photo(CatalogMutex& catalog_mutex, int64_t photo_id) {
  const auto [lat, lon] = TRY(catalog_mutex.with_lock(photo_coordinates, photo_id));
  // Either coordinate missing is enough to stop, while 0.0 is a real value and passes.
  if (!lat || !lon) return fail(std::string("Photo has no GPS coordinates to geocode"));
  double lat_round = round_coord(*lat);
  double lon_round = round_coord(*lon);

  std::optional<std::string> cached;
  {
    auto guard = TRY(catalog_mutex.lock());
    cached = lookup_geocode_cache(guard.catalog(), lat_round, lon_round);
  }

  std::string place;
  // Tests for a cache entry, not for text: an empty entry means the cell is known to have no place
  // and needs no new request.
  if (cached) {
    place = std::move(*cached);
  } else {
    Result<std::optional<std::string>> found;
    try {
      found = run_blocking([&] { return reverse_geocode_request(*lat, *lon); });
    } catch (const std::exception& e) {
      return fail(fmt("reverse geocoding task failed: {}", e.what()));
    } catch (...) {
      return fail(std::string("reverse geocoding task failed"));
    }
    // Returning before the cache write leaves the cell unfilled after a failure, so a later call
    // asks again.
    if (!found) return fail(found.error());
    place = found->value_or("");
    TRY_VOID(catalog_mutex.with_lock(store_cached_place, lat_round, lon_round, place));
  }

  return catalog_mutex.with_lock(store_photo_place, photo_id, place);
}
