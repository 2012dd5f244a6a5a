// Thumbnails (JPEG files in the thumbnails folder, rendered once) and previews (JPEG bytes made
// on every request), both upright and without EXIF. JPEG, PNG and TIFF files are decoded
// themselves; every other file gives the first image ExifTool extracts from it.
//
// Every function here blocks (decoding, ExifTool runs, file writes): call it on the blocking
// pool. All are thread-safe; at most THUMBNAIL_RENDER_LIMIT thumbnail renders run at once in
// the whole process, the newest waiting request going first.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

inline constexpr uint32_t THUMBNAIL_SIZE = 480;
inline constexpr uint32_t PREVIEW_SIZE = 1800;
inline constexpr unsigned THUMBNAIL_RENDER_LIMIT = 6;

// First words of a thumbnail error that comes from the photo file itself and will recur on
// every request: the interface stops asking for such a thumbnail and retries all others.
inline constexpr std::string_view NO_PREVIEW_PREFIX = "no preview:";

// ExifTool tags tried in this order for files that are not decoded directly.
inline constexpr std::array<std::string_view, 6> PREVIEW_TAGS = {
    "-PreviewImage", "-JpgFromRaw", "-ThumbnailImage", "-ThumbnailTIFF", "-PreviewTIFF", "-PhotoshopThumbnail"};

// The lower-cased text after the last "." of the final component; empty when there is none
// (no dot, a leading dot only, "..", or an extension that is not valid UTF-8).
std::string source_extension(const std::filesystem::path& path);
// jpg, jpeg, png, tif, tiff: files decoded themselves, never through ExifTool.
bool is_direct_kind(std::string_view lowercase_extension);

// Last in, first out admission of at most `limit` holders at a time: when a slot frees, the
// request that arrived last among those waiting goes first.
class ThumbnailGate {
 public:
  explicit ThumbnailGate(unsigned limit = THUMBNAIL_RENDER_LIMIT) : limit_(limit) {}

  void enter();
  void leave();

  // Holds a slot for its lifetime.
  class Permit {
   public:
    explicit Permit(ThumbnailGate& gate) : gate_(&gate) { gate_->enter(); }
    Permit(Permit&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    ~Permit() {
      if (gate_) gate_->leave();
    }

   private:
    ThumbnailGate* gate_;
  };

  // For observing the queue (tests, diagnostics).
  unsigned active() const;
  size_t waiting() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<uint64_t> waiting_;  // guarded by mutex_; the last element is the newest
  unsigned active_ = 0;            // guarded by mutex_
  uint64_t next_ticket_ = 0;       // guarded by mutex_
  const unsigned limit_;
};

// The one gate shared by every thumbnail render of the process.
ThumbnailGate& thumbnail_gate();

// Writes the thumbnail of `source` to `destination` through a temporary file in the same folder
// ("<name>.jpg.tmp-<pid>-<counter>") and one rename, inside the process-wide gate. A file of a
// direct kind that does not decode, and a file with no embedded image, fail with
// NO_PREVIEW_PREFIX; no temporary file is ever left behind.
Status render_thumbnail(const std::filesystem::path& source, const std::filesystem::path& destination,
                        int64_t orientation);

// The thumbnail path of a photo, rendered first (through the gate) only when no file is there.
// What get_thumbnail and the contact sheets both need.
Result<std::filesystem::path> ensure_thumbnail(const std::filesystem::path& thumbnails_dir, int64_t photo_id,
                                               std::string_view stored_path, int64_t orientation);

// The JPEG bytes of a preview fitting PREVIEW_SIZE, decoded afresh on every call (no gate, no
// cache, no temporary file).
Result<std::vector<uint8_t>> extract_preview(const std::filesystem::path& source, int64_t orientation);
