// Inputs are taken from a shared counter by a fixed set of threads, so a
// long file does not hold up the short ones behind it; every thread works on
// its own files and processors and shares only the counter, the progress
// display and the temporary-file list.
#include "cli/batch.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "cli/output_plan.h"
#include "cli/process_file.h"
#include "cli/progress.h"
#include "cli/temporary_files.h"

namespace zp::cli {
namespace {

unsigned thread_count(const Options& options, std::size_t inputs) {
  unsigned wanted = options.jobs != 0 ? options.jobs : std::thread::hardware_concurrency();
  if (wanted == 0) wanted = 1;
  return static_cast<unsigned>(std::min<std::size_t>(wanted, inputs));
}

}  // namespace

int run_batch(const Options& options) {
  TemporaryFiles temporary_files;  // first: it blocks the signals every thread then inherits
  const std::vector<Plan> plans = plan_outputs(options);
  std::vector<std::string> failures(plans.size());
  {
    std::vector<std::string> names;
    for (const Plan& plan : plans) names.push_back(display_name(plan.input));
    const bool bar = options.verbosity != Verbosity::quiet && ::isatty(STDERR_FILENO) != 0;
    Progress progress(bar, names);

    std::atomic<std::size_t> next{0};
    const auto work = [&] {
      for (std::size_t i = next++; i < plans.size(); i = next++) {
        const Plan& plan = plans[i];
        FileResult result = plan.refusal.empty()
                                ? process_file(plan, options, temporary_files, progress, i)
                                : FileResult{plan.refusal, {}};
        progress.end(i);
        if (!result.failure.empty()) {
          progress.print("zerophase: " + display_name(plan.input) + ": " + result.failure);
          failures[i] = std::move(result.failure);
        } else if (options.verbosity == Verbosity::verbose) {
          progress.print(result.report);
        }
      }
    };
    std::vector<std::thread> threads;
    const unsigned count = thread_count(options, plans.size());
    for (unsigned t = 1; t < count; ++t) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
  }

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
