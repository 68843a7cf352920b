// Test support for the end-to-end tests of the tool and the plugins (link
// the test_support library): whether a program a test runs is on PATH, with
// the test skipped without it except under CI, where it fails; and a fresh
// folder for one test's files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace zp::test_support {

// True under CI (CI set and not empty), which installs every program a test runs.
bool in_ci();

// True when `name` is a program on PATH.
bool tool_available(const std::string& name);

// A fresh empty folder, removed with everything in it by the destructor.
// Throws when it cannot be made, which fails the test that wanted it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace zp::test_support

// Returns from the test unless the program `tool` is on PATH: failed under
// CI, skipped elsewhere. `package` names the Debian package that has it.
#define ZP_REQUIRE_TOOL(tool, package)                                                              \
  do {                                                                                              \
    const std::string zp_tool_ = (tool);                                                            \
    if (!::zp::test_support::tool_available(zp_tool_)) {                                            \
      if (::zp::test_support::in_ci()) FAIL() << zp_tool_ << " (Debian: " << (package) << ") is missing"; \
      GTEST_SKIP() << zp_tool_ << " (Debian: " << (package) << ") is not installed";                \
    }                                                                                               \
  } while (false)
