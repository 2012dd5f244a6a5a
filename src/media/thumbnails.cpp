#include "media/thumbnails.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include "exiftool/runner.h"
#include "media/image.h"
#include "media/thumbnail_cache.h"
#include "util/format.h"
#include "util/process.h"
#include "util/unicode.h"

namespace fs = std::filesystem;

namespace {

std::atomic<uint64_t> THUMBNAIL_TEMP_COUNTER{0};

Status write_file(const fs::path& path, std::span<const uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(std::system_category().message(errno));
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return fail(std::system_category().message(err));
    }
    written += size_t(n);
  }
  if (::close(fd) != 0) return fail(std::system_category().message(errno));
  return {};
}

Result<std::vector<uint8_t>> encode_upright(Image scaled, int64_t orientation) {
  return encode_jpeg(apply_orientation(std::move(scaled), orientation), JPEG_QUALITY);
}

// The steps of one render after the gate let it in; the caller removes the temporary file
// when this fails.
Status render_into(const fs::path& source, const fs::path& temp, const fs::path& destination, int64_t orientation) {
  if (is_direct_kind(source_extension(source))) {
    auto image = decode_file_within(source, THUMBNAIL_SIZE);
    if (!image && image.error().stage == FileDecodeError::Read) return fail(image.error().message);
    if (!image) return fail(fmt("{} {}", NO_PREVIEW_PREFIX, image.error().message));
    TRY_VOID(write_file(temp, TRY(encode_upright(std::move(*image), orientation))));
  } else {
    bool found = false;
    for (std::string_view tag : PREVIEW_TAGS) {
      auto output = TRY(launch_exiftool({"-b", std::string(tag), exiftool_path_arg(source)}));
      if (!output.success() || output.standard_output.empty()) continue;
      found = true;
      auto image = decode_image_within(as_bytes(output.standard_output), THUMBNAIL_SIZE);
      if (image) {
        TRY_VOID(write_file(temp, TRY(encode_upright(std::move(*image), orientation))));
      } else {
        // Kept as the camera wrote it: something may still be able to show it.
        TRY_VOID(write_file(temp, as_bytes(output.standard_output)));
      }
      break;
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

fs::path thumbnail_temp_path(const fs::path& destination, uint64_t counter) {
  fs::path temp = destination;
  temp.replace_extension(fmt(".jpg.tmp-{}-{}", static_cast<long long>(::getpid()), counter));
  return temp;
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
  // Whatever is there (size, kind, age) counts as the thumbnail.
  if (::stat(path.c_str(), &st) == 0) return path;
  TRY_VOID(render_thumbnail(fs::path(std::string(stored_path)), path, orientation));
  return path;
}

Result<std::vector<uint8_t>> extract_preview(const fs::path& source, int64_t orientation) {
  Image image;
  if (is_direct_kind(source_extension(source))) {
    auto decoded = decode_file_within(source, PREVIEW_SIZE);
    if (!decoded) return fail(std::move(decoded.error().message));
    image = std::move(*decoded);
  } else {
    bool found = false;
    for (std::string_view tag : PREVIEW_TAGS) {
      auto output = TRY(launch_exiftool({"-b", std::string(tag), exiftool_path_arg(source)}));
      if (!output.success() || output.standard_output.empty()) continue;
      auto decoded = decode_image_within(as_bytes(output.standard_output), PREVIEW_SIZE);
      if (!decoded) continue;
      image = std::move(*decoded);
      found = true;
      break;
    }
    if (!found) return fail(fmt("no decodable embedded preview found in {}", source.string()));
  }
  return encode_upright(std::move(image), orientation);
}
