// A run's two streams go to files in a folder of its own, so a chatty child
// never blocks on a full pipe; fork and exec on POSIX, CreateProcessW on
// Windows. Folders come from mkdtemp on POSIX, so two tests running at once
// never share one.
#include "tools/test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace zp::test_support {

namespace fs = std::filesystem;

namespace {

// Reads in binary so the captured bytes come back unchanged. A file that cannot be opened gives an
// empty string, just as an empty file does.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// CI counts as set only when it has a value: an empty CI= is the same as none.
bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0';
}

// `command` is a shell builtin, so the lookup has to go through a shell. `name` becomes part of
// that command line as it stands, so pass a bare program name.
bool tool_available(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

TempDir::TempDir() {
#ifdef _WIN32
  std::random_device seed;
  std::mt19937_64 rng(seed());
  // create_directory returns false when the folder already exists, so a name that is taken leaves
  // path_ empty and the loop draws another.
  for (int attempt = 0; path_.empty(); ++attempt) {
    const fs::path candidate = fs::temp_directory_path() / ("zp-test-" + std::to_string(rng() % 1000000000000ULL));
    if (fs::create_directory(candidate)) path_ = candidate;
    if (attempt > 1000) throw std::runtime_error("no fresh folder in " + fs::temp_directory_path().string());
  }
#else
  // mkdtemp creates the folder and overwrites the six X in place, so it needs a writable string,
  // and `pattern` holds the real name afterwards.
  std::string pattern = (fs::temp_directory_path() / "zp-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  path_ = pattern;
#endif
}

// Takes the error_code overload so that a file that cannot be removed does not throw out of a
// destructor; the folder then stays behind.
TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// A read error marks the test as failed but does not stop it: the caller still gets whatever
// read_wav16 returned, so check the sample count before indexing.
Wav16 read_wav(const fs::path& path) {
  Wav16 wav = wav_file::read_wav16(path);
  if (!wav.error.empty()) ADD_FAILURE() << wav.error;
  return wav;
}

void write_wav(const fs::path& path, int rate, const std::vector<std::int16_t>& samples, int channels) {
  const std::string error = wav_file::write_wav16(path, rate, samples, channels);
  if (!error.empty()) ADD_FAILURE() << error;
}

// Samples [from, to) of a headerless file, with `to` cut to the file's length. For a 10-byte file
// (5 samples), from 3 to 100 seeks to byte 6 and returns 2 samples. A missing file or an empty
// range gives an empty vector.
std::vector<std::int16_t> read_raw16(const fs::path& path, std::size_t from, std::size_t to) {
  const std::size_t available = raw16_length(path);
  if (from >= std::min(to, available)) return {};
  std::ifstream f(path, std::ios::binary);
  std::vector<char> bytes(2 * (std::min(to, available) - from));
  f.seekg(static_cast<std::streamoff>(from * 2));
  f.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Sized by what was really read, so a short read gives fewer samples rather than trailing zeros.
  std::vector<std::int16_t> samples(static_cast<std::size_t>(f.gcount()) / 2);
  for (std::size_t n = 0; n < samples.size(); ++n) {
    // Low byte first. The unsigned casts stop a byte of 0x80 or more from being sign-extended over
    // the other one: 0x34 0x80 becomes 0x8034, which is -32716.
    samples[n] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * n]) |
                                           (static_cast<unsigned char>(bytes[2 * n + 1]) << 8));
  }
  return samples;
}

// Length in whole samples: an odd last byte is not counted, and a file whose size cannot be read
// counts as 0.
std::size_t raw16_length(const fs::path& path) {
  std::error_code error;
  const std::uintmax_t bytes = fs::file_size(path, error);
  return error ? 0 : static_cast<std::size_t>(bytes / 2);
}

#ifdef _WIN32

