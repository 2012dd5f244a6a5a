/*
 * Turns command results into the JSON text of a reply: a failed result goes back through fail with
 * its own error, a good one becomes a JSON value.
 */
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
  w.object_array(result->failures, [&](const SaveFailure& f) {
    w.field("photoId", f.photo_id);
    w.field("filename", f.filename);
    w.field("error", f.error);
  });
  w.end_object();
  return w.take();
}

Reply respond_photo(const Result<Photo>& result) {
  if (!result) return fail(result.error());
  return photo_to_json_value(*result);
}

std::function<void(size_t, size_t)> batch_progress_events(Shell& shell, std::string_view task) {
  // A handful of photos ends before a progress display could be read.
  constexpr size_t FEW = 4;
  // The task name is copied because the callback is used after this call has returned; the shell
  // is held by reference and must outlive the callback.
  return [&shell, task = std::string(task)](size_t done, size_t total) {
    // Judged by the total: a batch of 4 emits nothing, one of 5 emits from its first call.
    if (total <= FEW) return;
    JsonWriter w;
    w.begin_object();
    w.field("task", task);
    w.field("done", static_cast<int64_t>(done));
    w.field("total", static_cast<int64_t>(total));
    w.end_object();
    shell.emit("batch://progress", w.text());
  };
}
