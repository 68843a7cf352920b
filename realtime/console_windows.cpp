// The keys of standard input on Windows (see console.h): console key events
// through ReadConsoleInputW, the bytes of a pipe or file otherwise, and the
// console's control events (Ctrl-C, Ctrl-Break, closing the window, logoff,
// shutdown) through SetConsoleCtrlHandler, all of which read as Enter.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "realtime/console.h"

namespace zp {
namespace {

enum InputKind : int { INPUT_NONE, INPUT_CONSOLE, INPUT_PIPE, INPUT_OTHER };

// How long a close, logoff or shutdown event holds the process: it ends as
// soon as the handler returns, and Windows allows a handler 5 seconds.
constexpr DWORD CLOSE_WAIT_MS = 4000;

// The handler has no context argument and runs on a thread of its own, so
// what it shares with the run lives here: one flag it sets and one event it
// waits on. The process has one console and one ConsoleKeys.
std::atomic<bool> g_control_event{false};
std::atomic<HANDLE> g_run_finished{nullptr};

BOOL WINAPI on_console_control(DWORD type) {
  g_control_event.store(true, std::memory_order_release);
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
    // Returning ends the process: first let the run tear down its devices
    // and give the console its mode back.
    const HANDLE finished = g_run_finished.load(std::memory_order_acquire);
    if (finished != nullptr) WaitForSingleObject(finished, CLOSE_WAIT_MS);
  }
  return TRUE;
}

// The character a console input record carries as a key press, or 0 when it
// is no such press: key releases, Shift, Ctrl or Alt alone, other events.
int key_of(const INPUT_RECORD& record) {
  if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) return 0;
  return static_cast<int>(record.Event.KeyEvent.uChar.UnicodeChar);
}

}  // namespace

ConsoleKeys::ConsoleKeys() {
  // Messages end in a line feed alone, as on every other system.
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);

  g_run_finished.store(CreateEventW(nullptr, TRUE, FALSE, nullptr), std::memory_order_release);
  SetConsoleCtrlHandler(on_console_control, TRUE);

  input_ = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (input_ == nullptr || input_ == INVALID_HANDLE_VALUE) {
    input_kind_ = INPUT_NONE;
  } else if (GetConsoleMode(input_, &mode) != 0) {
    input_kind_ = INPUT_CONSOLE;
    saved_mode_ = mode;
    // Key events only, no line editing and no echo; Ctrl-C stays a control
    // event (ENABLE_PROCESSED_INPUT). Keys typed while starting are kept.
    SetConsoleMode(input_, ENABLE_PROCESSED_INPUT | (mode & ENABLE_EXTENDED_FLAGS));
    // A first look at the input now, not only after the devices have
    // opened: wine's console on a terminal starts taking the terminal's
    // keys (unechoed) at the first wait on its handle, a little later.
    WaitForSingleObject(input_, 0);
  } else {
    input_kind_ = GetFileType(input_) == FILE_TYPE_PIPE ? INPUT_PIPE : INPUT_OTHER;
  }
}

ConsoleKeys::~ConsoleKeys() {
  if (input_kind_ == INPUT_CONSOLE) SetConsoleMode(input_, saved_mode_);
  std::fflush(stdout);
  const HANDLE finished = g_run_finished.exchange(nullptr, std::memory_order_acq_rel);
  SetConsoleCtrlHandler(on_console_control, FALSE);
  if (finished != nullptr) {
    SetEvent(finished);  // a waiting close handler lets the process end now
    // While a handler may still wait on it, the event stays open; the
    // process is about to end, which closes it.
    if (!g_control_event.load(std::memory_order_acquire)) CloseHandle(finished);
  }
}

int ConsoleKeys::wait_fd() const { return input_kind_ == INPUT_CONSOLE ? 0 : -1; }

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

// Takes one key, or the end, without waiting. Console records that are no
// key press are dropped on the way, so the console handle is signalled only
// while a key press (or a record not yet looked at) waits.
void ConsoleKeys::take_input() {
  if (g_control_event.load(std::memory_order_acquire)) {
    ended_ = true;
    return;
  }
  switch (input_kind_) {
    case INPUT_CONSOLE: {
      // The handle is signalled while any record waits: a cheap test, where
      // asking the console for its records goes to the console's host.
      if (WaitForSingleObject(input_, 0) != WAIT_OBJECT_0) return;
      DWORD waiting = 0;
      while (GetNumberOfConsoleInputEvents(input_, &waiting) != 0 && waiting > 0) {
        INPUT_RECORD record{};
        DWORD got = 0;
        if (ReadConsoleInputW(input_, &record, 1, &got) == 0 || got == 0) return;
        if (const int key = key_of(record); key != 0) {
          pending_key_ = key;
          return;
        }
      }
      return;
    }
    case INPUT_PIPE: {
      DWORD available = 0;
      if (PeekNamedPipe(input_, nullptr, 0, nullptr, &available, nullptr) == 0) {
        ended_ = true;  // the writer closed the pipe
        return;
      }
      if (available == 0) return;
      break;
    }
    case INPUT_OTHER:
      break;  // a file or a device such as NUL: a read returns at once
    default:
      ended_ = true;  // no standard input at all
      return;
  }
  unsigned char byte = 0;
  DWORD got = 0;
  if (ReadFile(input_, &byte, 1, &got, nullptr) != 0 && got == 1) {
    pending_key_ = byte;
  } else {
    ended_ = true;  // end of input or a read error
  }
}

}  // namespace zp
