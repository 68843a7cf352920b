// The key step on its own, and the console of a real run: console_harness
// (run_live on the simulated device with ConsoleKeys on its real standard
// input) under a pseudo-terminal and with standard input from a pipe. Every
// wait is for an expected output or an exit, with a generous deadline.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <cstdio>
#include <string>
#include <vector>

#include "realtime/console.h"
#include "realtime/tests/start_lines.h"
#include "tools/test_support.h"

namespace zp {
namespace {

// Far beyond what any step needs, even in a loaded sanitizer build.
constexpr int DEADLINE_MS = 20000;
using live_rig::on_terminal;
using live_rig::PRINTED_START_LINES;

// --- The key step ----------------------------------------------------------

class QueuedKeys : public LiveConsole {
 public:
  explicit QueuedKeys(std::vector<int> keys) : keys_(std::move(keys)) {}
  bool key_waiting() override { return next_ < keys_.size(); }
  int read_key() override { return keys_.at(next_++); }
  int wait_fd() const override { return -1; }

 private:
  std::vector<int> keys_;
  std::size_t next_ = 0;
};

TEST(PollConsoleTest, SpaceSwitchesEnterEndsAndOtherKeysChangeNothing) {
  struct Row {
    int key;
    std::int32_t mode_after;
    const char* printed;
    bool ends;
  };
  // Applied in order to one mode, as the keys of one run.
  const Row rows[] = {
      {' ', 1, "Processing\n", false},
      {'x', 1, "", false},
      {0x1B, 1, "", false},
      {'\t', 1, "", false},
      {'7', 1, "", false},
      {'\n', 1, "", false},
      {' ', 0, "Through\n", false},
      {KEY_ENTER, 0, "", true},
      {0x120, 1, "Processing\n", false},  // only the low 8 bits count: a space
      {0x10D, 1, "", true},               // and Enter, in Processing
  };
  Mode mode = Mode::Through;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    QueuedKeys keys({row.key});
    testing::internal::CaptureStdout();
    const bool ends = poll_console(keys, mode);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), row.printed);
    EXPECT_EQ(ends, row.ends);
    EXPECT_EQ(static_cast<std::int32_t>(mode), row.mode_after);
    EXPECT_FALSE(keys.key_waiting());  // exactly one key taken
  }
}

TEST(PollConsoleTest, NoWaitingKeyReturnsAtOnceAndChangesNothing) {
  QueuedKeys keys({});  // read_key would throw
  Mode mode = Mode::Processing;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(poll_console(keys, mode));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(mode, Mode::Processing);
}

// --- A real run of the harness ---------------------------------------------

// The settings a restore must bring back, printable for a failure message.
std::string describe(const termios& t) {
  std::string out;
  char field[32];
  for (const tcflag_t flag : {t.c_iflag, t.c_oflag, t.c_cflag, t.c_lflag}) {
    std::snprintf(field, sizeof field, "%08x ", static_cast<unsigned>(flag));
    out += field;
  }
  for (const cc_t c : t.c_cc) {
    std::snprintf(field, sizeof field, "%02x", static_cast<unsigned>(c));
    out += field;
  }
  return out;
}

std::string settings(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return "tcgetattr failed";
  return describe(t);
}

// The harness on a fresh pseudo-terminal, as its controlling terminal
// (tools/test_support.h).
struct TerminalRun : test_support::TerminalRun {
  explicit TerminalRun(const char* argument = nullptr)
      : test_support::TerminalRun(argument != nullptr ? std::vector<std::string>{CONSOLE_HARNESS, argument}
                                                      : std::vector<std::string>{CONSOLE_HARNESS}) {}
  bool shows(const std::string& text) { return test_support::TerminalRun::shows(text, DEADLINE_MS); }
  int finish() { return test_support::TerminalRun::finish(DEADLINE_MS); }
  std::string before() const { return describe(settings_before()); }
};

