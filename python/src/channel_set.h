// One library processor per channel of an interleaved stream (numpy's frames
// x channels), all made with the same options, and the loop that runs samples
// through them: each channel gathered into a small block, processed by the
// library's int16 or float path, and scattered back. No Python here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "capi/processor_settings.h"

namespace zp::python {

class ChannelSet {
 public:
  // Throws std::invalid_argument with zp_strerror's reason for a rate, rule
  // or mode the library refuses, std::bad_alloc when it has no memory.
  ChannelSet(int sample_rate, std::size_t channels, const ProcessorSettings& options);

  std::size_t channels() const { return processors_.size(); }
  std::size_t latency() const { return latency_; }

  // Sets every processor to `options` (all but rate, rule and mode, which
  // are fixed at creation).
  void apply(const ProcessorSettings& options);

  // Back to the state after creation, with `options` applied.
  void reset(const ProcessorSettings& options);

  // frames interleaved frames of in through the processors into out: out's
  // frame i is the output for in's frame i, latency() samples late. Sample is
  // int16_t (the int16 path), float or double (the float path, doubles
  // rounded to float on the way in as a float reader of a double file does).
  template <class Sample>
  void process(const Sample* in, Sample* out, std::size_t frames);

  // The held-back tail: latency() frames of silence processed into out.
  template <class Sample>
  void flush(Sample* out);

  // A whole signal in step with itself: the first latency() output frames
  // dropped and the tail flushed, so out has frames frames and out's frame i
  // is the cleaned in frame i.
  template <class Sample>
  void process_in_step(const Sample* in, Sample* out, std::size_t frames);

 private:
  template <class Sample, class Emit>
  void run_channel(std::size_t c, const Sample* in, std::size_t frames, Emit&& emit);

  std::vector<zp::Processor> processors_;
  std::size_t latency_ = 0;
};

}  // namespace zp::python
