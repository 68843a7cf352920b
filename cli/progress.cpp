// The bar is redrawn ten times a second by its own thread, on one line with
// a carriage return, cut to the terminal's width; the workers only store
// counters. A line printed while a bar is shown first erases the bar.
#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zp::cli {
namespace {

constexpr auto REDRAW_PERIOD = std::chrono::milliseconds(100);
constexpr int BAR_WIDTH = 20;  // characters
constexpr std::size_t DEFAULT_COLUMNS = 80;
constexpr const char* ERASE_LINE = "\r\033[K";

// The query fails when standard error is not a terminal, and some terminals report 0 columns; both
// cases fall back to the default, so the result is at least 1.
std::size_t terminal_columns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return DEFAULT_COLUMNS;
}

// Rounds down, so 0.999 shows 99% and 100% appears only once the fraction reaches 1. The clamp
// covers a file that yields more frames than it declared.
std::string percent(double fraction) {
  return std::to_string(static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100.0))) + "%";
}

std::string format_speed(double speed) {
  char text[32];
  std::snprintf(text, sizeof text, speed >= 10.0 ? "%.0fx" : "%.1fx", speed);
  return text;
}

}  // namespace

Progress::Progress(bool bar, std::vector<std::string> names)
    : bar_(bar), start_(std::chrono::steady_clock::now()) {
  for (std::string& name : names) {
    slots_.push_back(std::make_unique<Slot>());
    slots_.back()->name = std::move(name);
  }
  // Started after the slots are filled: the thread walks slots_ without a lock on it, which works
  // because the vector never changes again.
  if (bar_) drawer_ = std::thread([this] { draw_loop(); });
}

Progress::~Progress() {
  if (!bar_) return;
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so the drawer cannot check the flag, miss the change and then sleep
    // through the notification.
    stopping_ = true;
  }
  wake_.notify_all();
  drawer_.join();
  if (drawn_) std::fputs(ERASE_LINE, stderr);
  std::fflush(stderr);
}

void Progress::begin(std::size_t slot, std::int64_t frames, int rate) {
  Slot& s = *slots_[slot];
  s.frames = frames;
  s.rate = rate;
  // Stored last: a drawer that sees state 1 also sees this file's frames and rate.
  s.state = 1;
}

void Progress::advance(std::size_t slot, std::int64_t frames_done) { slots_[slot]->done = frames_done; }

void Progress::end(std::size_t slot) { slots_[slot]->state = 2; }

void Progress::print(const std::string& line) {
  std::lock_guard lock(mutex_);
  if (drawn_) std::fputs(ERASE_LINE, stderr);
  std::fputs(line.c_str(), stderr);
  std::fputc('\n', stderr);
  if (drawn_) draw_locked();
  std::fflush(stderr);
}

void Progress::finish(const std::string& line) {
  std::lock_guard lock(mutex_);
  if (drawn_) std::fputs(ERASE_LINE, stderr);
  // With drawn_ cleared, neither a later print() nor the destructor erases this last line.
  drawn_ = false;
  stopping_ = true;
  std::fputs(line.c_str(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

double Progress::audio_seconds() const {
  double seconds = 0.0;
  for (const auto& s : slots_) {
    const int rate = s->rate;
    // The rate is 0 until begin(), so a waiting file adds nothing and never divides by zero.
    if (rate > 0) seconds += static_cast<double>(s->done.load()) / rate;
  }
  return seconds;
}

double Progress::wall_seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

double Progress::speed() const {
  const double wall = wall_seconds();
  return wall > 0.0 ? audio_seconds() / wall : 0.0;
}

void Progress::draw_loop() {
  std::unique_lock lock(mutex_);
  do {
    draw_locked();
    // The wait releases the mutex, which lets print() in between redraws; it returns false on a
    // timeout, and the loop goes on.
    std::fflush(stderr);
  } while (!wake_.wait_for(lock, REDRAW_PERIOD, [this] { return stopping_; }));
}

void Progress::draw_locked() {
  if (stopping_) return;
  std::string line = bar_line();
  const std::size_t columns = terminal_columns();
  // One column stays free so the line cannot wrap, since the carriage return goes back only to the
  // start of the current row.
  if (line.size() >= columns) line.resize(columns - 1);
  std::fputs(ERASE_LINE, stderr);
  std::fputs(line.c_str(), stderr);
  drawn_ = true;
}

std::string Progress::bar_line() const {
  double total = 0.0;
  std::size_t ended = 0;
  std::string running;
  for (const auto& s : slots_) {
    const int state = s->state;
    if (state == 2) {
      total += 1.0;
      ++ended;
    } else if (state == 1) {
      const std::int64_t frames = s->frames;
      const double fraction = frames > 0 ? static_cast<double>(s->done.load()) / static_cast<double>(frames) : 0.0;
      total += std::min(fraction, 1.0);
      running += " | " + s->name + (frames > 0 ? std::string(" ") + percent(fraction) : "");
    }
  }
  // Files weigh the same whatever their length: with 2 of 5 ended and one a quarter done, 2.25 / 5
  // gives 45% and 9 of 20 marks. A file of unknown length counts 0 until it ends.
  const double fraction = slots_.empty() ? 1.0 : total / static_cast<double>(slots_.size());
  const int filled = static_cast<int>(std::floor(fraction * BAR_WIDTH));
  std::string line = std::string("[") + std::string(static_cast<std::size_t>(filled), '#') +
                     std::string(static_cast<std::size_t>(BAR_WIDTH - filled), '-') + "] " +
                     percent(fraction) + "  " + std::to_string(ended) + "/" +
                     std::to_string(slots_.size()) + " files  " + format_speed(speed()) +
                     " real time" + running;
  return line;
}

}  // namespace zp::cli