TEST(ConsoleKeysTest, TerminalShowsTheControlsSwitchesModesAndEchoesNothing) {
  TerminalRun run;
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.shows(on_terminal(PRINTED_START_LINES))) << run.transcript();

  termios raw{};
  ASSERT_EQ(tcgetattr(run.slave(), &raw), 0);
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON), 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | INLCR | IGNCR), 0u);  // Enter arrives as 0x0D
  EXPECT_NE(raw.c_lflag & ISIG, 0u);                     // Ctrl-C arrives as SIGINT

  std::string expected = PRINTED_START_LINES + "Processing\n";
  run.type(" ");
  ASSERT_TRUE(run.shows(on_terminal(expected))) << run.transcript();
  run.type("xq1\t\x1b\n");  // letters, a digit, Tab, Escape, line feed: nothing
  run.type(" ");
  expected += "Through\n";
  ASSERT_TRUE(run.shows(on_terminal(expected))) << run.transcript();
  run.type(" ");
  expected += "Processing\n";
  ASSERT_TRUE(run.shows(on_terminal(expected))) << run.transcript();
  run.type("\r");
  EXPECT_EQ(run.finish(), 0);
  EXPECT_EQ(run.transcript(), on_terminal(expected));  // no echo, nothing printed at the end
  EXPECT_EQ(settings(run.slave()), run.before());
}

TEST(ConsoleKeysTest, EveryWayOutEndsWithStatusZeroAndRestoresTheTerminal) {
  struct Case {
    const char* name;
    const char* keys;  // typed, or null
    int signal;        // sent, or 0
  };
  const Case cases[] = {
      {"Enter right after start", "\r", 0},
      {"Ctrl-C", "\x03", 0},
      {"SIGTERM", nullptr, SIGTERM},
      {"SIGHUP", nullptr, SIGHUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalRun run;
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.shows(on_terminal(PRINTED_START_LINES))) << run.transcript();
    if (c.keys != nullptr) run.type(c.keys);
    if (c.signal != 0) run.signal(c.signal);
    EXPECT_EQ(run.finish(), 0);
    EXPECT_EQ(run.transcript(), on_terminal(PRINTED_START_LINES));
    EXPECT_EQ(settings(run.slave()), run.before());
  }
}

// The input device stops working mid-run: its message, the failure status,
// and the terminal as it was.
TEST(ConsoleKeysTest, ALostDeviceEndsTheRunWithAFailureAndRestoresTheTerminal) {
  TerminalRun run("input-stops");
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.shows(on_terminal(PRINTED_START_LINES))) << run.transcript();
  EXPECT_EQ(run.finish(), 1);
  EXPECT_EQ(run.transcript(),
            on_terminal(PRINTED_START_LINES + "The input device simulated stopped: Broken pipe\n"));
  EXPECT_EQ(settings(run.slave()), run.before());
}

TEST(ConsoleKeysTest, InputThatIsNoTerminalIsReadAsItArrivesAndItsEndEndsTheRun) {
  struct Case {
    const char* name;
    const char* keys;  // already waiting in a pipe when the run starts; null: /dev/null
    bool close_input;  // the writer ends the pipe after the keys
    const char* printed_after_start;
  };
  const Case cases[] = {
      {"keys handled in order, Enter ends", " x \r", false, "Processing\nThrough\n"},
      {"a line feed is Enter", " \n ", false, "Processing\n"},
      {"the end of the input ends", " ", true, "Processing\n"},
      {"an empty pipe ends at once", "", true, ""},
      {"/dev/null, which epoll cannot watch, ends at once", nullptr, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    using Input = test_support::PipeRun::Input;
    const Input input = c.keys == nullptr ? Input::null_device : c.close_input ? Input::ends : Input::open;
    test_support::PipeRun run({CONSOLE_HARNESS}, input, c.keys != nullptr ? c.keys : "");
    ASSERT_TRUE(run.started());
    const std::string expected = PRINTED_START_LINES + c.printed_after_start;
    EXPECT_TRUE(run.shows(expected, DEADLINE_MS)) << run.transcript();
    EXPECT_EQ(run.finish(DEADLINE_MS), 0);  // with the input still open when Enter ended it
    EXPECT_EQ(run.transcript(), expected);
  }
}

}  // namespace
}  // namespace zp
