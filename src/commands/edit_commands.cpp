/*
 * Changes catalog fields for one photo or many and reports the outcome as JSON. The batch edits
 * check what they can before opening a transaction, then write photo by photo, counting a refused
 * photo as failed and going on. An error from the transaction itself ends the batch before its
 * commit. The command bodies at the end decode arguments, run the matching function under the
 * catalog lock and build the reply.
 */
#include "commands/edit_commands.h"

#include <optional>
#include <unordered_set>
#include <variant>

#include "catalog/field_edit.h"
#include "catalog/rows.h"
#include "util/exif_datetime.h"
#include "util/format.h"

namespace {

// The largest whole number of seconds whose milliseconds still fit a signed 64-bit integer.
constexpr int64_t MAX_SHIFT_SECONDS = 9'223'372'036'854'775;

// A shift worked out in the first pass of shift_timestamps and written in the second.
struct PlannedShift {
  int64_t photo_id;
  ExifDateTime shifted;
};

// The capture time of a photo, or nothing when it has none that parses.
std::optional<ExifDateTime> stored_capture_time(Db& db, int64_t photo_id) {
  auto select = db.prepare("SELECT date_taken FROM photos WHERE id = ?1");
  // A failed query also reads as no capture time, so shift_timestamps counts the photo as failed
  // and carries on.
  if (!select) return std::nullopt;
  select->bind(1, photo_id);
  auto stored = first_text_or_none(*select);
  if (!stored) return std::nullopt;
  return parse_exif_datetime(*stored);
}

// Used for messages only, so a name that can't be read falls back to the id, as in "photo #42".
std::string photo_name(Db& db, int64_t photo_id) {
  auto stmt = db.prepare("SELECT filename FROM photos WHERE id = ?1");
  if (stmt) {
    stmt->bind(1, photo_id);
    if (auto name = first_text_or_none(*stmt)) return *name;
  }
  return fmt("photo #{}", std::to_string(photo_id));
}

// A time beyond the four-digit years would be written as text that no longer reads back as a
// date, so such a shift is refused as a whole before anything is written.
std::string shift_out_of_range(Db& db, int64_t photo_id, int64_t delta_seconds) {
  return fmt(delta_seconds > 0 ? "Shifting {} would take its capture time beyond year 9999"
                               : "Shifting {} would take its capture time before year 0000",
             photo_name(db, photo_id));
}

}  // namespace

// The order given here is also the order of the values when a record comes as an array: ["a", "b"]
// gives field "a" and value "b".
Result<FieldValue> FieldValue::decode(const JValue& v) {
  return decode_record(v, "FieldValue", RecordField{"field", &FieldValue::field, decode_text},
                       RecordField{"value", &FieldValue::value, decode_text});
}

Result<Photo> edit_photo_field(Catalog& catalog, int64_t photo_id, std::string_view field, std::string_view value) {
  TRY_VOID(apply_field_edit(catalog.db(), photo_id, field, value));
  // The row is read again after the edit, so the caller gets what the catalog now holds, not the
  // text it sent.
  return load_photo(catalog.db(), photo_id);
}

Result<BatchEdit> batch_edit_field(Catalog& catalog, const std::vector<int64_t>& photo_ids, std::string_view field,
                                   std::string_view value, const std::vector<int64_t>& clean_ids,
                                   const std::function<void(size_t done, size_t total)>& progress) {
  // A progress event per photo would cost more than the edit itself.
  constexpr size_t PROGRESS_STRIDE = 5000;
  Db& db = catalog.db();
  // An unknown field or a value that doesn't parse fails the whole call here, instead of being
  // counted once per photo.
  TRY(lookup_editable_field(field));
  BatchEdit result{.stored = TRY(parse_field_value(field, value))};
  std::unordered_set<int64_t> clean(clean_ids.begin(), clean_ids.end());
  // One transaction: a commit per photo would cost a disk sync each, minutes at 100,000 photos.
  auto transaction = TRY(Transaction::begin(db));
  auto mark_clean = TRY(db.prepare("UPDATE photos SET dirty = 0 WHERE id = ?1"));
  for (size_t i = 0; i < photo_ids.size(); ++i) {
    int64_t id = photo_ids[i];
    Status edited = apply_field_edit(db, id, field, value);
    // An error from keep_going ends the batch; otherwise a failed edit only adds to the failed
    // count.
    TRY_VOID(transaction.keep_going(edited));
    // Only a successful edit clears the mark. Both writes belong to one transaction, so value and
    // mark are committed together.
    if (edited && clean.contains(id)) {
      // The statement is prepared once and reused, so it must be reset before the next id is
      // bound.
      mark_clean.reset();
      mark_clean.bind(1, id);
      TRY_VOID(transaction.keep_going(mark_clean.run()));
    }
    edited ? ++result.counts.updated : ++result.counts.failed;
    // The second test reports the end when the total is no multiple of the stride: 12,000 photos
    // report at 5,000, 10,000 and 12,000, while 10,000 report just twice. An empty list reports
    // nothing.
    if (progress && ((i + 1) % PROGRESS_STRIDE == 0 || i + 1 == photo_ids.size())) progress(i + 1, photo_ids.size());
  }
  TRY_VOID(transaction.commit());
  return result;
}

