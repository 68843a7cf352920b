// The processors compared: the engine with each origin rule, with and without
// noise shaping, as the library runs them (window denominator 511, pitch lags
// rate/300 up to rate/100), and SpeexDSP's preprocessor with its default
// denoiser on 20 ms frames of 16-bit samples.

#include <algorithm>
#include <cmath>
#include <memory>

#include "bench/quality/quality.h"
#include "bench/speex_suppressor.h"
#include "frame/frame_processor.h"

namespace zpq {

Signal padded(const Signal& x) {
  Signal p = x;
  p.resize(x.size() + TAIL, 0.0);
  return p;
}

namespace {

constexpr std::int32_t WINDOW_DENOMINATOR = 511;

zp::OriginRule rule_of(Processor processor, int rate) {
  if (processor == Processor::pitch || processor == Processor::pitch_shaped) {
    return zp::offline_pitch_rule(rate);
  }
  return zp::OriginRule::adjacent();
}

Signal run_engine(const Signal& input, int rate, zp::OriginRule rule, bool shaping) {
  auto frames = std::make_unique<zp::FrameProcessor>(WINDOW_DENOMINATOR, rule);
  frames->set_noise_shaping(shaping, rate);
  Signal y = padded(input);
  frames->process_block(y.data(), y.data(), y.size());
  return y;
}

Signal run_speexdsp(const Signal& input, int rate) {
  zp::bench::SpeexSuppressor suppressor(rate);
  Signal y = padded(input);
  std::vector<spx_int16_t> block(static_cast<std::size_t>(suppressor.frame_samples()));
  for (std::size_t start = 0; start + block.size() <= y.size(); start += block.size()) {
    for (std::size_t i = 0; i < block.size(); ++i) {
      block[i] = static_cast<spx_int16_t>(std::clamp(std::round(y[start + i] * 32768.0), -32768.0, 32767.0));
    }
    suppressor.run(block.data());
    for (std::size_t i = 0; i < block.size(); ++i) y[start + i] = block[i] / 32768.0;
  }
  return y;
}

}  // namespace

const char* processor_name(Processor processor) {
  switch (processor) {
    case Processor::lag1: return "lag1";
    case Processor::lag1_shaped: return "lag1 shaped";
    case Processor::pitch: return "pitch";
    case Processor::pitch_shaped: return "pitch shaped";
    case Processor::speexdsp: return "SpeexDSP";
  }
  return "?";
}

Signal run(Processor processor, const Signal& input, int rate) {
  switch (processor) {
    case Processor::lag1:
    case Processor::pitch: return run_engine(input, rate, rule_of(processor, rate), false);
    case Processor::lag1_shaped:
    case Processor::pitch_shaped: return run_engine(input, rate, rule_of(processor, rate), true);
    case Processor::speexdsp: return run_speexdsp(input, rate);
  }
  return {};
}

}  // namespace zpq
