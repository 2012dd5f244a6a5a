#include "util/files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "util/path_text.h"

namespace {

std::string system_error(int code) { return std::system_category().message(code); }

// Owns a file descriptor.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now so that a failing close (a full disk on a network file system) is seen.
  Status close() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail(system_error(errno));
    return {};
  }

 private:
  int fd_;
};

Status write_all(int fd, const char* data, size_t size) {
  for (size_t done = 0; done < size;) {
    const ssize_t put = ::write(fd, data + done, size - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail(system_error(errno));
    }
    done += size_t(put);
  }
  return {};
}

}  // namespace

Result<std::vector<uint8_t>> read_file_bytes(const std::filesystem::path& path, ReadStep* failed_step) {
  if (failed_step) *failed_step = ReadStep::Open;
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(system_error(errno));
  if (failed_step) *failed_step = ReadStep::Read;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(system_error(errno));
  if (S_ISDIR(st.st_mode)) return fail(system_error(EISDIR));
  // One byte beyond the reported size, so the end shows without growing the buffer.
  std::vector<uint8_t> bytes(std::max<size_t>(st.st_size > 0 ? size_t(st.st_size) + 1 : 0, 65536));
  size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(system_error(errno));
    }
    if (n == 0) break;
    filled += size_t(n);
  }
  bytes.resize(filled);
  return bytes;
}

Status write_whole_file(const std::filesystem::path& path, std::string_view content, mode_t mode, Sync sync) {
  TRY_VOID(check_path_text(path));
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (fd.get() < 0) return fail(system_error(errno));
  TRY_VOID(write_all(fd.get(), content.data(), content.size()));
  if (sync == Sync::BeforeClose && ::fsync(fd.get()) != 0) return fail(system_error(errno));
  return fd.close();
}

std::string extension_of(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  return ext.empty() ? ext : ext.substr(1);
}

// ---- copies and moves ----

namespace {

// Errors that mean "this way of copying is not available here", so the next way is tried.
bool not_supported_here(int code) {
  return code == EOPNOTSUPP || code == ENOTSUP || code == EXDEV || code == EINVAL || code == ENOSYS || code == ENOTTY ||
         code == EBADF || code == EPERM;
}

Status copy_by_read_write(int in, int out) {
  if (::lseek(in, 0, SEEK_SET) < 0 || ::lseek(out, 0, SEEK_SET) < 0 || ::ftruncate(out, 0) != 0) {
    return fail(system_error(errno));
  }
  std::vector<char> buffer(1 << 20);
  for (;;) {
    ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(system_error(errno));
    }
    if (got == 0) return {};
    TRY_VOID(write_all(out, buffer.data(), size_t(got)));
  }
}

// Copies the contents: clone, then copy_file_range, then a plain loop.
Status copy_contents(int in, int out, off_t size) {
  if (::ioctl(out, FICLONE, in) == 0) return {};
  off_t copied = 0;
  while (copied < size) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(size - copied), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (copied == 0 && not_supported_here(errno)) return copy_by_read_write(in, out);
      return fail(system_error(errno));
    }
    if (n == 0) break;  // the file shrank while being copied
    copied += n;
  }
  // A file that grew meanwhile, or one whose size stat cannot tell (procfs and the like).
  char probe;
  if (::pread(in, &probe, 1, copied) == 1) return copy_by_read_write(in, out);
  return {};
}

// Extended attributes the destination cannot take (an unsupported name space, or one only a
// privileged process may write) are skipped: the copy itself is what the user asked for.
Status copy_extended_attributes(int in, int out) {
  ssize_t size = ::flistxattr(in, nullptr, 0);
  if (size < 0) {
    if (errno == ENOTSUP || errno == EOPNOTSUPP) return {};
    return fail(system_error(errno));
  }
  if (size == 0) return {};
  std::vector<char> names(static_cast<size_t>(size));
  size = ::flistxattr(in, names.data(), names.size());
  if (size < 0) return fail(system_error(errno));
  std::vector<char> value;
  for (ssize_t at = 0; at < size;) {
    const char* name = names.data() + at;
    at += ssize_t(std::strlen(name)) + 1;
    ssize_t length = ::fgetxattr(in, name, nullptr, 0);
    if (length < 0) return fail(system_error(errno));
    value.resize(size_t(length));
    length = ::fgetxattr(in, name, value.data(), value.size());
    if (length < 0) return fail(system_error(errno));
    if (::fsetxattr(out, name, value.data(), size_t(length), 0) != 0) {
      if (errno == ENOTSUP || errno == EOPNOTSUPP || errno == EPERM || errno == EACCES) continue;
      return fail(system_error(errno));
    }
  }
  return {};
}

}  // namespace

Status copy_whole_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return fail(system_error(errno));
  struct stat info;
  if (::fstat(in.get(), &info) != 0) return fail(system_error(errno));
  if (!S_ISREG(info.st_mode)) return fail(system_error(S_ISDIR(info.st_mode) ? EISDIR : EINVAL));
  mode_t mode = info.st_mode & 07777;
  // O_EXCL: the name was chosen free, but nothing that appeared since may be replaced.
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode | S_IWUSR));
  if (out.get() < 0) return fail(system_error(errno));
  TRY_VOID(copy_contents(in.get(), out.get(), info.st_size));
  TRY_VOID(copy_extended_attributes(in.get(), out.get()));
  // The creation mode was narrowed by the umask, and kept writable for the copy itself.
  if (::fchmod(out.get(), mode) != 0) return fail(system_error(errno));
  return out.close();
}

Status move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return fail(system_error(errno));
  // File systems without RENAME_NOREPLACE: a hard link fails on an existing name, and the old
  // name goes only once the new one holds the file.
  if (::link(from.c_str(), to.c_str()) == 0) {
    if (::unlink(from.c_str()) != 0) {
      int code = errno;
      ::unlink(to.c_str());
      return fail(system_error(code));
    }
    return {};
  }
  if (errno == EEXIST) return fail(system_error(EEXIST));
  struct stat info;
  if (::lstat(to.c_str(), &info) == 0) return fail(system_error(EEXIST));
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(system_error(errno));
  return {};
}

bool path_is_taken(const std::filesystem::path& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

bool exists_following_links(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

void remove_ignoring_errors(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

Status flush_to_disk(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(std::string(std::strerror(errno)));
  int synced = ::fsync(fd);
  int code = errno;
  ::close(fd);
  if (synced != 0) return fail(std::string(std::strerror(code)));
  return {};
}
