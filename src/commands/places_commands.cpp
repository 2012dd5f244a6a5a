/*
 * Turns the arguments of the geotagging, geocoding and contact sheet commands into typed values,
 * hands them to the functions that do the work and writes the outcome as JSON text. Arguments are
 * decoded before the catalog is locked, and the first TRY that fails ends the command with its
 * error. The GPX commands run their work under the catalog lock, while the other two pass on the
 * database or the whole state.
 */
#include "commands/places_commands.h"

#include "commands/args.h"
#include "commands/replies.h"
#include "contact_sheet/contact_sheet.h"
#include "geocode/geocode.h"
#include "util/json_writer.h"

Reply respond_geotag_matches(const Result<std::vector<GeotagMatch>>& result) {
  if (!result) return fail(result.error());
  JsonWriter w(16 + result->size() * 96);
  w.object_array(*result, [&](const GeotagMatch& m) {
    w.field("photoId", m.photo_id);
    w.field("filename", m.filename);
    // A photo without a position still gets both keys, as nulls, so every object in the array has
    // the same four fields.
    if (m.position) {
      w.field("lat", m.position->lat);
      w.field("lon", m.position->lon);
    } else {
      w.field("lat", nullptr);
      w.field("lon", nullptr);
    }
  });
  return w.take();
}

namespace {

// The arguments that previewing and applying a geotag share.
struct GeotagArgs {
  std::vector<int64_t> photo_ids;
  std::string gpx_path;
  int64_t offset = 0;
  int64_t max_gap = 0;
};

Result<GeotagArgs> decode_geotag_args(const Args& args) {
  GeotagArgs out;
  out.photo_ids = TRY(args.integers("photoIds"));
  out.gpx_path = TRY(args.text("gpxPath"));
  out.offset = TRY(args.integer("timeOffsetSeconds"));
  out.max_gap = TRY(args.integer("maxGapSeconds"));
  return out;
}

}  // namespace

Reply cmd_preview_geotag_from_gpx(CommandContext& c) {
  auto a = TRY(decode_geotag_args(c.args));
  return respond_geotag_matches(c.state.db.with_lock(preview_geotag, a.photo_ids, a.gpx_path, a.offset, a.max_gap));
}

Reply cmd_apply_geotag_from_gpx(CommandContext& c) {
  auto a = TRY(decode_geotag_args(c.args));
  return respond_update_counts(c.state.db.with_lock(apply_geotag, a.photo_ids, a.gpx_path, a.offset, a.max_gap));
}

Reply cmd_suggest_gpx_offset(CommandContext& c) {
  auto photo_ids = TRY(c.args.integers("photoIds"));
  auto gpx_path = TRY(c.args.text("gpxPath"));
  auto suggestion = TRY(c.state.db.with_lock(suggest_gpx_offset, photo_ids, gpx_path));
  // TRY has only ruled out an error here; having no suggestion is a successful outcome, answered
  // with JSON null.
  if (!suggestion) return std::string("null");
  JsonWriter w;
  w.begin_object();
  w.field("offsetSeconds", suggestion->offset_seconds);
  w.key("sampleSize");
  w.unsigned_integer(suggestion->sample_size);
  w.end_object();
  return w.take();
}

Reply cmd_reverse_geocode_photo(CommandContext& c) {
  auto photo_id = TRY(c.args.integer("photoId"));
  // Gets the database itself, not a call under `with_lock`, so no lock is held here around the
  // whole lookup.
  return respond_photo(reverse_geocode_photo(c.state.db, photo_id));
}

namespace {

// An object with `id`, `captionLines`, `columns`, or an array of the three in that order.
Result<ContactSheetPhotoInput> decode_contact_sheet_photo(const JValue& v) {
  using P = ContactSheetPhotoInput;
  // The field order is also the array order: [7, ["a"], ["b"]] gives id 7, caption line "a" and
  // column "b". Reordering the fields would change how arrays are read.
  return decode_record(v, "ContactSheetPhotoInput", RecordField{"id", &P::id, decode_integer},
                       RecordField{"captionLines", &P::caption_lines, decode_texts},
                       RecordField{"columns", &P::columns, decode_texts});
}

}  // namespace

Reply cmd_generate_contact_sheet(CommandContext& c) {
  ContactSheetRequest request;
  request.photos = TRY(c.args.records<ContactSheetPhotoInput>("photos", decode_contact_sheet_photo));
  request.column_headers = TRY(c.args.texts("columnHeaders"));
  auto format = TRY(c.args.text("format"));
  auto orientation = TRY(c.args.text("pageOrientation"));
  auto theme = TRY(c.args.text("theme"));
  request.dest_path = TRY(c.args.text("destPath"));
  // The three names are parsed only after every argument was read, so a missing `destPath` is
  // reported before an unknown format.
  request.format = TRY(parse_contact_sheet_format(format));
  request.orientation = TRY(parse_page_orientation(orientation));
  request.theme = TRY(parse_contact_sheet_theme(theme));
  auto pages = TRY(generate_contact_sheet(c.state, request));
  // The page count alone is the reply: 3 pages give the JSON number 3.
  return std::to_string(pages);
}
