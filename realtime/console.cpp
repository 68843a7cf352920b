// The key step and the console messages, and the keys of standard input over
// termios, a signalfd and epoll (see console.h for the terminal and signal
// rules).
#include "realtime/console.h"

#ifndef _WIN32
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <cstdio>

namespace zp {
namespace {

// Every message is shown at once, whatever standard output is.
void print_message(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

}  // namespace

void print_controls() {
  print_message("[space]--> Through <=> Processing\n");
  print_message("[Enter]--> End\n");
  print_message("Through\n");
}

void LiveConsole::show_controls(Mode /*mode*/) { print_controls(); }

void LiveConsole::show_mode(Mode mode) {
  print_message(mode == Mode::Processing ? "Processing\n" : "Through\n");
}

bool poll_console(LiveConsole& console, Mode& mode) {
  if (!console.key_waiting()) return false;
  const int key = console.read_key() & 0xFF;
  if (key == KEY_SPACE) {
    mode = mode == Mode::Through ? Mode::Processing : Mode::Through;
    console.show_mode(mode);
  }
  return key == KEY_ENTER;
}

// Both platforms' ConsoleKeys: take_input() fills pending_key_ or ended_.
bool ConsoleKeys::key_waiting() {
  if (pending_key_ < 0 && !ended_) take_input();
  return pending_key_ >= 0 || ended_;
}

int ConsoleKeys::read_key() {
  if (pending_key_ >= 0) {
    const int key = pending_key_;
    pending_key_ = -1;
    return key;
  }
  return ended_ ? KEY_ENTER : -1;
}

// The keys of standard input on POSIX; Windows has console_windows.cpp.
#ifndef _WIN32

namespace {

void watch_readable(int epoll_fd, int fd) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = fd;
  epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &event);  // fails for a regular file: see console.h
}

}  // namespace

ConsoleKeys::ConsoleKeys() {
  sigset_t end_signals;
  sigemptyset(&end_signals);
  sigaddset(&end_signals, SIGINT);
  sigaddset(&end_signals, SIGTERM);
  sigaddset(&end_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &end_signals, &saved_mask_);
  signal_fd_ = signalfd(-1, &end_signals, SFD_NONBLOCK | SFD_CLOEXEC);
  // Without a signalfd the blocked signals could never be seen: give them
  // back their usual actions rather than make Ctrl-C do nothing.
  if (signal_fd_ < 0) pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);

  epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  if (epoll_fd_ >= 0) {
    watch_readable(epoll_fd_, STDIN_FILENO);
    if (signal_fd_ >= 0) watch_readable(epoll_fd_, signal_fd_);
  }

  terminal_ = isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &saved_terminal_) == 0;
  if (terminal_) {
    termios keys = saved_terminal_;
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    keys.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);  // Enter stays 0x0D
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    // TCSANOW, not TCSAFLUSH: keys typed while the program starts are kept.
    tcsetattr(STDIN_FILENO, TCSANOW, &keys);
  }
}

ConsoleKeys::~ConsoleKeys() {
  if (terminal_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal_);
  if (epoll_fd_ >= 0) close(epoll_fd_);
  if (signal_fd_ >= 0) {
    // Take the signals that came after the end, so that restoring the mask
    // does not deliver them with their default action.
    signalfd_siginfo info;
    while (read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    }
    close(signal_fd_);
    pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
  }
}

// Takes one byte, or the end, from standard input without waiting. One byte
// at a time, so that what is still unread stays in the descriptor and keeps
// wait_fd() readable.
void ConsoleKeys::take_input() {
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signal_fd_, POLLIN, 0}};  // a -1 fd is skipped
  if (poll(fds, 2, 0) <= 0) return;
  if ((fds[1].revents & POLLIN) != 0) {
    signalfd_siginfo info;
    if (read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      ended_ = true;
      return;
    }
  }
  if (fds[0].revents == 0) return;
  unsigned char byte = 0;
  const ssize_t count = read(STDIN_FILENO, &byte, 1);
  if (count == 1) {
    // From a pipe or a file a line ends with a line feed: that is Enter too.
    pending_key_ = !terminal_ && byte == '\n' ? KEY_ENTER : byte;
  } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
    ended_ = true;  // end of input, hang-up or a closed descriptor
  }
}

#endif  // _WIN32

}  // namespace zp
