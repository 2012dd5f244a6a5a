/*
 * Turns catalog photo ids into a native file drag and waits for its outcome. The ids become paths,
 * the paths are reduced to files that exist, and an icon is made from the first photo's thumbnail.
 * The drag then starts through the shell, and its status comes back over a channel where one mutex
 * guards both the done flag and the outcome.
 */
#include "media/drag.h"

#include <sys/stat.h>

#include "exiftool/photo_writes.h"
#include "media/image.h"
#include "media/thumbnail_cache.h"
#include "util/pools.h"

namespace fs = std::filesystem;

namespace {

// The file system can report on it (following links): the file is there to drag.
bool has_metadata(const fs::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

// With a.jpg and b.jpg on disk and a sidecar for a.jpg alone, the result is a.jpg, b.jpg, then
// that sidecar. Missing paths are skipped and duplicates kept.
std::vector<fs::path> collect_drag_files(const std::vector<fs::path>& photo_paths, bool include_sidecars) {
  std::vector<fs::path> files;
  for (const auto& path : photo_paths) {
    if (has_metadata(path)) files.push_back(path);
  }
  if (include_sidecars) {
    // Counted before sidecars are appended, so the loop never looks for the sidecar of a sidecar.
    size_t photos = files.size();
    for (size_t i = 0; i < photos; ++i) {
      fs::path sidecar = sidecar_path(files[i]);
      if (has_metadata(sidecar)) files.push_back(std::move(sidecar));
    }
  }
  return files;
}

std::vector<uint8_t> make_drag_icon(const fs::path& thumbnail) {
  Image icon;
  auto bytes = read_file_bytes(thumbnail);
  // An unreadable file and undecodable bytes both become an error here, so both get the tile
  // below.
  auto decoded = bytes ? decode_image_within(*bytes, DRAG_ICON_SIZE) : Result<Image>(fail(bytes.error()));
  if (decoded) {
    icon = std::move(*decoded);
  } else {
    // A photo without a thumbnail yet is dragged with a plain dark tile.
    icon.width = DRAG_ICON_SIZE;
    icon.height = 72;
    icon.rgb.resize(size_t(icon.width) * icon.height * 3);
    for (size_t i = 0; i < icon.rgb.size(); i += 3) {
      icon.rgb[i] = 42;
      icon.rgb[i + 1] = 38;
      icon.rgb[i + 2] = 33;
    }
  }
  auto png = encode_png(icon);
  return png ? std::move(*png) : std::vector<uint8_t>();
}

// Dropping the sender unsent delivers an empty outcome, which wakes the receiver instead of
// leaving it blocked.
DragChannel::Sender::~Sender() {
  if (!sent_) channel_->deliver(std::nullopt);
}

void DragChannel::Sender::send(Status outcome) {
  if (sent_) return;
  sent_ = true;
  channel_->deliver(std::move(outcome));
}

void DragChannel::deliver(std::optional<Status> outcome) {
  {
    std::lock_guard lock(mutex_);
    // The first delivery wins; a later one leaves outcome_ untouched.
    if (done_) return;
    done_ = true;
    outcome_ = std::move(outcome);
  }
  ready_.notify_all();
}

Status DragChannel::receive() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return done_; });
  if (!outcome_) return fail(std::string("receiving on a closed channel"));
  return *outcome_;
}

Status wait_drag_result(const std::shared_ptr<DragChannel>& receiver) { return receiver->receive(); }

namespace {

// (id, path) of the photos the catalog holds, in the order asked.
using PhotoPaths = std::vector<std::pair<int64_t, std::string>>;

Result<PhotoPaths> photo_paths(Catalog& catalog, const std::vector<int64_t>& photo_ids) {
  PhotoPaths rows;
  for (int64_t id : photo_ids) {
    auto stmt = TRY(catalog->prepare("SELECT id, path FROM photos WHERE id = ?1"));
    stmt.bind(1, id);
    // An id without a row is skipped, while a database error ends the whole call.
    if (!TRY(stmt.step())) continue;
    rows.emplace_back(TRY(stmt.integer(0)), TRY(stmt.text(1)));
  }
  return rows;
}

}  // namespace

Status start_photo_drag(AppState& state, Shell& shell, const WindowId& window, const std::vector<int64_t>& photo_ids,
                        bool include_sidecars) {
  const auto rows = TRY(state.db.with_lock(photo_paths, photo_ids));
  std::vector<fs::path> paths;
  paths.reserve(rows.size());
  for (const auto& row : rows) paths.emplace_back(row.second);
  auto files = collect_drag_files(paths, include_sidecars);
  // Past this check rows cannot be empty either, which rows.front() below relies on.
  if (files.empty()) return fail(std::string("None of these photos' files could be found on disk"));

  // The first photo found gives the image, even when only the others' files are there.
  fs::path thumbnail = thumbnail_path(state.thumbnails_dir, rows.front().first, rows.front().second);
  auto icon = run_blocking([thumbnail] { return make_drag_icon(thumbnail); });

  auto channel = std::make_shared<DragChannel>();
  auto sender = std::make_shared<DragChannel::Sender>(channel);
  TRY_VOID(shell.run_on_main([&shell, window, files = std::move(files), icon = std::move(icon), sender]() mutable {
    shell.begin_native_drag(window, files, icon, [sender](Status outcome) { sender->send(std::move(outcome)); });
  }));
  // Leaves the lambdas with the only references: if the callback is dropped uncalled, the sender's
  // destructor closes the channel. With this reference kept, the wait below would never end in
  // that case.
  sender.reset();
  return run_blocking([channel] { return wait_drag_result(channel); });
}
