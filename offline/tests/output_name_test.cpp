// The output-name rule: the prefix ends at the first '-', '^' or '.'.
#include <gtest/gtest.h>

#include <string>

#include "offline/output_name.h"

namespace zp {
namespace {

// Checks derive_output_name against a table of arguments and the full output names expected for
// them.
TEST(OutputNameTest, PrefixBeforeTheFirstDashCaretOrDot) {
  // Together these make a 505-character argument with a 512-character result, so any shortening
  // shows.
  const std::string long_dir(300, 'd');
  const std::string long_file(200, 'f');
  struct Case {
    std::string argument;
    std::string output;
  };
  // The search covers folders too: "data.old/voice.wav" is cut inside "data.old", and
  // "./voice.wav" leaves an empty prefix.
  const Case cases[] = {
      {"voice.wav", "voice_output.wav"},
      {"rec/voice.wav", "rec/voice_output.wav"},
      {"take-2.wav", "take_output.wav"},
      {"data.old/voice.wav", "data_output.wav"},
      {"voice", "voice_output.wav"},
      {"./voice.wav", "_output.wav"},
      {"../voice.wav", "_output.wav"},
      {"a^b.wav", "a_output.wav"},
      {"/home/me/my voice.wav", "/home/me/my voice_output.wav"},
      {long_dir + "/" + long_file + ".wav", long_dir + "/" + long_file + "_output.wav"},
  };
  // EXPECT_EQ continues after a mismatch, so one run reports every failing argument.
  for (const Case& c : cases) EXPECT_EQ(derive_output_name(c.argument), c.output) << c.argument;
}

}  // namespace
}  // namespace zp
