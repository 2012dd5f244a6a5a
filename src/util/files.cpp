#include "util/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "util/path_text.h"

namespace {

std::string system_error(int code) { return std::system_category().message(code); }

}  // namespace

Result<std::vector<uint8_t>> read_file_bytes(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(std::system_category().message(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(std::system_category().message(errno));
  if (S_ISDIR(st.st_mode)) return fail(std::make_error_code(std::errc::is_a_directory).message());
  // One byte beyond the reported size, so the end shows without growing the buffer.
  std::vector<uint8_t> bytes(std::max<size_t>(st.st_size > 0 ? size_t(st.st_size) + 1 : 0, 65536));
  size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::system_category().message(errno));
    }
    if (n == 0) break;
    filled += size_t(n);
  }
  bytes.resize(filled);
  return bytes;
}

Status write_whole_file(const std::filesystem::path& path, std::string_view content, mode_t mode, Sync sync) {
  TRY_VOID(check_path_text(path));
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return fail(system_error(errno));
  for (size_t done = 0; done < content.size();) {
    const ssize_t put = ::write(fd, content.data() + done, content.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return fail(system_error(err));
    }
    done += size_t(put);
  }
  if (sync == Sync::BeforeClose && ::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(system_error(err));
  }
  // A failing close (a full disk on a network file system) is an error of the write.
  if (::close(fd) != 0) return fail(system_error(errno));
  return {};
}

std::string extension_of(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  return ext.empty() ? ext : ext.substr(1);
}
