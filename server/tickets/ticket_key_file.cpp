// Creating and reading the ticket signing key file with POSIX calls.
// O_EXCL, O_NOFOLLOW and link() so that a racing start or a planted symlink cannot swap the key.
#include "server/tickets/ticket_key_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "server/tickets/random_ids.h"

namespace duelrun::backend {
namespace {

[[noreturn]] void fail(const std::filesystem::path& file, const std::string& what) {
  throw std::runtime_error("ticket signing key " + file.string() + ": " + what);
}

std::string read_key(int fd, const std::filesystem::path& file) {
  struct stat st {};
  if (fstat(fd, &st) != 0) fail(file, std::strerror(errno));
  if ((st.st_mode & 077) != 0) fail(file, "group or others may read it; run chmod 600 on it");
  std::string key(kTicketKeyBytes + 1, '\0');
  std::size_t got = 0;
  while (got < key.size()) {
    const ssize_t n = ::read(fd, key.data() + got, key.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(file, std::strerror(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got != kTicketKeyBytes) fail(file, "wrong size; expected " + std::to_string(kTicketKeyBytes) + " bytes");
  key.resize(kTicketKeyBytes);
  return key;
}

}  // namespace

std::string load_or_create_ticket_key(const std::filesystem::path& file) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      try {
        std::string key = read_key(fd, file);
        ::close(fd);
        return key;
      } catch (...) {
        ::close(fd);
        throw;
      }
    }
    if (errno != ENOENT) fail(file, std::strerror(errno));

    // The key is written whole to a file of its own, then linked into place: link() never
    // replaces an existing file, so a racing start reads either no key or a complete one.
    const std::string key = random_bytes(kTicketKeyBytes);
    const std::filesystem::path draft = file.string() + ".new-" + to_hex(random_bytes(8));
    const int out = ::open(draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) fail(file, std::strerror(errno));
    const bool written = ::write(out, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(out) == 0;
    ::close(out);
    if (!written) {
      ::unlink(draft.c_str());
      fail(file, "could not be written");
    }
    const int linked = ::link(draft.c_str(), file.c_str());
    const int link_errno = errno;
    ::unlink(draft.c_str());
    if (linked == 0) return key;
    if (link_errno == EEXIST) continue;  // another process made it first: use theirs
    fail(file, std::strerror(link_errno));
  }
  fail(file, "could not be created");
}

}  // namespace duelrun::backend
