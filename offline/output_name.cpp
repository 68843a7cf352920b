// Output naming: the prefix ends at the first '-', '^' or '.', wherever it
// stands, so "data.old/voice.wav" gives "data_output.wav" and "./voice.wav"
// gives "_output.wav" in the working directory.
#include "offline/output_name.h"

namespace zp {

std::string derive_output_name(std::string_view argument) {
  const std::string_view prefix = argument.substr(0, argument.find_first_of("-^."));
  std::string name(prefix);
  name += "_output.wav";
  return name;
}

}  // namespace zp
