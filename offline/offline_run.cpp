// Offline run: report the input, create the output beside it, then one pass
// over the samples of the data chunk, a block of positions at a time: read,
// process, write. The positions are the whole ones the file holds, counted
// before anything is written, so the output's header is exact from the start.
// A failure or a signal that ends the run takes the output back.
#include "offline/offline_run.h"

#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "frame/frame_processor.h"
#include "offline/output_name.h"
#include "offline/platform_files.h"
#include "offline/wav_header.h"

namespace zp {
namespace {

using FileCloser = int (*)(std::FILE*);
using InputFile = std::unique_ptr<std::FILE, FileCloser>;

// The output stream and the file it writes, as the system named it when opened.
struct OutputFile {
  std::FILE* stream = nullptr;
  FileIdentity opened;
};

void print_format(std::uint16_t channels, std::int32_t sample_rate, std::uint32_t sample_count) {
  std::printf("Channel       = %d ch\n", static_cast<int>(channels));
  std::printf("Sample rate   = %d Hz \n", sample_rate);
  std::printf("Sample number = %u\n", static_cast<unsigned>(sample_count));
}

// Creates the output under its name, unless that name leads to the input
// itself (the same file, through any path or link): creating it would
// empty the input before it is read. Returns 0 or the exit status.
int create_output(const std::string& name, std::FILE* input, OutputFile& output) {
  if (same_file(identity_of_path(name), identity_of_stream(input))) {
    std::fprintf(stderr, "Cannot create %s: it is the input file\n", name.c_str());
    return STATUS_CANNOT_WRITE;
  }
  output.stream = std::fopen(name.c_str(), "wb");
  if (output.stream == nullptr) {
    std::fprintf(stderr, "Cannot create %s: %s\n", name.c_str(), std::strerror(errno));
    return STATUS_CANNOT_WRITE;
  }
  output.opened = identity_of_stream(output.stream);
  return 0;
}

// Takes back the samples of a failed run so that nothing is left looking like
// a result. Only a regular file holds them: for a device or FIFO there is
// nothing to take back, and the device is never touched. The file is emptied
// first, so no other name of it (a symbolic or hard link) keeps the partial
// samples; then the name itself is removed if it is that plain file. A
// symbolic link is left in place: it was there before the run. Returns the
// error that kept the file from being emptied or removed.
std::error_code discard_partial_output(const std::string& name, const FileIdentity& opened) {
  std::error_code error;
  if (!opened.regular || !same_file(identity_of_path(name), opened)) return error;
  std::filesystem::resize_file(name, 0, error);
  if (!error && !std::filesystem::is_symlink(name, error) && !error) {
    std::filesystem::remove(name, error);
  }
  return error;
}

// Closes the stream if it is still open and takes back what was written.
void discard_output(const std::string& name, OutputFile& output) {
  if (output.stream != nullptr) std::fclose(output.stream);
  output.stream = nullptr;
  if (const std::error_code kept = discard_partial_output(name, output.opened)) {
    std::fprintf(stderr, "Cannot remove %s: %s\n", name.c_str(), kept.message().c_str());
  }
}

// A write or the final close failed with `error`: report it and take back
// what was written.
int abandon_output(const std::string& name, OutputFile& output, int error) {
  std::fprintf(stderr, "Cannot write %s: %s\n", name.c_str(), std::strerror(error));
  discard_output(name, output);
  return STATUS_CANNOT_WRITE;
}

// A console signal asked the run to end (Windows): the output is taken back
// and the program ends as the signal would have ended it.
[[noreturn]] void end_interrupted(const std::string& name, OutputFile& output) {
  discard_output(name, output);
  OutputRemovalOnSignal::end_interrupted_run();
}

// The errno of the stream call that just failed; EIO when it set none.
int stream_error() { return errno != 0 ? errno : EIO; }

// Sample positions per read and write call: 64 KB of mono, 128 KB of
// stereo samples, so that the system's calls cost little beside the work.
constexpr std::size_t BLOCK_POSITIONS = 32768;

// The loop's buffers: the samples of one block as the file holds them, read
// and then overwritten by the output samples of the same positions (the same
// size for the same channel count), and the first channel's samples as
// doubles, processed in place. 384 KB, made once per run.
struct SampleBlock {
  std::array<std::int16_t, BLOCK_POSITIONS * MAX_CHANNELS> words;
  std::array<double, BLOCK_POSITIONS> samples;
};

// A WAV file's samples are little-endian: on a big-endian system the words
// read or about to be written swap their bytes; elsewhere nothing happens.
void swap_if_big_endian(std::int16_t* words, std::size_t count) {
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t i = 0; i < count; ++i) {
      const auto bits = static_cast<std::uint16_t>(words[i]);
      words[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>((bits >> 8) | (bits << 8)));
    }
  } else {
    (void)words;
    (void)count;
  }
}

