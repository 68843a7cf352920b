// Where the live loop's key presses come from: the console (ConsoleKeys in
// console.h) or, in tests, a script. It owns no terminal state itself and
// knows nothing of modes or messages; poll_console does the key step.
#pragma once

namespace zp {

class KeySource {
 public:
  virtual ~KeySource() = default;
  // True when a key press (or the end of the input) is waiting; returns at once
  // and leaves the key where it is.
  virtual bool key_waiting() = 0;
  // Removes the waiting key and returns its character code (space 0x20,
  // Enter 0x0D); called only after key_waiting returned true.
  virtual int read_key() = 0;
  // A descriptor that becomes readable when a key (or an end) may be waiting,
  // or -1 when there is none; the loop waits on it while it is idle.
  virtual int wait_fd() const = 0;
};

}  // namespace zp
