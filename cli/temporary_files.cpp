// The signals are taken by one thread with sigwait rather than by a signal
// handler, so the clean-up may lock, allocate and call anything. Having
// removed the temporary files it holds the lock for good (no commit can
// follow) and ends the process by the same signal, so the shell sees how
// the run ended.
#include "cli/temporary_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace zp::cli {
namespace {

// Every signal whose default action ends the process, but those ignored at
// the start (nohup's SIGHUP stays ignored). A broken pipe or a file-size
// limit met by a write is sent to the writing thread, where blocked it
// only makes the write fail (EPIPE, EFBIG): that file fails with its reason
// and the batch goes on; the same signal sent to the process ends it here.
sigset_t ending_signals() {
  static const int SIGNALS[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGPIPE, SIGXFSZ,
                                SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF};
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : SIGNALS) {
    struct sigaction current {};
    if (::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
      sigaddset(&set, signal_number);
    }
  }
  return set;
}

// A write lock on the whole file, held through this open file description
// (not the process: another thread's check of the same file cannot drop
// it) until the descriptor is closed. It tells a later run that the writer
// of the temporary file still works on it.
bool hold_writer_lock(int fd) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &whole) == 0;
}

// The writer's process id in a temporary's name after ".KEY.": digits, a
// dot and mkostemp's six characters; 0 when the rest is not of that form.
pid_t writer_of(const std::string& rest) {
  const std::size_t dot = rest.find('.');
  if (dot == 0 || dot == std::string::npos || dot > 9 || rest.size() != dot + 7) return 0;
  long pid = 0;  // at most 9 digits: no overflow
  for (std::size_t i = 0; i < dot; ++i) {
    if (rest[i] < '0' || rest[i] > '9') return 0;
    pid = pid * 10 + (rest[i] - '0');
  }
  return static_cast<pid_t>(pid);
}

// True when the temporary file `path` of writer `pid` is left over: no such
// process lives here, and no one holds its writer lock (a writer on another
// machine sharing the folder does). Only a regular file is looked at.
bool is_stale(const std::string& path, pid_t pid) {
  if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) return false;
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  const bool stale = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && hold_writer_lock(fd);
  ::close(fd);
  return stale;
}

mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

std::string temporary_key(const std::string& leaf) {
  if (leaf.size() <= MAX_TEMPORARY_KEY) return leaf;
  std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
  for (const char c : leaf) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  std::size_t keep = MAX_TEMPORARY_KEY - 17;  // "~" and 16 hex digits follow
  while (keep > 0 && (static_cast<unsigned char>(leaf[keep]) & 0xC0) == 0x80) --keep;  // whole UTF-8 characters
  return leaf.substr(0, keep) + "~" + hex;
}

void TemporaryFiles::remove_stale_temporaries(const std::string& folder, const std::string& key) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const std::string prefix = "." + key + ".";
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const pid_t pid = writer_of(name.substr(prefix.size()));
    const std::string path = (std::filesystem::path(folder) / name).string();
    if (pid > 0 && is_stale(path, pid)) stale.push_back(path);
  }
  ::closedir(dir);
  for (const std::string& path : stale) ::unlink(path.c_str());
}

TemporaryFiles::TemporaryFiles() : file_mode_(new_file_mode()), signals_(ending_signals()) {
  for (const int candidate : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM}) {
    if (sigismember(&signals_, candidate) == 1) {
      wake_signal_ = candidate;
      break;
    }
  }
  pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
  if (wake_signal_ != 0) watcher_ = std::thread([this] { wait_for_signals(); });
}

TemporaryFiles::~TemporaryFiles() {
  stopping_ = true;
  if (watcher_.joinable()) {
    pthread_kill(watcher_.native_handle(), wake_signal_);
    watcher_.join();
  }
  std::lock_guard lock(mutex_);
  for (const std::string& path : pending_) ::unlink(path.c_str());
}

void TemporaryFiles::wait_for_signals() {
  int signal_number = 0;
  while (sigwait(&signals_, &signal_number) != 0) {
  }
  if (stopping_) return;
  mutex_.lock();  // never unlocked: the process ends below
  for (const std::string& path : pending_) ::unlink(path.c_str());
  if (report_) report_();
  ::signal(signal_number, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  ::raise(signal_number);
  std::_Exit(128 + signal_number);  // not reached: the default action ends the process
}

int TemporaryFiles::create(const std::string& final_path, std::string& temp_path) {
  const std::filesystem::path final_name(final_path);
  const std::string folder = final_name.parent_path().empty() ? "." : final_name.parent_path().string();
  const std::string key = temporary_key(final_name.filename().string());
  remove_stale_temporaries(folder, key);
  // Hidden, named after the output and its writer, so a user who sees it
  // knows whose it is, and a later run can tell that its writer is gone.
  std::string name = (std::filesystem::path(folder) / ("." + key + "." + std::to_string(::getpid()) + ".XXXXXX")).string();
  std::lock_guard lock(mutex_);
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  pending_.insert(name);
  if (::fchmod(fd, file_mode_) != 0 || !hold_writer_lock(fd)) {
    const int error = errno;
    ::close(fd);
    ::unlink(name.c_str());
    pending_.erase(name);
    errno = error;
    return -1;
  }
  temp_path = name;
  return fd;
}

std::string TemporaryFiles::commit(const std::string& temp_path, const std::string& final_path,
                                   bool replace) {
  std::lock_guard lock(mutex_);
  int result = 0;
  struct stat existing {};
  if (replace && ::lstat(final_path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
      !S_ISLNK(existing.st_mode)) {
    // It became a device, FIFO or socket while processing: never replaced.
    ::unlink(temp_path.c_str());
    pending_.erase(temp_path);
    return "it is no longer a regular file, and is left as it is";
  }
  if (replace) {
    result = ::rename(temp_path.c_str(), final_path.c_str());
  } else {
    result = ::renameat2(AT_FDCWD, temp_path.c_str(), AT_FDCWD, final_path.c_str(), RENAME_NOREPLACE);
    if (result != 0 && errno == EINVAL) {
      // A file system without no-replace renames: a hard link cannot replace either.
      result = ::link(temp_path.c_str(), final_path.c_str());
      if (result == 0) ::unlink(temp_path.c_str());
    }
  }
  std::string reason;
  if (result != 0) {
    reason = errno == EEXIST ? "it appeared while processing; use -f to replace it" : std::strerror(errno);
    ::unlink(temp_path.c_str());
  }
  pending_.erase(temp_path);
  return reason;
}

void TemporaryFiles::on_signal(std::function<void()> report) {
  std::lock_guard lock(mutex_);
  report_ = std::move(report);
}

void TemporaryFiles::discard(const std::string& temp_path) {
  std::lock_guard lock(mutex_);
  ::unlink(temp_path.c_str());
  pending_.erase(temp_path);
}

}  // namespace zp::cli
