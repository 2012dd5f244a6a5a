#include "media/thumbnails.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>

#include "exiftool/runner.h"
#include "media/decode_budget.h"
#include "media/heif_image.h"
#include "media/image.h"
#include "media/thumbnail_cache.h"
#include "util/files.h"
#include "util/format.h"
#include "util/process.h"
#include "util/unicode.h"

namespace fs = std::filesystem;

namespace {

std::atomic<uint64_t> THUMBNAIL_TEMP_COUNTER{0};

// On disk before the rename makes it the thumbnail: after a system crash the name must not
// point at an empty file.
Status write_file(const fs::path& path, std::span<const uint8_t> bytes) {
  const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return write_whole_file(path, content, 0644, Sync::BeforeClose);
}

// Whether the source can be opened for reading, as ExifTool would need; its error text when not.
// ExifTool itself would only say that it found no image in a missing file.
Status check_readable(const fs::path& source) {
  const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(std::system_category().message(errno));
  struct stat st {};
  const int err = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  ::close(fd);
  if (err) return fail(std::system_category().message(err));
  return {};
}

Result<std::vector<uint8_t>> encode_upright(Image scaled, int64_t orientation) {
  return encode_jpeg(apply_orientation(std::move(scaled), orientation), JPEG_QUALITY);
}

// A file's bytes, read under a reservation of the decode budget for their size.
struct HeldFile {
  std::vector<uint8_t> bytes;
  DecodeBudget::Reservation reservation;
};

Result<HeldFile> read_held(const fs::path& source) {
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) return fail(std::system_category().message(errno));
  HeldFile file{{}, TRY(decode_budget().reserve(size_t(std::max<off_t>(st.st_size, 0))))};
  file.bytes = TRY(read_file_bytes(source));
  return file;
}

// Decoded by content into `box`, once the budget holds what the decode will take.
Result<Image> decode_held(std::span<const uint8_t> bytes, uint32_t box, DecodeBudget::Reservation& held) {
  TRY_VOID(held.grow(decode_peak_bytes(bytes, box)));
  return decode_image_within(bytes, box);
}

// A HEIF picture decoded into `box` by libheif, which turns it upright by the file's own
// rotation and mirroring: the EXIF orientation of such a file is not applied on top.
Result<Image> decode_heif_held(std::span<const uint8_t> bytes, uint32_t box, DecodeBudget::Reservation& held) {
  const ImageSize size = TRY(heif_image_size(bytes));
  TRY_VOID(check_decoded_size(size.width, size.height));
  const ImageSize target = fit_within(size.width, size.height, box);
  // The decoder's planes and its RGB picture, then the sampled, encoded results.
  const uint64_t sampled = uint64_t(target.width) * target.height * 3;
  TRY_VOID(held.grow(size_t(uint64_t(size.width) * size.height * 6 + sampled * 3)));
  return decode_heif_within(bytes, box);
}

// Whether the file begins as a HEIF file does; only its first bytes are read.
bool file_is_heif(const fs::path& source) {
  const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  uint8_t head[64];
  const ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  return n > 0 && is_heif(std::span<const uint8_t>(head, size_t(n)));
}

// The steps of one render after the gate let it in; the caller removes the temporary file
// when this fails.
Status render_into(const fs::path& source, const fs::path& temp, const fs::path& destination, int64_t orientation) {
  if (is_direct_kind(source_extension(source))) {
    HeldFile file = TRY(read_held(source));
    auto image = decode_held(file.bytes, THUMBNAIL_SIZE, file.reservation);
    if (!image) return fail(fmt("{} {}", NO_PREVIEW_PREFIX, image.error()));
    TRY_VOID(write_file(temp, TRY(encode_upright(std::move(*image), orientation))));
  } else {
    TRY_VOID(check_readable(source));
    bool found = false;
    for (std::string_view tag : PREVIEW_TAGS) {
      auto output = TRY(launch_exiftool({"-b", std::string(tag), exiftool_path_arg(source)}));
      if (!output.success() || output.standard_output.empty()) continue;
      // A camera's placeholder ("<Dummy thumbnail image data>") is no picture: try the next tag.
      const auto bytes = as_bytes(output.standard_output);
      if (!is_image_format(bytes)) continue;
      found = true;
      auto held = TRY(decode_budget().reserve(bytes.size()));
      auto image = decode_held(bytes, THUMBNAIL_SIZE, held);
      if (image) {
        TRY_VOID(write_file(temp, TRY(encode_upright(std::move(*image), orientation))));
      } else {
        // Kept as the camera wrote it: something may still be able to show it.
        TRY_VOID(write_file(temp, bytes));
      }
      break;
    }
    if (!found && file_is_heif(source)) {
      HeldFile file = TRY(read_held(source));
      auto image = decode_heif_held(file.bytes, THUMBNAIL_SIZE, file.reservation);
      if (!image) return fail(fmt("{} {}", NO_PREVIEW_PREFIX, image.error()));
      TRY_VOID(write_file(temp, TRY(encode_jpeg(*image, JPEG_QUALITY))));
      found = true;
    }
    if (!found) return fail(fmt("{} no embedded preview found in {}", NO_PREVIEW_PREFIX, source.string()));
  }
  std::error_code ec;
  fs::rename(temp, destination, ec);
  if (ec) return fail(ec.message());
  return {};
}

}  // namespace

