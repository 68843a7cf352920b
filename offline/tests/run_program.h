// Test support: runs a built program in a given folder with its two console
// streams sent to files, and makes fresh temporary folders; fork and exec on
// POSIX, CreateProcessW on Windows. It knows nothing of what the programs do.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace zp::test {

inline constexpr std::uint64_t NO_FILE_SIZE_LIMIT = std::numeric_limits<std::uint64_t>::max();

// A new, empty folder under the system's temporary folder.
inline std::filesystem::path make_temporary_directory(const std::string& prefix) {
  std::random_device seed;
  std::mt19937_64 rng(seed());
  for (;;) {
    const auto path = std::filesystem::temp_directory_path() /
                      (prefix + "_" + std::to_string(rng() % 1000000000000ULL));
    if (std::filesystem::create_directory(path)) return path;
  }
}

#ifdef _WIN32

inline std::wstring quoted_argument(const std::wstring& argument) {
  // Enough for the arguments of these tests: no quote or trailing backslash.
  return argument.find_first_of(L" \t") == std::wstring::npos && !argument.empty()
             ? argument
             : L"\"" + argument + L"\"";
}

inline HANDLE inheritable_file(const std::filesystem::path& path) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(path.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Returns the exit status as a POSIX shell would see it (its low 8 bits), or
// -1 if the program could not be run or did not end within the time limit
// (then it is killed). Windows has no file-size limit: it must be
// NO_FILE_SIZE_LIMIT.
inline int run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::filesystem::path& cwd, const std::filesystem::path& out_path,
                       const std::filesystem::path& err_path,
                       std::uint64_t file_size_limit, unsigned time_limit_seconds) {
  if (file_size_limit != NO_FILE_SIZE_LIMIT) return -1;
  // Made absolute here: the program is named from the test's folder, not cwd.
  const std::filesystem::path executable = std::filesystem::absolute(program);
  std::wstring command = quoted_argument(executable.wstring());
  for (const std::string& arg : args) command += L" " + quoted_argument(std::filesystem::path(arg).wstring());

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = inheritable_file(out_path);
  startup.hStdError = inheritable_file(err_path);
  PROCESS_INFORMATION process{};
  const std::wstring directory = cwd.wstring();
  const BOOL started = CreateProcessW(executable.wstring().c_str(), command.data(), nullptr, nullptr,
                                      TRUE, 0, nullptr, directory.c_str(), &startup, &process);
  CloseHandle(startup.hStdOutput);
  CloseHandle(startup.hStdError);
  if (started == 0) return -1;
  DWORD exit_code = 0;
  const bool ended = WaitForSingleObject(process.hProcess, time_limit_seconds * 1000) == WAIT_OBJECT_0 &&
                     GetExitCodeProcess(process.hProcess, &exit_code) != 0;
  if (!ended) TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return ended ? static_cast<int>(exit_code & 0xFF) : -1;
}

#else

// Returns the exit status as the shell sees it, or -1 if the program did not
// end normally (a run past the time limit is killed by SIGALRM). A file-size
// limit (bytes) makes writes past it fail with EFBIG.
inline int run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::filesystem::path& cwd, const std::filesystem::path& out_path,
                       const std::filesystem::path& err_path,
                       std::uint64_t file_size_limit, unsigned time_limit_seconds) {
  std::vector<std::string> strings = {program.string()};
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  const std::string directory = cwd.string();

  const int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(directory.c_str()) != 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) _exit(126);
    if (file_size_limit != NO_FILE_SIZE_LIMIT) {
      const rlimit limit = {file_size_limit, file_size_limit};
      ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::alarm(time_limit_seconds);  // survives exec: a run that hangs is killed
    ::execv(argv[0], argv.data());
    _exit(127);
  }
  ::close(out_fd);
  ::close(err_fd);
  int wait_status = 0;
  if (pid > 0 && ::waitpid(pid, &wait_status, 0) == pid && WIFEXITED(wait_status)) {
    return WEXITSTATUS(wait_status);
  }
  return -1;
}

#endif

}  // namespace zp::test
