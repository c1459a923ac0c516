// Replacing a file the way careful programs do.
//
// Invariants: the target is touched only by commit_replacement, after the
// whole content exists (in the temporary file, or in memory for the ways
// that write the target itself); a temporary is always removed unless it
// has become the target.
#include "program/replace.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "platform/platform.h"
#include "program/context.h"
#include "reader/errors.h"

namespace ops5 {

namespace {

constexpr int max_link_hops = 40;  // as the system's own name lookup allows

std::string folder_of(const std::string& path);

// The descriptor a name stands for: one of this process's open files
// (/dev/fd/3, /dev/stdout, /proc/self/fd/1 lead there), its number; one
// of another process's, named_elsewhere; none, not_a_descriptor.
constexpr int not_a_descriptor = -1;
constexpr int named_elsewhere = -2;

int named_descriptor(const std::string& path) {
  char folder[PATH_MAX];
  if (!realpath(folder_of(path).c_str(), folder)) return not_a_descriptor;
  // /proc/PID/fd, or /proc/PID/task/TID/fd.
  unsigned long pid = 0;
  int end = 0;
  if (std::sscanf(folder, "/proc/%lu/fd%n", &pid, &end) != 1 ||
      folder[end] != 0) {
    unsigned long tid = 0;
    end = 0;
    if (std::sscanf(folder, "/proc/%lu/task/%lu/fd%n", &pid, &tid, &end) != 2 ||
        folder[end] != 0)
      return not_a_descriptor;
  }
  const std::string base = path.substr(path.rfind('/') + 1);
  char* stop = nullptr;
  long fd = std::strtol(base.c_str(), &stop, 10);
  if (base.empty() || *stop != 0 || fd < 0 || fd > INT_MAX)
    return not_a_descriptor;
  if (pid != static_cast<unsigned long>(getpid())) return named_elsewhere;
  return static_cast<int>(fd);
}

// The name with every symbolic link of its last component followed; a
// link to nothing gives the name it points to.  False (ELOOP) for a cycle.
// `descriptor`: what named_descriptor says of the first name of the chain
// that stands for a descriptor.
bool follow_links(const std::string& name, std::string& out, int& descriptor) {
  std::string p = name;
  std::vector<char> buf(PATH_MAX);
  descriptor = not_a_descriptor;
  for (int hop = 0; hop <= max_link_hops; ++hop) {
    struct stat st;
    ssize_t n;
    if (descriptor == not_a_descriptor) descriptor = named_descriptor(p);
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) ||
        (n = readlink(p.c_str(), buf.data(), buf.size())) <= 0) {
      out = p;
      return true;
    }
    std::string link(buf.data(), static_cast<size_t>(n));
    size_t slash = p.rfind('/');
    // A relative link is read from the link's own folder.
    p = link[0] == '/' || slash == std::string::npos
            ? link
            : p.substr(0, slash + 1) + link;
  }
  errno = ELOOP;
  return false;
}

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A template for mkstemp beside the file, in its folder; a name too long to
// take the suffix gets a short hidden one.
std::string temp_template(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t base =
      slash == std::string::npos ? path.size() : path.size() - slash - 1;
  if (base + 7 <= NAME_MAX) return path + ".XXXXXX";
  return path.substr(0, slash == std::string::npos ? 0 : slash + 1) +
         ".ops5.XXXXXX";
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The console stream (output, then error) that is this very file, if any.
FILE* console_stream(program_ctx& in, const struct stat& st) {
  for (FILE* f : {in.con_out, in.con_err}) {
    int fd = f ? fileno(f) : -1;
    struct stat cs;
    if (fd >= 0 && fstat(fd, &cs) == 0 && same_file(cs, st)) return f;
  }
  return nullptr;
}

bool open_in_memory(replacement_file& r, replacement_file::way how) {
  r.how = how;
  r.f = open_memstream(&r.buf, &r.len);
  return r.f != nullptr;
}

// The temporary beside r.path, with the replaced file's mode and owner, or
// the mode a new file gets.  False when it cannot be made, or cannot get
// the old file's owner and group (the file is then better written in
// place than handed to this user).
bool open_temp(replacement_file& r, const struct stat* old) {
  r.temp = temp_template(r.path);
  // A signal that ends the program before the commit removes it too.
  int fd = platform::make_temporary(r.temp.data(), r.noted);
  if (fd < 0) {
    r.temp.clear();
    return false;
  }
  if (old) {
    // The owner first: changing it may clear the set-id bits.
    if (fchown(fd, old->st_uid, old->st_gid) != 0)
      (void)!fchown(fd, static_cast<uid_t>(-1), old->st_gid);
    struct stat now;
    if (fstat(fd, &now) != 0 || now.st_uid != old->st_uid ||
        now.st_gid != old->st_gid) {
      close(fd);
      abandon_replacement(r);
      errno = EPERM;
      return false;
    }
    fchmod(fd, old->st_mode & 07777);
  } else {
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  }
  r.f = fdopen(fd, "wb");
  if (!r.f) {
    int e = errno;
    close(fd);
    abandon_replacement(r);
    errno = e;
    return false;
  }
  r.how = replacement_file::way::rename;
  return true;
}

// Writes all n bytes; a regular file from its start.  A reader that went
// away is a failed write (EPIPE), not the end of the program.
bool write_all(int fd, const char* p, size_t n, bool regular) {
  sigset_t pipe_only, saved;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigprocmask(SIG_BLOCK, &pipe_only, &saved);
  bool ok = true;
  off_t at = 0;
  while (n > 0) {
    ssize_t w = regular ? pwrite(fd, p, n, at) : write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      ok = false;
      break;
    }
    p += w;
    at += w;
    n -= static_cast<size_t>(w);
  }
  int e = errno;
  // A SIGPIPE raised here is taken before the mask comes back.
  sigset_t pending;
  if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE)) {
    timespec zero{0, 0};
    sigtimedwait(&pipe_only, nullptr, &zero);
  }
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  errno = e;
  return ok;
}