struct LoopEnd {
  enum class Kind { done, read_failed, write_failed, interrupted } kind = Kind::done;
  int error = 0;  // errno of the failed call; 0 for a read that found the end of the file
};

// The sample loop over `positions` whole sample positions, block by block.
// Only the first channel is processed; its output goes to every channel.
LoopEnd run_sample_loop(std::FILE* input, std::FILE* output, std::uint16_t channels,
                        std::uint32_t positions, FrameProcessor& processor) {
  const auto block = std::make_unique<SampleBlock>();
  std::int16_t* words = block->words.data();
  double* samples = block->samples.data();
  std::uint32_t left = positions;
  while (left > 0) {
    if (OutputRemovalOnSignal::interrupted()) return {LoopEnd::Kind::interrupted, 0};
    const std::size_t count = left < BLOCK_POSITIONS ? left : BLOCK_POSITIONS;
    const std::size_t word_count = count * channels;
    const std::size_t bytes = word_count * sizeof(std::int16_t);
    errno = 0;
    if (std::fread(words, 1, bytes, input) != bytes) {
      return {LoopEnd::Kind::read_failed, std::ferror(input) != 0 ? stream_error() : 0};
    }
    swap_if_big_endian(words, word_count);
    to_input_samples(words, channels, samples, count);
    processor.process_block(samples, samples, count);
    to_saturated_int16(samples, OFFLINE_OUTPUT_FACTOR, words, count);
    if (channels == 2) {
      // From the last position down, so that each mono sample is read
      // before its slot is overwritten.
      for (std::size_t i = count; i-- > 0;) words[2 * i] = words[2 * i + 1] = words[i];
    }
    swap_if_big_endian(words, word_count);
    errno = 0;
    if (std::fwrite(words, 1, bytes, output) != bytes) {
      return {LoopEnd::Kind::write_failed, stream_error()};
    }
    left -= static_cast<std::uint32_t>(count);
  }
  return {};
}

// The bytes of sample data the input holds: what the data chunk declares,
// cut at the end of the file. The stream stands at the first sample.
std::uint32_t data_bytes_present(std::FILE* input, std::uint32_t declared) {
  std::uint64_t size = 0;
  std::uint64_t position = 0;
  if (!stream_extent(input, size, position) || size <= position) return 0;
  const std::uint64_t after = size - position;
  return after < declared ? static_cast<std::uint32_t>(after) : declared;
}

bool is_regular_file(std::FILE* stream) { return identity_of_stream(stream).regular; }

int refuse_not_a_file(const char* path) {
  std::fprintf(stderr, "Cannot read %s: not a regular file\n", path);
  return STATUS_REFUSED_INPUT;
}

// The program's rule of either kind, for the input's sample rate in Hz.
OriginRule offline_origin_rule(OriginRule::Kind kind, std::int32_t sample_rate) {
  return kind == OriginRule::Kind::pitch ? offline_pitch_rule(sample_rate) : OriginRule::adjacent();
}

}  // namespace

