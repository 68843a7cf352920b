// The lines a live program prints at its start, for every realtime suite
// (native and Windows): as printed ("\n" ends each) and as a terminal shows
// them (line feeds as CR LF).
#pragma once

#include <string>

namespace zp::live_rig {

inline const std::string PRINTED_START_LINES = "[space]--> Through <=> Processing\n[Enter]--> End\nThrough\n";
inline std::string on_terminal(const std::string& lines) {
  std::string shown;
  for (const char c : lines) shown += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return shown;
}
inline const std::string START_LINES = on_terminal(PRINTED_START_LINES);

}  // namespace zp::live_rig
