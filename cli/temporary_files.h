// Outputs are written to a temporary file beside their final name and
// renamed at the end, so nothing half-written ever carries a result's name.
// This class owns those temporary files for the whole run: it creates,
// commits and discards them, removes every one that is left when a signal
// ends the run, and removes those of an earlier run whose writer is gone
// (killed outright). It does not write into them.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace zp::cli {

// The longest output file name a temporary file's name carries whole
// (".NAME.PID.XXXXXX" within NAME_MAX); a longer one is cut and given a hash.
inline constexpr std::size_t MAX_TEMPORARY_KEY = 255 - 19;

// The part of a temporary file's name that names its output (file name
// `leaf`): the name itself when it fits, else its start, "~" and a hash of
// the whole name.
std::string temporary_key(const std::string& leaf);

class TemporaryFiles {
 public:
  // Blocks the signals that end a process (those not ignored at the start)
  // in the calling thread, and so in every thread started after it, and
  // starts the thread that waits for them. Construct it before any other
  // thread.
  TemporaryFiles();
  ~TemporaryFiles();
  TemporaryFiles(const TemporaryFiles&) = delete;
  TemporaryFiles& operator=(const TemporaryFiles&) = delete;

  // A new empty file in the folder of `final_path`, readable as a new file
  // would be (0666 less the umask), write-locked while its descriptor is
  // open; first removes that output's temporary files whose writer is gone.
  // Returns its descriptor and sets `temp_path`, or -1 with errno set.
  int create(const std::string& final_path, std::string& temp_path);

  // Renames the temporary file to `final_path`; without `replace` an
  // existing file there is kept and the commit fails. Returns the reason on
  // failure (the temporary file is then removed), else empty.
  std::string commit(const std::string& temp_path, const std::string& final_path, bool replace);

  // Removes the temporary file.
  void discard(const std::string& temp_path);

  // What the signal thread calls once the temporary files are removed,
  // before the run ends by the signal (no commit can happen from then on);
  // empty: nothing. Clear it before what it uses is destroyed.
  void on_signal(std::function<void()> report);

 private:
  void wait_for_signals();
  static void remove_stale_temporaries(const std::string& folder, const std::string& key);

  std::mutex mutex_;                // held while a name is created, renamed or removed
  std::set<std::string> pending_;   // temporary files not yet committed or discarded
  std::function<void()> report_;
  mode_t file_mode_;
  sigset_t signals_;                // the signals the watcher waits for
  int wake_signal_ = 0;             // one of them, sent by the destructor to end the watcher
  std::atomic<bool> stopping_{false};
  std::thread watcher_;
};

}  // namespace zp::cli
