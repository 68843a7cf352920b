// Test support for every suite (link the test_support library): whether a
// program a test runs is there (skipped without it, except under CI, where
// it fails); a fresh folder for one test's files; running a program with
// arguments, standard input and limits, its output captured; on POSIX, a
// program left running, or on a pseudo-terminal or pipes with its output
// read as it comes, keys typed and signals sent to it; whole 16-bit WAV
// files (tools/wav_file.h) and raw 16-bit recordings. It knows nothing of
// what the programs do.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/wav_file.h"

#ifndef _WIN32
#include <termios.h>
#endif

namespace zp::test_support {

// True under CI (CI set and not empty), which installs every program a test runs.
bool in_ci();

// True when `name` is a program on PATH.
bool tool_available(const std::string& name);

// A fresh empty folder, removed with everything in it by the destructor
// (links are removed, never what they point to). Throws when it cannot be
// made, which fails the test that wanted it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

struct RunResult {
  int status = -1;  // the exit status as a shell sees it, 128 + the signal that
                    // ended it, or -1 when it could not be started
  bool signalled = false;
  std::string out;
  std::string err;
};

// Runs argv[0] (a path, or on POSIX a name found on PATH) in `folder` (empty:
// the test's own), standard input from `stdin_path` (empty: the null device),
// its two streams captured; a run still going after `limit_seconds` is
// killed, and the test fails. With `file_size_limit` (bytes; POSIX only) a
// write past it fails with EFBIG, as on a full disk.
RunResult run(const std::vector<std::string>& argv, const std::filesystem::path& folder = {},
              const std::string& stdin_path = "", int limit_seconds = 120, long long file_size_limit = -1);

// Whole 16-bit WAV files (tools/wav_file.h), a failure of the test when
// they cannot be read or written.
using wav_file::Wav16;
Wav16 read_wav(const std::filesystem::path& path);
void write_wav(const std::filesystem::path& path, int rate, const std::vector<std::int16_t>& samples,
               int channels = 1);

// Raw 16-bit little-endian samples (as parec and pw-record write them) of a
// file that may still be growing: samples [from, to), fewer when it is shorter.
std::vector<std::int16_t> read_raw16(const std::filesystem::path& path, std::size_t from = 0,
                                     std::size_t to = SIZE_MAX);
// How many whole 16-bit samples the file holds now (0 when there is none).
std::size_t raw16_length(const std::filesystem::path& path);

#ifndef _WIN32
// Runs a bash command line in `folder` (for pipes), with pipefail.
RunResult shell(const std::string& command, const std::filesystem::path& folder = {});

// A program left running, for a test that watches what it does and sends it
// a signal: started in `folder` (empty: the test's own), standard error
// `err_path`, standard output `out_path` (made afresh) and standard input
// `in_path`, each the null device when empty; with `err_fd` (an open
// descriptor, such as a pipe's end) standard error is that instead of
// `err_path`. A run still going at destruction is killed.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv, const std::filesystem::path& folder = {},
                 const std::filesystem::path& err_path = {}, const std::filesystem::path& out_path = {},
                 const std::filesystem::path& in_path = {}, int err_fd = -1);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  // True until it has ended (then wait() returns at once).
  bool running();
  // Sends a signal; false when it could not be sent (the run has ended).
  bool signal(int signal_number);
  // The wait status (as waitpid gives it) once it has ended; one still
  // running after `limit_seconds` is killed, and the test fails.
  int wait(int limit_seconds = 30);

 private:
  int pid_ = -1;
  int status_ = 0;
  bool ended_ = false;
};

// A program left running whose output the test reads as it comes and whose
// input it types to (TerminalRun, PipeRun). Every wait has a deadline; a run
// still going at destruction is killed.
class WatchedRun {
 public:
  WatchedRun(const WatchedRun&) = delete;
  WatchedRun& operator=(const WatchedRun&) = delete;

  bool started() const { return pid_ > 0; }
  int pid() const { return pid_; }
  // What the program has shown so far (on a terminal, line feeds as CR LF).
  const std::string& transcript() const { return transcript_; }

  // Reads until the transcript holds `text`; false after `limit_ms`, or when
  // the output has ended without it.
  bool shows(const std::string& text, int limit_ms = 20000);
  // Types keys (the bytes as a terminal sends them).
  void type(const std::string& keys);
  // Sends a signal to the program.
  void signal(int signal_number);
  // Waits for the end, reading all it shows meanwhile: the exit status or 128
  // + the signal that ended it; -1, after killing it, past `limit_ms`.
  int finish(int limit_ms = 20000);
  // The user and system time the run used, in seconds, once finish() has returned.
  double cpu_seconds() const { return cpu_seconds_; }

 protected:
  WatchedRun() = default;
  ~WatchedRun();
  // Forks and runs argv in the child, after `prepare` (which sets up the
  // child's streams and returns false to give up).
  template <typename Prepare>
  void start(const std::vector<std::string>& argv, Prepare prepare);
  void read_available(int wait_ms);

  int output_ = -1;  // read end
  int input_ = -1;   // write end (may be output_)
  int pid_ = -1;
  std::string transcript_;
  double cpu_seconds_ = 0.0;
};

// A program started on a fresh pseudo-terminal, its controlling terminal,
// with `environment` ("NAME=value" entries) added to the test's own.
// The test keeps the terminal's other end open too (slave()), to read its
// settings, and so that reading never fails once the program has gone.
class TerminalRun : public WatchedRun {
 public:
  explicit TerminalRun(const std::vector<std::string>& argv, const std::filesystem::path& folder = {},
                       const std::vector<std::string>& environment = {});
  ~TerminalRun();

  int slave() const { return slave_; }
  // The terminal's settings as they were before the program started.
  const termios& settings_before() const { return before_; }

 private:
  int slave_ = -1;
  termios before_{};
};

// A program whose standard output is a pipe the test reads and whose
// standard input is a pipe holding `waiting` when it starts (Input::open: the
// test may type more; Input::ends: closed after it) or the null device;
// standard error stays the test's.
class PipeRun : public WatchedRun {
 public:
  enum class Input { open, ends, null_device };
  PipeRun(const std::vector<std::string>& argv, Input input, const std::string& waiting = "");
};
#endif

}  // namespace zp::test_support

// Returns from the test unless the program `tool` is on PATH: failed under
// CI, skipped elsewhere. `package` names the Debian package that has it.
#define ZP_REQUIRE_TOOL(tool, package)                                                              \
  do {                                                                                              \
    const std::string zp_tool_ = (tool);                                                            \
    if (!::zp::test_support::tool_available(zp_tool_)) {                                            \
      if (::zp::test_support::in_ci()) FAIL() << zp_tool_ << " (Debian: " << (package) << ") is missing"; \
      GTEST_SKIP() << zp_tool_ << " (Debian: " << (package) << ") is not installed";                \
    }                                                                                               \
  } while (false)
