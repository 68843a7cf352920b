// The signals are taken by one thread with sigwait rather than by a signal
// handler, so the clean-up may lock, allocate and call anything. Having
// removed the temporary files it holds the lock for good (no commit can
// follow) and ends the process by the same signal, so the shell sees how
// the run ended.
#include "cli/temporary_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace zp::cli {
namespace {

sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

TemporaryFiles::TemporaryFiles() : file_mode_(new_file_mode()) {
  const sigset_t set = ending_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  watcher_ = std::thread([this] { wait_for_signals(); });
}

TemporaryFiles::~TemporaryFiles() {
  stopping_ = true;
  pthread_kill(watcher_.native_handle(), SIGTERM);
  watcher_.join();
  std::lock_guard lock(mutex_);
  for (const std::string& path : pending_) ::unlink(path.c_str());
}

void TemporaryFiles::wait_for_signals() {
  const sigset_t set = ending_signals();
  int signal_number = 0;
  while (sigwait(&set, &signal_number) != 0) {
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
  // Hidden, and named after the output so a user who sees it knows whose it is.
  std::string leaf = ".";
  leaf += final_name.filename().string();
  leaf += ".XXXXXX";
  std::string name = (final_name.parent_path() / leaf).string();
  std::lock_guard lock(mutex_);
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  pending_.insert(name);
  if (::fchmod(fd, file_mode_) != 0) {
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