Result<UpdateCounts> apply_fields(Catalog& catalog, const std::vector<int64_t>& photo_ids,
                                  const std::vector<FieldValue>& fields) {
  // Every pair is checked before the first write, so a bad last field can't stop the batch
  // halfway.
  for (const auto& pair : fields) {
    TRY(lookup_editable_field(pair.field));
    TRY(parse_field_value(pair.field, pair.value));
  }
  auto transaction = TRY(Transaction::begin(catalog.db()));
  UpdateCounts counts;
  for (int64_t id : photo_ids) {
    // A photo counts once, however many fields it gets. A refused field doesn't hold back the ones
    // after it, so a photo counted as failed may still have some of its fields changed.
    bool all_ok = true;
    for (const auto& pair : fields) {
      Status edited = apply_field_edit(catalog.db(), id, pair.field, pair.value);
      TRY_VOID(transaction.keep_going(edited));
      if (!edited) all_ok = false;
    }
    all_ok ? ++counts.updated : ++counts.failed;
  }
  TRY_VOID(transaction.commit());
  return counts;
}

// Works in two passes: the first reads and shifts every time, the second writes. An out-of-range
// result therefore returns before anything is stored. It also means an id listed twice moves by
// one shift, not two: with 3600, both entries read 10:00 and both write 11:00.
Result<UpdateCounts> shift_timestamps(Catalog& catalog, const std::vector<int64_t>& photo_ids, int64_t delta_seconds) {
  Db& db = catalog.db();
  UpdateCounts counts;
  std::vector<PlannedShift> planned;
  for (int64_t id : photo_ids) {
    auto taken = stored_capture_time(db, id);
    if (!taken) {
      ++counts.failed;
      continue;
    }
    std::optional<ExifDateTime> shifted;
    // Both bounds are tested before add_seconds is called. A shift of 9,223,372,036,854,776 skips
    // the call and leaves shifted empty, so it gets the same error as a date out of range.
    if (delta_seconds <= MAX_SHIFT_SECONDS && delta_seconds >= -MAX_SHIFT_SECONDS) {
      shifted = add_seconds(*taken, delta_seconds);
    }
    if (!shifted) return fail(shift_out_of_range(db, id, delta_seconds));
    planned.push_back({id, *shifted});
  }
  // One transaction, as for the other batch edits.
  auto transaction = TRY(Transaction::begin(db));
  for (const auto& shift : planned) {
    Status edited = apply_field_edit(db, shift.photo_id, "dateTaken", format_exif_datetime(shift.shifted));
    TRY_VOID(transaction.keep_going(edited));
    edited ? ++counts.updated : ++counts.failed;
  }
  TRY_VOID(transaction.commit());
  return counts;
}

Reply cmd_edit_photo_field(CommandContext& c) {
  auto id = TRY(c.args.integer("photoId"));
  auto field = TRY(c.args.text("field"));
  auto value = TRY(c.args.text("value"));
  return respond_photo(c.state.db.with_lock(edit_photo_field, id, field, value));
}

Reply cmd_batch_edit_field(CommandContext& c) {
  auto ids = TRY(c.args.integers("photoIds"));
  auto field = TRY(c.args.text("field"));
  auto value = TRY(c.args.text("value"));
  auto clean_ids = TRY(c.args.optional_integers("cleanIds"));
  auto edited =
      TRY(c.state.db.with_lock(batch_edit_field, ids, field, value, clean_ids, batch_progress_events(c.shell, "edit")));
  JsonWriter w;
  w.begin_object();
  w.field("updated", edited.counts.updated);
  w.field("failed", edited.counts.failed);
  w.key("value");
  // The stored value keeps its JSON type: null for no value, a number for the two numeric types.
  // The last branch takes whatever type remains, so a type added to the variant would land there
  // and must suit w.string.
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::monostate>) {
          w.null();
        } else if constexpr (std::is_same_v<V, int64_t>) {
          w.integer(v);
        } else if constexpr (std::is_same_v<V, double>) {
          w.number(v);
        } else {
          w.string(v);
        }
      },
      edited.stored);
  w.end_object();
  return w.take();
}

Reply cmd_apply_fields(CommandContext& c) {
  auto ids = TRY(c.args.integers("photoIds"));
  auto fields = TRY(c.args.records<FieldValue>("fields"));
  return respond_update_counts(c.state.db.with_lock(apply_fields, ids, fields));
}

Reply cmd_shift_timestamps(CommandContext& c) {
  auto ids = TRY(c.args.integers("photoIds"));
  // Text such as "3600" is refused here, before the lock is taken.
  auto delta = TRY(c.args.integer("deltaSeconds"));
  return respond_update_counts(c.state.db.with_lock(shift_timestamps, ids, delta));
}