int run_offline(int argc, const char* const* argv, OriginRule::Kind rule_kind) {
  use_binary_standard_streams();  // the report's lines end in a line feed alone, everywhere
  if (argc != 2) {
    std::fputs("Usage: ./a input.wav \n", stderr);
    return STATUS_USAGE;
  }
  const char* input_path = argv[1];
  // The output's sizes are written before its samples, so the input's length
  // must be known at the start: a pipe's is not. Looked at before opening
  // too, because opening a FIFO waits for a writer.
  const FileIdentity named = identity_of_path(input_path);
  if (named.known && !named.regular) return refuse_not_a_file(input_path);
  InputFile input(std::fopen(input_path, "rb"), &std::fclose);
  if (input == nullptr) {
    std::fprintf(stderr, "Cannot open %s\n%s\n", input_path, std::strerror(errno));
    return STATUS_CANNOT_OPEN;
  }
  if (!is_regular_file(input.get())) return refuse_not_a_file(input_path);
  const WavHeaderRead header = read_wav_header(input.get());
  if (!header.refusal.empty()) {
    std::fprintf(stderr, "Cannot read %s: %s\n", input_path, header.refusal.c_str());
    return STATUS_REFUSED_INPUT;
  }
  const WavInfo& info = header.info;
  // A writer that streamed leaves 0xFFFFFFFF in the size field, a cut file a
  // size it no longer holds: the samples there are processed, and said so.
  const std::uint32_t positions =
      whole_positions(data_bytes_present(input.get(), info.data_bytes), info.channels);
  if (positions < info.sample_count) {
    std::fprintf(stderr, "%s: the data chunk declares %u samples, the file holds %u\n", input_path,
                 static_cast<unsigned>(info.sample_count), static_cast<unsigned>(positions));
  }
  std::printf("Wave data is\n");
  print_format(info.channels, info.sample_rate, positions);

  const std::string output_name = derive_output_name(input_path);
  const std::uint64_t output_bytes = output_data_bytes(info.channels, positions);
  if (output_bytes > MAX_OUTPUT_DATA_BYTES) {
    std::fprintf(stderr, "Cannot write %s: %llu bytes of samples are more than a WAV file can hold (%llu)\n",
                 output_name.c_str(), static_cast<unsigned long long>(output_bytes),
                 static_cast<unsigned long long>(MAX_OUTPUT_DATA_BYTES));
    return STATUS_CANNOT_WRITE;
  }
  OutputFile output;
  if (const int status = create_output(output_name, input.get(), output); status != 0) {
    return status;
  }
  // From here until the run ends, a signal that ends the program takes the
  // output back first, as a failure does.
  const OutputRemovalOnSignal removal_on_signal(output_name, output.opened);
  errno = 0;
  if (!write_wav_header(output.stream, info.channels, info.sample_rate, positions)) {
    return abandon_output(output_name, output, stream_error());
  }
  std::printf("\nOutput WAVE data is\n");
  print_format(info.channels, info.sample_rate, positions);

  FrameProcessor processor(OFFLINE_WINDOW_DENOMINATOR, offline_origin_rule(rule_kind, info.sample_rate));
  // read_wav_header left the input at the first byte of the data chunk.
  const LoopEnd end = run_sample_loop(input.get(), output.stream, info.channels, positions, processor);
  if (end.kind == LoopEnd::Kind::read_failed) {
    // The file changed under the run, or the device failed: the header no
    // longer matches what could be written.
    if (end.error != 0) {
      std::fprintf(stderr, "Cannot read %s: %s\n", input_path, std::strerror(end.error));
    } else {
      std::fprintf(stderr, "Cannot read %s: the file became shorter while it was read\n", input_path);
    }
    discard_output(output_name, output);
    return STATUS_REFUSED_INPUT;
  }
  if (end.kind == LoopEnd::Kind::write_failed) return abandon_output(output_name, output, end.error);
  if (end.kind == LoopEnd::Kind::interrupted) end_interrupted(output_name, output);
  input.reset();
  // Closing flushes the last buffered samples: a full disk often shows only here.
  errno = 0;
  const int closed = std::fclose(output.stream);
  output.stream = nullptr;
  if (closed != 0) return abandon_output(output_name, output, stream_error());
  if (OutputRemovalOnSignal::interrupted()) end_interrupted(output_name, output);
  return 0;
}

}  // namespace zp
