// Sound files through libsndfile; the expected output through the C API.
#include "cli/tests/tool_harness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "capi/zerophase.h"
#include "cli/denoise.h"

namespace zp::cli::test {
namespace {

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// Keys are paths relative to the folder, sorted by the map, so two snapshots compare equal
// whatever order the directory is walked in. Folders get a marker entry, so a new empty folder
// shows as a change too.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    files[name] = entry.is_regular_file() ? slurp(entry.path()) : std::string("<not a file>");
  }
  return files;
}

Sound read_sound(const fs::path& path) {
  Sound sound;
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &sound.info);
  if (f == nullptr) {
    ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
    return sound;
  }
  std::vector<double> block(4096 * static_cast<std::size_t>(sound.info.channels));
  for (;;) {
    // Counts frames, not single samples, so the copy below multiplies by the channels. A file of
    // 10000 frames comes in as 4096, 4096 and 1808, and then 0 ends the loop.
    const sf_count_t n = sf_readf_double(f, block.data(), 4096);
    if (n <= 0) break;
    sound.samples.insert(sound.samples.end(), block.begin(),
                         block.begin() + n * sound.info.channels);
  }
  sf_close(f);
  return sound;
}

// Reads the whole input, runs each channel through a processor of its own, and passes the result
// through a file in `format`.
Sound expected_output(const fs::path& input, int format, const fs::path& scratch,
                      const ProcessorSettings& settings) {
  SF_INFO info{};
  SNDFILE* in = sf_open(input.c_str(), SFM_READ, &info);
  if (in == nullptr) {
    ADD_FAILURE() << input << ": " << sf_strerror(nullptr);
    return {};
  }
  const auto channels = static_cast<std::size_t>(info.channels);
  const auto frames = static_cast<std::size_t>(info.frames);
  const bool int16 = uses_int16_path(info.format);
  // Both pairs of buffers exist but only one is filled; the other stays zero, so the copying loops
  // need no branch.
  std::vector<short> shorts(frames * channels);
  std::vector<float> floats(frames * channels);
  if (int16) {
    EXPECT_EQ(sf_readf_short(in, shorts.data(), info.frames), info.frames);
  } else {
    EXPECT_EQ(sf_readf_float(in, floats.data(), info.frames), info.frames);
  }
  sf_close(in);
  std::vector<short> out_shorts(frames * channels);
  std::vector<float> out_floats(frames * channels);
  for (std::size_t c = 0; c < channels; ++c) {
    // A new processor for each channel, so no state carries over from the one before.
    const Processor p = make_processor(info.samplerate, settings, nullptr);
    const auto latency = static_cast<std::size_t>(zp_latency(p.get()));
    // The output lags by the latency, so that many zeros follow the input to push its end out.
    // With 1000 frames and a latency of 300, the buffer holds 1300 and outputs 300 to 1299 are
    // kept.
    std::vector<short> s(frames + latency, 0);
    std::vector<float> x(frames + latency, 0.0f);
    for (std::size_t i = 0; i < frames; ++i) {
      s[i] = shorts[i * channels + c];
      x[i] = floats[i * channels + c];
    }
    // One call for the whole channel: the tool's blocks must not matter.
    if (int16) {
      zp_process_int16(p.get(), s.data(), s.data(), s.size());
    } else {
      zp_process_float(p.get(), x.data(), x.data(), x.size());
    }
    for (std::size_t i = 0; i < frames; ++i) {
      out_shorts[i * channels + c] = s[i + latency];
      out_floats[i * channels + c] = x[i + latency];
    }
  }
  SF_INFO out_info{};
  out_info.format = format;
  out_info.channels = info.channels;
  out_info.samplerate = info.samplerate;
  // The name is fixed, so calls running at the same time need different scratch folders.
  const fs::path path = scratch / "expected.out";
  SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &out_info);
  if (out == nullptr) {
    ADD_FAILURE() << "expected output: " << sf_strerror(nullptr);
    return {};
  }
  sf_command(out, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  if (int16) {
    sf_writef_short(out, out_shorts.data(), info.frames);
  } else {
    sf_writef_float(out, out_floats.data(), info.frames);
  }
  // Closing completes the file, which must happen before it is read back.
  sf_close(out);
  Sound sound = read_sound(path);
  fs::remove(path);
  return sound;
}

}  // namespace zp::cli::test