namespace {

// An empty argument is quoted too, otherwise it would vanish from the command line and shift those
// after it.
std::wstring quoted_argument(const std::wstring& argument) {
  // Enough for the arguments of these tests: no quote or trailing backslash.
  return argument.find_first_of(L" \t") == std::wstring::npos && !argument.empty()
             ? argument
             : L"\"" + argument + L"\"";
}

// The TRUE in SECURITY_ATTRIBUTES makes the handle inheritable; without it the child could not use
// it as a standard stream. Writing starts from an empty file.
HANDLE inheritable_file(const fs::path& path, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(path.wstring().c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ, &inherit,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

RunResult run(const std::vector<std::string>& argv, const fs::path& folder, const std::string& stdin_path,
              int limit_seconds, long long file_size_limit) {
  RunResult result;
  if (file_size_limit >= 0) {
    ADD_FAILURE() << "Windows has no file-size limit for " << argv[0];
    return result;
  }
  // Deleted with its files on return, so both streams must be read into `result` before that.
  const TempDir capture;
  // Made absolute here: the program is named from the test's folder, not `folder`.
  const fs::path executable = fs::absolute(argv[0]);
  std::wstring command = quoted_argument(executable.wstring());
  for (std::size_t i = 1; i < argv.size(); ++i) command += L" " + quoted_argument(fs::path(argv[i]).wstring());

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  // Opened by the test itself, so a relative stdin_path is looked up from the test's folder and
  // not from `folder`.
  startup.hStdInput = stdin_path.empty() ? nullptr : inheritable_file(stdin_path, false);
  startup.hStdOutput = inheritable_file(capture / "out", true);
  startup.hStdError = inheritable_file(capture / "err", true);
  PROCESS_INFORMATION process{};
  const std::wstring directory = (folder.empty() ? fs::current_path() : folder).wstring();
  // CreateProcessW may write into the command line, hence the non-const `command`. The TRUE lets
  // the child inherit the three stream handles.
  const BOOL started = CreateProcessW(executable.wstring().c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, directory.c_str(), &startup, &process);
  // The child holds its own inherited handles, so the test's copies can go whether or not the
  // start succeeded.
  if (startup.hStdInput != nullptr) CloseHandle(startup.hStdInput);
  CloseHandle(startup.hStdOutput);
  CloseHandle(startup.hStdError);
  if (started == 0) return result;
  DWORD exit_code = 0;
  const bool ended = WaitForSingleObject(process.hProcess, static_cast<DWORD>(limit_seconds) * 1000) ==
                         WAIT_OBJECT_0 &&
                     GetExitCodeProcess(process.hProcess, &exit_code) != 0;
  if (!ended) {
    // TerminateProcess only asks for the end; the wait after it makes sure the child has stopped
    // writing before its files are read.
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
    ADD_FAILURE() << argv[0] << " still running after " << limit_seconds << " s";
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // Keeps the low 8 bits, the range of a POSIX exit status: 0xC0000005 becomes 5. After a timeout
  // the status stays as RunResult sets it.
  if (ended) result.status = static_cast<int>(exit_code & 0xFF);
  result.out = slurp(capture / "out");
  result.err = slurp(capture / "err");
  return result;
}

#else

RunResult run(const std::vector<std::string>& argv, const fs::path& folder, const std::string& stdin_path,
              int limit_seconds, long long file_size_limit) {
  const TempDir capture;
  const std::string out_path = (capture / "out").string();
  const std::string err_path = (capture / "err").string();
  // execvp takes pointers to writable strings, and `args` points into `copy`, so `copy` must not
  // change once they are taken. Both are built before the fork, leaving the child little more than
  // system calls.
  std::vector<std::string> copy = argv;
  std::vector<char*> args;
  for (std::string& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  const std::string directory = folder.empty() ? std::string(".") : folder.string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The files are opened before chdir, so a relative stdin_path is looked up from the caller's
    // folder, not from `folder`.
    const int in = ::open(stdin_path.empty() ? "/dev/null" : stdin_path.c_str(), O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // 126 means the setup failed and 127 below that exec did. _exit skips the exit handlers and
    // stdio buffers copied from the test process, which would otherwise run or be flushed twice.
    if (in < 0 || out < 0 || err < 0 || ::chdir(directory.c_str()) != 0) ::_exit(126);
    if (file_size_limit >= 0) {
      // Soft and hard limit are equal, so the child cannot raise the soft one again. The limit
      // also covers its captured stdout and stderr, which are ordinary files.
      const rlimit limit{static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
      ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  RunResult result;
  if (pid < 0) return result;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_seconds);
  // With WNOHANG, waitpid returns 0 while the child runs, so this polls every 5 ms until it ends
  // or the deadline passes.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << argv[0] << " still running after " << limit_seconds << " s";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result.signalled = WIFSIGNALED(status);
  // Follows the shell's convention: a child killed by SIGKILL (9), as after a timeout, reports
  // 137.
  result.status = result.signalled ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  result.out = slurp(out_path);
  result.err = slurp(err_path);
  return result;
}

// With pipefail a failure anywhere in a pipeline shows in the status: `false | cat` gives 1, not
// 0.
RunResult shell(const std::string& command, const fs::path& folder) {
  return run({"/bin/bash", "-o", "pipefail", "-c", command}, folder);
}

// Starts the program and returns at once; running() or wait() collects its end. A stream with an
// empty path goes to /dev/null.
Child::Child(const std::vector<std::string>& argv, const fs::path& folder, const fs::path& err_path,
             const fs::path& out_path, const fs::path& in_path, int err_fd) {
  std::vector<std::string> copy = argv;
  std::vector<char*> args;
  for (std::string& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  const std::string directory = folder.empty() ? std::string(".") : folder.string();
  const auto or_null = [](const fs::path& path) { return path.empty() ? std::string("/dev/null") : path.string(); };
  const std::string in = or_null(in_path);
  const std::string out = or_null(out_path);
  const std::string err = or_null(err_path);
  pid_ = ::fork();
  if (pid_ == 0) {
    const int in_fd = ::open(in.c_str(), O_RDONLY);
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A descriptor given by the caller takes precedence over err_path, and it stays open in the
    // test process for the caller to close.
    const int error_fd = err_fd >= 0 ? err_fd : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in_fd < 0 || out_fd < 0 || error_fd < 0 || ::chdir(directory.c_str()) != 0) ::_exit(126);
    ::dup2(in_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(error_fd, 2);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
}

// running() also reaps a child that has already ended, so neither branch leaves a zombie.
Child::~Child() {
  if (pid_ > 0 && running()) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

// A successful waitpid releases the pid, which the system may then reuse. ended_ remembers that,
// so the pid is not waited for again and status_ keeps its value.
bool Child::running() {
  if (pid_ <= 0 || ended_) return false;
  ended_ = ::waitpid(pid_, &status_, WNOHANG) == pid_;
  return !ended_;
}

// Going through running() first keeps the signal from reaching a pid that has been reaped; for an
// ended child the answer is false.
bool Child::signal(int signal_number) { return running() && ::kill(pid_, signal_number) == 0; }

// Returns the raw waitpid status, to be taken apart with WIFEXITED and the like: exit code 3 comes
// back as 768 on Linux. Calling it again after the end returns the same value.
int Child::wait(int limit_seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_seconds);
  while (running()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status_, 0);
      // Set by hand because the blocking waitpid above bypasses running(), which would otherwise
      // wait for a pid already reaped.
      ended_ = true;
      ADD_FAILURE() << "still running " << limit_seconds << " s after it was waited for";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

// After finish() pid_ is -1 and only the descriptors are left to close.
WatchedRun::~WatchedRun() {
  if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // A terminal uses one descriptor for both directions, which must be closed only once; pipes have
  // two.
  if (input_ >= 0 && input_ != output_) ::close(input_);
  if (output_ >= 0) ::close(output_);
}

// `prepare` runs in the child between fork and exec and wires up its streams; returning false ends
// the child with 126. What it changes there does not reach the test process.
template <typename Prepare>
void WatchedRun::start(const std::vector<std::string>& argv, Prepare prepare) {
  std::vector<std::string> copy = argv;
  std::vector<char*> args;
  for (std::string& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    if (!prepare()) ::_exit(126);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
}

// Waits up to wait_ms for the first output only, then takes what is already there without waiting
// again.
void WatchedRun::read_available(int wait_ms) {
  pollfd p{output_, POLLIN, 0};
  char buffer[4096];
  while (::poll(&p, 1, wait_ms) > 0 && (p.revents & POLLIN) != 0) {
    const ssize_t n = ::read(output_, buffer, sizeof buffer);
    if (n <= 0) return;
    transcript_.append(buffer, static_cast<std::size_t>(n));
    wait_ms = 0;
  }
}

// Searches the whole transcript, so text split over two reads is found, and so is text shown
// before the call: wait for something that has not appeared yet.
bool WatchedRun::shows(const std::string& text, int limit_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (transcript_.find(text) == std::string::npos) {
    // Recomputed on each pass, so output trickling in cannot stretch the limit.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{output_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[256];
    const ssize_t n = ::read(output_, buffer, sizeof buffer);
    if (n <= 0) return false;
    transcript_.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// ASSERT_EQ leaves only this function; the calling test goes on unless it checks for the failure.
void WatchedRun::type(const std::string& keys) {
  ASSERT_EQ(::write(input_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

void WatchedRun::signal(int signal_number) {
  // The guard matters: pid_ is -1 after finish(), and kill(-1, ...) would signal every process the
  // user may signal.
  if (pid_ > 0) ::kill(pid_, signal_number);
}

// Returns the exit code, 128 plus the signal number (130 for SIGINT), or -1 if the child never
// started or was killed at the deadline.
int WatchedRun::finish(int limit_ms) {
  if (pid_ <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  int status = 0;
  int result = -1;
  rusage usage{};
  for (;;) {
    // Reading while waiting keeps the child from blocking on a full pipe or terminal, which would
    // stop it from ever ending.
    read_available(5);
    // wait4 rather than waitpid, as it also gives the resource usage of this one child.
    if (::wait4(pid_, &status, WNOHANG, &usage) == pid_) {
      result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::wait4(pid_, &status, 0, &usage);
      break;
    }
  }
  const auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  cpu_seconds_ = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  pid_ = -1;
  // Collects what the child wrote between the last read and its end.
  read_available(0);
  return result;
}

TerminalRun::TerminalRun(const std::vector<std::string>& argv, const fs::path& folder,
                         const std::vector<std::string>& environment) {
  int master = -1;
  if (::openpty(&master, &slave_, nullptr, nullptr, nullptr) != 0) return;
  output_ = input_ = master;
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
  ::tcgetattr(slave_, &before_);
  // putenv keeps the pointer instead of copying, so the strings must live until exec. It is called
  // in the child, leaving the test's own environment alone.
  std::vector<std::string> variables = environment;
  start(argv, [&] {
    for (std::string& v : variables) ::putenv(v.data());
    // login_tty starts a new session with the slave as controlling terminal and as streams 0 to 2.
    // It closes the descriptor it is given, hence the dup.
    return (folder.empty() || ::chdir(folder.c_str()) == 0) && ::login_tty(::dup(slave_)) == 0;
  });
}

TerminalRun::~TerminalRun() {
  // Held open until here: on Linux the master reports a hang-up once the last slave descriptor is
  // closed.
  if (slave_ >= 0) ::close(slave_);
}

PipeRun::PipeRun(const std::vector<std::string>& argv, Input input, const std::string& waiting) {
  int in[2];
  int out[2];
  // Close-on-exec keeps the child from inheriting the write end of its own stdin, which would
  // prevent end of file; the dup2 copies do not carry the flag.
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  output_ = out[0];
  input_ = in[1];
  // Written before there is a reader, so `waiting` must fit in the pipe's buffer or this write
  // blocks.
  if (::write(input_, waiting.data(), waiting.size()) != static_cast<ssize_t>(waiting.size())) {
    ADD_FAILURE() << "cannot put the waiting input in its pipe";
  }
  if (input != Input::open) {
    ::close(input_);
    // With the write end closed the child reads `waiting` and then end of file. The -1 keeps the
    // destructor from closing the descriptor again.
    input_ = -1;
  }
  start(argv, [&] {
    const int stdin_fd = input == Input::null_device ? ::open("/dev/null", O_RDONLY) : in[0];
    return stdin_fd >= 0 && ::dup2(stdin_fd, 0) == 0 && ::dup2(out[1], 1) == 1;
  });
  ::close(in[0]);
  ::close(out[1]);
}

#endif

}  // namespace zp::test_support
