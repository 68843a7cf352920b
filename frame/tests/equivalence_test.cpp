// The fast frame processor against the reference formulation on long inputs
// that stress it, for every program's configuration: each 16-bit output
// sample (y times the program's factor, truncated, low 16 bits) within 1 LSB
// of the reference's. Each case prints how many samples differ.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "frame/frame_processor.h"
#include "frame/reference/frame_processor.h"
#include "frame/tests/test_programs.h"
#include "tools/test_signals.h"

namespace zp {
namespace {

namespace ts = test_signals;

// One test signal. The name becomes part of a googletest case name, so it must be unique in the
// table and hold only letters, digits and underscores.
struct Input {
  const char* name;
  // Builds the whole signal for a sample rate in Hz. A plain function pointer, so the lambdas in
  // the table cannot capture anything.
  std::vector<double> (*make)(double rate);
};

// The suite picks entries by index, so the upper end of its second range must follow the number of
// entries here.
const Input INPUTS[] = {
    // 90 s at 16 kHz; the same number of samples at the higher rates.
    {"speech_like", [](double rate) { return ts::speech_like(rate, 90.0 * 16000.0 / rate, 1); }},
    {"digital_silence", [](double rate) { return ts::silence(static_cast<std::size_t>(5 * rate)); }},
    {"silence_then_click",
     [](double rate) { return ts::click(static_cast<std::size_t>(5 * rate), 40000 + 77); }},
    {"full_scale_square", [](double rate) { return ts::square(static_cast<std::size_t>(10 * rate), 100); }},
    {"sine_on_bin", [](double rate) { return ts::sine_at_bin(static_cast<std::size_t>(5 * rate), 20.0); }},
    {"sine_between_bins",
     [](double rate) { return ts::sine_at_bin(static_cast<std::size_t>(5 * rate), 20.5); }},
    {"very_low_levels", [](double rate) { return ts::very_low(rate, 10.0, 2); }},
};

// The parameter is a pair of indices: first into TEST_PROGRAMS, then into INPUTS.
class EquivalenceTest : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(EquivalenceTest, SixteenBitOutputWithinOneLsbOfReference) {
  const TestProgram& program = TEST_PROGRAMS[std::get<0>(GetParam())];
  const Input& input_kind = INPUTS[std::get<1>(GetParam())];
  const std::vector<double> input = input_kind.make(program.rate);

  // Declared before the reference processor, which keeps a reference to it, so that it is
  // destroyed after it. transform_init must run before the first frame.
  auto workspace = std::make_unique<TransformWorkspace>();
  workspace->transform_init();
  auto reference = std::make_unique<ReferenceFrameProcessor>(
      *workspace, program.window_denominator, program.rule);
  auto fast = std::make_unique<FrameProcessor>(program.window_denominator, program.rule);
  std::vector<double> fast_out(input.size());
  // One call for the whole input, while the reference goes sample by sample; both delay alike, so
  // index n means the same output in each.
  fast->process_block(input.data(), fast_out.data(), input.size());

  std::size_t differing = 0;
  std::size_t nonzero = 0;
  int worst = 0;
  for (std::size_t n = 0; n < input.size(); ++n) {
    // Compared after conversion: truncation can turn a tiny difference in the doubles into a whole
    // step, as 2.9999999 gives 2 and 3.0 gives 3.
    const std::int16_t want = to_pcm(reference->push_sample(input[n]), program.output_factor);
    const std::int16_t got = to_pcm(fast_out[n], program.output_factor);
    const int d = pcm_difference(got, want);
    if (d != 0) ++differing;
    // Shows whether the case compared more than zeros.
    if (want != 0) ++nonzero;
    worst = std::max(worst, d);
  }
  std::printf(
      "%s, %s: %zu of %zu 16-bit samples differ from the reference (largest %d LSB); "
      "%zu reference samples are not 0\n",
      program.name, input_kind.name, differing, input.size(), worst, nonzero);
  // Checked once after the loop, so a failing case still prints its counts.
  EXPECT_LE(worst, 1);
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
  return std::string(TEST_PROGRAMS[std::get<0>(info.param)].name) + "_" +
         INPUTS[std::get<1>(info.param)].name;
}

// Each program runs with each input. The 7 is the length of INPUTS: a smaller number would skip
// entries, a larger one would read past the end.
INSTANTIATE_TEST_SUITE_P(AllPrograms, EquivalenceTest,
                         ::testing::Combine(::testing::Range(0, TEST_PROGRAM_COUNT), ::testing::Range(0, 7)),
                         case_name);

}  // namespace
}  // namespace zp
