// File identities, binary standard streams and the output's removal on a
// signal: fstat/stat and sigaction on POSIX; on Windows
// GetFileInformationByHandle, whose volume serial number and file index name
// a file whatever path or hard link reached it, and a console control
// handler. A signal handler reaches only what this file keeps for it: the
// guarded output, written while no handler is installed.
#include "offline/platform_files.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <sys/stat.h>

#include <atomic>
#else
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#endif

namespace zp {

#ifdef _WIN32

namespace {

FileIdentity identity_of_handle(HANDLE handle) {
  FileIdentity identity;
  BY_HANDLE_FILE_INFORMATION info{};
  if (handle == INVALID_HANDLE_VALUE || GetFileInformationByHandle(handle, &info) == 0) {
    return identity;
  }
  identity.known = true;
  identity.regular = GetFileType(handle) == FILE_TYPE_DISK &&
                     (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  identity.device = info.dwVolumeSerialNumber;
  identity.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return identity;
}

}  // namespace

FileIdentity identity_of_stream(std::FILE* stream) {
  return identity_of_handle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
}

// Opened for no access at all, sharing everything: it disturbs no other user
// of the file. FILE_FLAG_BACKUP_SEMANTICS lets it open a directory too.
FileIdentity identity_of_path(const std::string& name) {
  const HANDLE handle =
      CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const FileIdentity identity = identity_of_handle(handle);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  return identity;
}

bool stream_extent(std::FILE* stream, std::uint64_t& size, std::uint64_t& position) {
  struct _stat64 status {};
  const __int64 at = _ftelli64(stream);
  if (_fstat64(_fileno(stream), &status) != 0 || at < 0 || status.st_size < 0) return false;
  size = static_cast<std::uint64_t>(status.st_size);
  position = static_cast<std::uint64_t>(at);
  return true;
}

void use_binary_standard_streams() {
  std::fflush(stdout);
  std::fflush(stderr);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

namespace {

std::atomic<bool> output_guarded{false};
std::atomic<bool> console_interrupt{false};

// Runs on a thread of its own: it only asks the run to end. Closing the
// console ends the process when this returns, so then it waits for the run
// to take back its output and end the process itself.
BOOL WINAPI on_console_event(DWORD event) {
  if (!output_guarded.load()) return FALSE;
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  console_interrupt.store(true);
  if (event == CTRL_CLOSE_EVENT) Sleep(INFINITE);
  return TRUE;
}

}  // namespace

OutputRemovalOnSignal::OutputRemovalOnSignal(const std::string& /*name*/, const FileIdentity& /*opened*/) {
  output_guarded.store(true);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

OutputRemovalOnSignal::~OutputRemovalOnSignal() {
  SetConsoleCtrlHandler(on_console_event, FALSE);
  output_guarded.store(false);
}

bool OutputRemovalOnSignal::interrupted() { return console_interrupt.load(); }

void OutputRemovalOnSignal::end_interrupted_run() {
  std::fflush(nullptr);
  ExitProcess(CONTROL_C_EXIT);  // 0xC000013A, as Ctrl-C ends a program
}

#else

namespace {

FileIdentity identity_of_stat(const struct stat& status) {
  FileIdentity identity;
  identity.known = true;
  identity.regular = S_ISREG(status.st_mode);
  identity.device = static_cast<std::uint64_t>(status.st_dev);
  identity.index = static_cast<std::uint64_t>(status.st_ino);
  return identity;
}

}  // namespace

FileIdentity identity_of_stream(std::FILE* stream) {
  struct stat status {};
  return ::fstat(::fileno(stream), &status) == 0 ? identity_of_stat(status) : FileIdentity{};
}

FileIdentity identity_of_path(const std::string& name) {
  struct stat status {};
  return ::stat(name.c_str(), &status) == 0 ? identity_of_stat(status) : FileIdentity{};
}

bool stream_extent(std::FILE* stream, std::uint64_t& size, std::uint64_t& position) {
  struct stat status {};
  const off_t at = ::ftello(stream);
  if (::fstat(::fileno(stream), &status) != 0 || at < 0 || status.st_size < 0) return false;
  size = static_cast<std::uint64_t>(status.st_size);
  position = static_cast<std::uint64_t>(at);
  return true;
}

void use_binary_standard_streams() {}  // POSIX streams never translate line ends

namespace {

// Every signal whose default action ends the program.
constexpr int ENDING_SIGNALS[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGPIPE, SIGXFSZ,
                                  SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF};
constexpr std::size_t ENDING_SIGNAL_COUNT = std::size(ENDING_SIGNALS);

// What the handler takes back; set before any handler is installed.
const char* guarded_name = nullptr;
FileIdentity guarded_file;
struct sigaction replaced[ENDING_SIGNAL_COUNT];
bool installed[ENDING_SIGNAL_COUNT] = {};

// Only async-signal-safe calls: the same steps as a failed run's removal,
// then the signal again under its default action.
extern "C" void take_back_output_and_end(int signal_number) {
  struct stat status {};
  if (::stat(guarded_name, &status) == 0 && same_file(identity_of_stat(status), guarded_file) &&
      S_ISREG(status.st_mode) && ::truncate(guarded_name, 0) == 0 &&
      ::lstat(guarded_name, &status) == 0 && !S_ISLNK(status.st_mode)) {
    ::unlink(guarded_name);
  }
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);  // delivered when this handler returns
}

}  // namespace

OutputRemovalOnSignal::OutputRemovalOnSignal(const std::string& name, const FileIdentity& opened) {
  guarded_name = name.c_str();
  guarded_file = opened;
  struct sigaction action {};
  action.sa_handler = take_back_output_and_end;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : ENDING_SIGNALS) sigaddset(&action.sa_mask, signal_number);
  for (std::size_t i = 0; i < ENDING_SIGNAL_COUNT; ++i) {
    struct sigaction current {};
    ::sigaction(ENDING_SIGNALS[i], nullptr, &current);
    // Ignored (nohup) or the caller's own (a fuzzer's timer, a host's
    // handler): the signal does not end the program, so it stays as it is.
    if (current.sa_handler != SIG_DFL) continue;
    installed[i] = ::sigaction(ENDING_SIGNALS[i], &action, &replaced[i]) == 0;
  }
}

OutputRemovalOnSignal::~OutputRemovalOnSignal() {
  for (std::size_t i = 0; i < ENDING_SIGNAL_COUNT; ++i) {
    if (installed[i]) ::sigaction(ENDING_SIGNALS[i], &replaced[i], nullptr);
    installed[i] = false;
  }
  guarded_name = nullptr;
}

bool OutputRemovalOnSignal::interrupted() { return false; }

void OutputRemovalOnSignal::end_interrupted_run() { std::abort(); }  // never asked for: interrupted() is false

#endif

bool same_file(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.device == b.device && a.index == b.index;
}

}  // namespace zp