std::string source_extension(const fs::path& path) {
  const std::string name = path.filename().string();
  if (name == "..") return {};
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = name.substr(dot + 1);
  if (!is_valid_utf8(ext)) return {};
  // Unicode lower-casing only matters for ASCII here: the direct kinds are ASCII names.
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return ext;
}

bool is_direct_kind(std::string_view ext) {
  return ext == "jpg" || ext == "jpeg" || ext == "png" || ext == "tif" || ext == "tiff";
}

void ThumbnailGate::enter() {
  std::unique_lock lock(mutex_);
  const uint64_t ticket = next_ticket_++;
  waiting_.push_back(ticket);
  wake_.wait(lock, [&] { return active_ < limit_ && !waiting_.empty() && waiting_.back() == ticket; });
  waiting_.pop_back();
  ++active_;
  // The next newest waiter becomes the last element: let it test again.
  wake_.notify_all();
}

void ThumbnailGate::leave() {
  {
    std::lock_guard lock(mutex_);
    --active_;
  }
  wake_.notify_all();
}

unsigned ThumbnailGate::active() const {
  std::lock_guard lock(mutex_);
  return active_;
}

size_t ThumbnailGate::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

ThumbnailGate& thumbnail_gate() {
  static ThumbnailGate gate(THUMBNAIL_RENDER_LIMIT);
  return gate;
}

Status render_thumbnail(const fs::path& source, const fs::path& destination, int64_t orientation) {
  ThumbnailGate::Permit permit(thumbnail_gate());
  const fs::path temp = thumbnail_temp_path(destination, THUMBNAIL_TEMP_COUNTER.fetch_add(1));
  Status status = render_into(source, temp, destination, orientation);
  if (!status) {
    std::error_code ignored;
    fs::remove(temp, ignored);
  }
  return status;
}

Result<fs::path> ensure_thumbnail(const fs::path& thumbnails_dir, int64_t photo_id, std::string_view stored_path,
                                  int64_t orientation) {
  fs::path path = thumbnail_path(thumbnails_dir, photo_id, stored_path);
  struct stat st {};
  // Whatever is there (kind, age) counts as the thumbnail, unless it is empty: a render cut short
  // by a crash, rendered again.
  if (::stat(path.c_str(), &st) == 0 && st.st_size > 0) return path;
  TRY_VOID(render_thumbnail(fs::path(std::string(stored_path)), path, orientation));
  return path;
}

Result<std::vector<uint8_t>> extract_preview(const fs::path& source, int64_t orientation) {
  if (is_direct_kind(source_extension(source))) {
    HeldFile file = TRY(read_held(source));
    Image image = TRY(decode_held(file.bytes, PREVIEW_SIZE, file.reservation));
    file.bytes = {};
    return encode_upright(std::move(image), orientation);
  }
  TRY_VOID(check_readable(source));
  for (std::string_view tag : PREVIEW_TAGS) {
    auto output = TRY(launch_exiftool({"-b", std::string(tag), exiftool_path_arg(source)}));
    if (!output.success() || output.standard_output.empty()) continue;
    auto held = TRY(decode_budget().reserve(output.standard_output.size()));
    auto image = decode_held(as_bytes(output.standard_output), PREVIEW_SIZE, held);
    if (!image) continue;
    output.standard_output = {};
    return encode_upright(std::move(*image), orientation);
  }
  if (file_is_heif(source)) {
    HeldFile file = TRY(read_held(source));
    Image image = TRY(decode_heif_held(file.bytes, PREVIEW_SIZE, file.reservation));
    file.bytes = {};
    return encode_jpeg(image, JPEG_QUALITY);
  }
  return fail(fmt("no decodable embedded preview found in {}", source.string()));
}
