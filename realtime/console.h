// The live programs' console: the three start lines, the key step of every
// loop pass (space switches Through and Processing, Enter ends), and
// ConsoleKeys, the keys of standard input. It does no audio.
//
// ConsoleKeys, built from standard input. Construct it before any thread
// starts: it blocks SIGINT, SIGTERM and SIGHUP with pthread_sigmask (threads
// started later inherit the mask) and reads them from a signalfd, so a signal
// is never handled asynchronously and reads as Enter: the run tears down and
// ends with status 0. On a terminal it turns off echo and canonical input and
// keeps carriage return as 0x0D (ICRNL, INLCR, IGNCR off); ISIG stays on, so
// Ctrl-C arrives as SIGINT through the same signalfd. The terminal settings
// and the signal mask are restored by the destructor, which every way out of
// the run passes through. When standard input is not a terminal its bytes are
// keys as they arrive, a line feed reads as Enter as a carriage return does
// (so `printf ' \n' | liveproc-lag1` switches once, then ends), and its end
// (or a read error) reads as Enter.
// wait_fd() is an epoll descriptor over standard input and the signalfd;
// standard input that epoll cannot watch (a regular file, /dev/null) is left
// out of it: such input is always readable, so the loop never waits on it.
//
// On Windows (console_windows.cpp) keys come from ReadConsoleInputW with
// line input and echo off, Ctrl-C and closing the window from a
// SetConsoleCtrlHandler handler, and both read as Enter; a pipe or a file on
// standard input gives its bytes as keys, its end Enter, as above (a pipe is
// read by a thread of its own: wine cannot peek into one). The console mode
// is restored by the destructor. wait_fd() is the C runtime's
// descriptor 0 while standard input is a console (the backend waits on its
// handle), -1 otherwise.
#pragma once

#ifdef _WIN32
#include <memory>
#else
#include <signal.h>
#include <termios.h>
#endif

#include <cstdint>

#include "realtime/live_console.h"

namespace zp {

inline constexpr int KEY_SPACE = 0x20;
inline constexpr int KEY_ENTER = 0x0D;

// Prints the three start lines: the two keys, then the initial mode.
void print_controls();

// The key step: handles at most one waiting key. Space switches `mode` and
// shows its new name through the console (show_mode); Enter returns true
// (the run is to end); any other key changes nothing. Only the low 8 bits of
// a key are compared.
bool poll_console(LiveConsole& console, Mode& mode);

class ConsoleKeys : public LiveConsole {
 public:
  ConsoleKeys();
  ~ConsoleKeys() override;
  ConsoleKeys(const ConsoleKeys&) = delete;
  ConsoleKeys& operator=(const ConsoleKeys&) = delete;

  bool key_waiting() override;
  int read_key() override;
#ifdef _WIN32
  int wait_fd() const override;

 private:
  void take_input();

  struct PipeReader;

  void* input_ = nullptr;  // the standard input handle
  int input_kind_ = 0;     // console, pipe, other (console_windows.cpp)
  unsigned long saved_mode_ = 0;  // the console's input mode before the run
  std::shared_ptr<PipeReader> pipe_;  // shared with the thread that reads a pipe
#else
  int wait_fd() const override { return epoll_fd_; }

 private:
  void take_input();

  int signal_fd_ = -1;  // SIGINT, SIGTERM, SIGHUP; -1 if it could not be made
  int epoll_fd_ = -1;   // standard input and signal_fd_
  bool terminal_ = false;
  termios saved_terminal_{};
  sigset_t saved_mask_{};
#endif
  int pending_key_ = -1;  // a byte taken from standard input, not yet read
  bool ended_ = false;    // a signal, or the end of standard input: reads as Enter
};

}  // namespace zp
