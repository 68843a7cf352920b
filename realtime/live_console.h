// What the live loop talks to besides the sound devices: where its key
// presses come from and where it shows its controls and its mode. The
// console (ConsoleKeys in console.h) is one; tests use scripts. It owns no
// terminal state itself; poll_console does the key step through it.
#pragma once

#include <cstdint>

namespace zp {

// What the output ring receives: the input sample itself (Through) or the
// frame processor's output (Processing). Through at the start.
enum class Mode : std::int32_t { Through = 0, Processing = 1 };

class LiveConsole {
 public:
  virtual ~LiveConsole() = default;
  // True when a key press (or the end of the input) is waiting; returns at once
  // and leaves the key where it is.
  virtual bool key_waiting() = 0;
  // Removes the waiting key and returns its character code (space 0x20,
  // Enter 0x0D); called only after key_waiting returned true.
  virtual int read_key() = 0;
  // A descriptor that becomes readable when a key (or an end) may be waiting,
  // or -1 when there is none; the loop waits on it while it is idle.
  virtual int wait_fd() const = 0;
  // The streams have started in `mode`: by default print_controls' three
  // lines on standard output.
  virtual void show_controls(Mode mode);
  // The mode is now `mode`: by default its name ("Processing\n" or
  // "Through\n") on standard output.
  virtual void show_mode(Mode mode);
};

}  // namespace zp
