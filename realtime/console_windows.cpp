// The keys of standard input on Windows (see console.h): console key events
// through ReadConsoleInputW, the bytes of a pipe or file otherwise, and the
// console's control events (Ctrl-C, Ctrl-Break, closing the window, logoff,
// shutdown) through SetConsoleCtrlHandler, all of which read as Enter.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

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

// A pipe gives no way to test for a waiting byte that works everywhere
// (wine's PeekNamedPipe does not support one), so a thread reads it, one
// byte at a time, into a one-byte mailbox, and reads the next only once
// that one was taken. The thread may stay blocked in a read after the run;
// it owns its share of this state, and the process's end stops it.
struct ConsoleKeys::PipeReader {
  std::mutex lock;
  std::condition_variable taken;
  int byte = -1;       // a byte read, not yet taken
  bool ended = false;  // the pipe's end or a read error; nothing more comes
  bool closing = false;  // the run is over: read no further

  static void run(const std::shared_ptr<PipeReader>& self, HANDLE input) {
    for (;;) {
      unsigned char byte = 0;
      DWORD got = 0;
      const bool read = ReadFile(input, &byte, 1, &got, nullptr) != 0 && got == 1;
      std::unique_lock<std::mutex> held(self->lock);
      if (!read) {
        self->ended = true;
        return;
      }
      self->byte = byte;
      self->taken.wait(held, [&] { return self->byte < 0 || self->closing; });
      if (self->closing) return;
    }
  }
};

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
  } else if (GetFileType(input_) == FILE_TYPE_PIPE) {
    input_kind_ = INPUT_PIPE;
    pipe_ = std::make_shared<PipeReader>();
    std::thread(PipeReader::run, pipe_, input_).detach();
  } else {
    input_kind_ = INPUT_OTHER;
  }
}

ConsoleKeys::~ConsoleKeys() {
  if (input_kind_ == INPUT_CONSOLE) SetConsoleMode(input_, saved_mode_);
  if (pipe_ != nullptr) {
    const std::lock_guard<std::mutex> held(pipe_->lock);
    pipe_->closing = true;
    pipe_->taken.notify_one();
  }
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
      const std::lock_guard<std::mutex> held(pipe_->lock);
      if (pipe_->byte >= 0) {
        pending_key_ = pipe_->byte == '\n' ? KEY_ENTER : pipe_->byte;  // a line's end is Enter too
        pipe_->byte = -1;
        pipe_->taken.notify_one();
      } else if (pipe_->ended) {
        ended_ = true;  // the writer closed the pipe
      }
      return;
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
    pending_key_ = byte == '\n' ? KEY_ENTER : byte;  // from a file a line's end is Enter too
  } else {
    ended_ = true;  // end of input or a read error
  }
}

}  // namespace zp
