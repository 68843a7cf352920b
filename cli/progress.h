// What the user sees on standard error while files are processed: a
// progress bar (overall, each running file, and the speed in multiples of
// real time) when standard error is a terminal, and whole lines (errors,
// the -v report) that never tear the bar. Owns the drawing thread; knows
// nothing of sound files beyond frame counts and rates.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zp::cli {

class Progress {
 public:
  // One slot per file, named for the bar. With `bar` false nothing but
  // print()'s lines is ever written.
  Progress(bool bar, std::vector<std::string> names);
  ~Progress();  // stops drawing and clears the bar
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // The file in `slot` starts: `frames` long (0 or less: unknown) at `rate` Hz.
  void begin(std::size_t slot, std::int64_t frames, int rate);
  void advance(std::size_t slot, std::int64_t frames_done);
  void end(std::size_t slot);

  // One line on standard error (a newline is added).
  void print(const std::string& line);

  // The last line: the bar is cleared and never drawn again.
  void finish(const std::string& line);

  // Seconds of audio processed so far, over all files; the wall time since
  // the start; and their ratio, the speed in multiples of real time.
  double audio_seconds() const;
  double wall_seconds() const;
  double speed() const;

  // The bar as it would be drawn now, before it is cut to the terminal:
  // "[#########-----------] 45%  2/5 files  310x real time | a.wav 80% | b.wav 10%".
  std::string bar_line() const;

 private:
  struct Slot {
    std::string name;
    std::atomic<std::int64_t> frames{0};
    std::atomic<std::int64_t> done{0};
    std::atomic<int> rate{0};
    std::atomic<int> state{0};  // 0 waiting, 1 running, 2 ended
  };

  void draw_loop();
  void draw_locked();

  bool bar_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;  // held while writing to standard error
  std::condition_variable wake_;
  bool stopping_ = false;
  bool drawn_ = false;  // a bar is on the screen
  std::thread drawer_;
};

}  // namespace zp::cli
