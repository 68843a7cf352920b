// Inputs are taken from a shared counter by a fixed set of threads, so a
// long file does not hold up the short ones behind it; every thread works on
// its own files and processors and shares only the counter, the progress
// display, the temporary-file list and each input's outcome, which the
// closing summary and the line after Ctrl-C tell.
#include "cli/batch.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/output_plan.h"
#include "cli/process_file.h"
#include "cli/progress.h"
#include "cli/temporary_files.h"

namespace zp::cli {
namespace {

enum Outcome : int { PENDING = 0, DONE, FAILED };

// The threads -j allows (the cores, without -j).
unsigned thread_budget(const Options& options) {
  const unsigned wanted = options.jobs != 0 ? options.jobs : std::thread::hardware_concurrency();
  return wanted == 0 ? 1 : wanted;
}

// Threads that take inputs: one per input, up to the budget.
unsigned thread_count(const Options& options, std::size_t inputs) {
  return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(thread_budget(options), inputs)));
}

// "4.2 s", "25 min 13 s", "3 h 05 min".
std::string duration_text(double seconds) {
  char text[48];
  const long whole = std::lround(seconds);
  if (seconds < 60.0) {
    std::snprintf(text, sizeof text, "%.1f s", seconds);
  } else if (whole < 3600) {
    std::snprintf(text, sizeof text, "%ld min %02ld s", whole / 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld h %02ld min", whole / 3600, whole / 60 % 60);
  }
  return text;
}

// "zerophase: 1 of 3 inputs done; not done: b.wav, c.wav", from the outcomes so far.
std::string interrupted_line(const std::vector<Plan>& plans, const std::vector<std::atomic<int>>& outcomes) {
  std::size_t done = 0;
  std::string not_done;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    if (outcomes[i] == DONE) {
      ++done;
    } else {
      not_done += (not_done.empty() ? "" : ", ") + display_name(plans[i].input);
    }
  }
  std::string line = "zerophase: interrupted: " + std::to_string(done) + " of " + std::to_string(plans.size()) +
                     " inputs done";
  if (!not_done.empty()) line += "; not done: " + not_done;
  return line;
}

}  // namespace

int run_batch(const Options& options) {
  TemporaryFiles temporary_files;  // first: it blocks the signals every thread then inherits
  if (!options.directory.empty()) {
    std::error_code error;
    std::filesystem::create_directories(options.directory, error);
    if (error) {
      std::fprintf(stderr, "zerophase: cannot make the folder %s: %s\n", options.directory.c_str(),
                   error.message().c_str());
      return 1;
    }
  }
  const std::vector<Plan> plans = plan_outputs(options);
  std::vector<std::string> failures(plans.size());
  std::vector<std::atomic<int>> outcomes(plans.size());
  std::size_t skipped = 0;
  for (const Plan& plan : plans) skipped += plan.skip ? 1 : 0;
  const bool bar = options.verbosity != Verbosity::quiet && ::isatty(STDERR_FILENO) != 0;
  std::string summary;
  {
    std::vector<std::string> names;
    for (const Plan& plan : plans) names.push_back(display_name(plan.input));
    Progress progress(bar, names);
    temporary_files.on_signal([&] { progress.finish(interrupted_line(plans, outcomes)); });

    // The budget left over by the inputs' threads goes to their channels.
    const unsigned count = thread_count(options, plans.size());
    const unsigned channel_threads = std::max(1u, thread_budget(options) / count);
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
      for (std::size_t i = next++; i < plans.size(); i = next++) {
        const Plan& plan = plans[i];
        FileResult result;
        if (plan.skip) {
          result.report = display_name(plan.input) + " -> " + plan.output + ": skipped, the output exists";
        } else if (!plan.refusal.empty()) {
          result.failure = plan.refusal;
        } else {
          result = process_file(plan, options, temporary_files, progress, i, channel_threads);
        }
        outcomes[i] = result.failure.empty() ? DONE : FAILED;
        progress.end(i);
        if (!result.warning.empty()) progress.print("zerophase: " + display_name(plan.input) + ": " + result.warning);
        if (!result.failure.empty()) {
          progress.print("zerophase: " + display_name(plan.input) + ": " + result.failure);
          failures[i] = std::move(result.failure);
        } else if (options.verbosity == Verbosity::verbose) {
          progress.print(result.report);
        }
      }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < count; ++t) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
    temporary_files.on_signal({});

    std::size_t done = 0;
    for (const auto& outcome : outcomes) done += outcome == DONE ? 1 : 0;
    summary = "zerophase: " + std::to_string(done) + " of " + std::to_string(plans.size()) + " inputs done";
    if (skipped > 0) summary += " (" + std::to_string(skipped) + " skipped)";
    char speed[32];
    std::snprintf(speed, sizeof speed, "%.0fx", progress.speed());
    summary += ", " + duration_text(progress.audio_seconds()) + " of audio in " +
               duration_text(progress.wall_seconds()) + ", " + speed + " real time";
  }
  // A terminal's user sees how the batch went once the bar has gone.
  if (bar) std::fprintf(stderr, "%s\n", summary.c_str());

  std::string failed_names;
  std::size_t failed = 0;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    if (failures[i].empty()) continue;
    failed_names += (failed++ == 0 ? "" : ", ") + display_name(plans[i].input);
  }
  if (failed == 0) return 0;
  std::fprintf(stderr, "zerophase: %zu of %zu inputs failed: %s\n", failed, plans.size(), failed_names.c_str());
  return 1;
}

}  // namespace zp::cli
