// Shared by the end-to-end tests of the zerophase tool: running a program
// with a time limit, files made by sox and ffmpeg, and reading sound files
// back through libsndfile (a fresh folder per test and the programs a test
// needs are tools/test_support.h's).
#pragma once

#include <sndfile.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "capi/zerophase.h"
#include "tools/test_support.h"

namespace zp::cli::test {

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  bool signalled = false;
  std::string out;
  std::string err;
};

// Runs argv[0] (a path, or a name found on PATH) in `folder`, with standard
// input from `stdin_path` (empty: /dev/null); ends it after `limit_seconds`.
// With `file_size_limit` (bytes) a write past it fails with EFBIG, as on a
// full disk.
RunResult run(const std::vector<std::string>& argv, const fs::path& folder, const std::string& stdin_path = "",
              int limit_seconds = 120, long file_size_limit = -1);

// Runs a shell command line in `folder` (for pipes).
RunResult shell(const std::string& command, const fs::path& folder);

// A fresh empty folder, removed again by the destructor.
using ::zp::test_support::TempDir;

// Every file below `folder` with its bytes, to show that nothing changed.
std::map<std::string, std::string> snapshot(const fs::path& folder);

struct Sound {
  SF_INFO info{};
  std::vector<double> samples;  // interleaved, as libsndfile reads doubles
};

// Reads a whole file; ADD_FAILURE and an empty result on error.
Sound read_sound(const fs::path& path);

// How the library is asked for the expected output; the defaults are the tool's.
struct Settings {
  int mode = ZP_MODE_DENOISE;
  bool noise_shaping = true;
  double attenuation_limit_db = ZP_DEFAULT_ATTENUATION_LIMIT_DB;
  double strength = ZP_DEFAULT_STRENGTH;
};

// The library's result for each channel of `input` alone, made with the C
// API as `settings` say, aligned and of the input's length, written in
// `format` and read back, so it went through the same quantisation as the
// tool's output.
Sound expected_output(const fs::path& input, int format, int rule, const fs::path& scratch,
                      const Settings& settings = {});

}  // namespace zp::cli::test
