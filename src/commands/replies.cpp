#include "commands/replies.h"

Reply respond_update_counts(const Result<UpdateCounts>& result) {
  if (!result) return fail(result.error());
  JsonWriter w;
  w.begin_object();
  w.field("updated", result->updated);
  w.field("failed", result->failed);
  w.end_object();
  return w.take();
}

Reply respond_save_result(const Result<SaveResult>& result) {
  if (!result) return fail(result.error());
  JsonWriter w;
  w.begin_object();
  w.field("updated", result->updated);
  w.key("failures");
  w.begin_array();
  for (const auto& f : result->failures) {
    w.begin_object();
    w.field("photoId", f.photo_id);
    w.field("filename", f.filename);
    w.field("error", f.error);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

Reply respond_photo(const Result<Photo>& result) {
  if (!result) return fail(result.error());
  return photo_to_json_value(*result);
}
