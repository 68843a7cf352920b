// Shared by the end-to-end tests of the zerophase tool: a folder's files as
// a snapshot, reading sound files back through libsndfile, and the library's
// expected output (running programs, fresh folders and the programs a test
// needs are tools/test_support.h's).
#pragma once

#include <sndfile.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "capi/processor_settings.h"
#include "tools/test_support.h"

namespace zp::cli::test {

namespace fs = std::filesystem;

// Running a program or a shell command line, and a fresh folder per test:
// tools/test_support.h's.
using ::zp::test_support::RunResult;
using ::zp::test_support::run;
using ::zp::test_support::shell;
using ::zp::test_support::TempDir;

// Every file below `folder` with its bytes, to show that nothing changed.
std::map<std::string, std::string> snapshot(const fs::path& folder);

struct Sound {
  SF_INFO info{};
  std::vector<double> samples;  // interleaved, as libsndfile reads doubles
};

// Reads a whole file; ADD_FAILURE and an empty result on error.
Sound read_sound(const fs::path& path);

// The tool's defaults with `rule`: the denoise mode, noise shaping on.
inline ProcessorSettings tool_defaults(zp_rule rule = ZP_RULE_LAG1) {
  return {.rule = rule, .mode = ZP_MODE_DENOISE, .noise_shaping = true};
}

// The library's result for each channel of `input` alone, made with the C
// API as `settings` say, aligned and of the input's length, written in
// `format` and read back, so it went through the same quantisation as the
// tool's output.
Sound expected_output(const fs::path& input, int format, const fs::path& scratch,
                      const ProcessorSettings& settings = tool_defaults());

}  // namespace zp::cli::test