// The target itself, opened for writing.  A regular file (one of several
// names) first gets room for the whole content, so a full disk refuses
// before a byte of the old content is overwritten.
bool write_in_place(const replacement_file& r) {
  int fd = open(r.target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  bool ok = true;
  if (regular && static_cast<off_t>(r.len) > st.st_size) {
    int e = posix_fallocate(fd, 0, static_cast<off_t>(r.len));
    if (e != 0 && e != EOPNOTSUPP && e != EINVAL) {
      errno = e;
      ok = false;
    }
  }
  if (ok) ok = write_all(fd, r.buf, r.len, regular);
  if (ok && regular)
    ok = ftruncate(fd, static_cast<off_t>(r.len)) == 0 && fsync(fd) == 0;
  int e = errno;
  if (close(fd) != 0 && ok) return false;
  errno = e;
  return ok;
}

// The rename is durable once the folder's entry is on disk too.
void sync_folder(const std::string& path) {
  int fd = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

bool open_replacement(program_ctx& in, replacement_file& r,
                      const std::string& target) {
  abandon_replacement(r);
  r = replacement_file{};
  r.target = target;
  if (in.host.may_open && !in.host.may_open(target.c_str())) {
    errno = EACCES;
    return false;
  }
  struct stat st;
  bool exists = stat(target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return false;
  int descriptor;
  if (!follow_links(target, r.path, descriptor)) return false;
  if (!exists) return open_temp(r, nullptr);
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return false;
  if (FILE* c = console_stream(in, st)) {
    r.through = c;
    return open_in_memory(r, replacement_file::way::stream);
  }
  // One of the process's open files: whoever holds it goes on writing
  // there, so the content goes through the descriptor, where it stands.
  if (descriptor >= 0) {
    int mode = fcntl(descriptor, F_GETFL);
    if (mode < 0 || (mode & O_ACCMODE) == O_RDONLY) {
      errno = EBADF;
      return false;
    }
    r.fd = descriptor;
    return open_in_memory(r, replacement_file::way::descriptor);
  }
  struct stat real;
  // A name that does not lead back to the same file by its links (a
  // descriptor's link under /proc) can only be written in place.
  bool by_name = stat(r.path.c_str(), &real) == 0 && same_file(real, st);
  if (!S_ISREG(st.st_mode) || st.st_nlink > 1 || !by_name ||
      descriptor == named_elsewhere)
    return open_in_memory(r, replacement_file::way::in_place);
  if (open_temp(r, &st)) return true;
  // A folder that takes no new file, or a file of another owner: the file
  // itself is writable.
  return open_in_memory(r, replacement_file::way::in_place);
}

bool commit_replacement(replacement_file& r) {
  if (!r.f) return false;
  if (r.how == replacement_file::way::rename) {
    bool ok = fflush(r.f) == 0 && !ferror(r.f);
    ok = fsync(fileno(r.f)) == 0 && ok;
    ok = fclose(r.f) == 0 && ok;
    r.f = nullptr;
    if (ok && rename(r.temp.c_str(), r.path.c_str()) == 0) {
      r.temp.clear();
      platform::forget_temporary(r.noted);
      r.noted = -1;
      sync_folder(r.path);
      return true;
    }
    int e = errno;
    abandon_replacement(r);
    errno = e;
    return false;
  }
  bool ok = !ferror(r.f);
  ok = fclose(r.f) == 0 && ok;
  r.f = nullptr;
  if (ok && r.how == replacement_file::way::stream) {
    ok = fwrite(r.buf, 1, r.len, r.through) == r.len;
    ok = fflush(r.through) == 0 && ok;
  } else if (ok && r.how == replacement_file::way::descriptor) {
    ok = write_all(r.fd, r.buf, r.len, false);
  } else if (ok) {
    ok = write_in_place(r);
  }
  int e = errno;
  abandon_replacement(r);
  errno = e;
  return ok;
}

void abandon_replacement(replacement_file& r) {
  if (r.f) fclose(r.f);
  r.f = nullptr;
  if (!r.temp.empty()) unlink(r.temp.c_str());
  r.temp.clear();
  platform::forget_temporary(r.noted);
  r.noted = -1;
  free(r.buf);
  r.buf = nullptr;
  r.len = 0;
}

bool write_replacing(program_ctx& in, const std::string& target,
                     const std::function<void(FILE*)>& write) {
  replacement_file r;
  if (open_replacement(in, r, target)) {
    try {
      write(r.f);
    } catch (...) {  // the interpreter ends: no temporary, the file whole
      abandon_replacement(r);
      throw;
    }
    if (commit_replacement(r)) return true;
  }
  report_error(in, err::cannot_open, target.c_str());
  return false;
}

}  // namespace ops5
