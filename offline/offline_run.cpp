// Offline run: report the input, create the output beside it, then one pass
// over the input, one sample position at a time: read, process, write. The
// loop ends only at a failed read; a short read before sample_count positions
// is taken as a silent sample, so a truncated mono input still yields
// sample_count output samples.
#include "offline/offline_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "frame/frame_processor.h"
#include "offline/output_name.h"
#include "offline/sample_conversion.h"
#include "offline/wav_header.h"

namespace zp {
namespace {

constexpr std::int32_t OFFLINE_WINDOW_DENOMINATOR = 511;
constexpr int PITCH_LAG_BEGIN_DIVISOR = 300;  // rate / 300: the period of 300 Hz, in samples
constexpr int PITCH_LAG_END_DIVISOR = 100;    // rate / 100: the period of 100 Hz, excluded

using FileCloser = int (*)(std::FILE*);
using InputFile = std::unique_ptr<std::FILE, FileCloser>;

// The output stream and the file it writes, as fstat saw it when opened.
struct OutputFile {
  std::FILE* stream = nullptr;
  struct stat opened {};
};

OriginRule offline_rule(OriginRule::Kind kind, std::int32_t sample_rate) {
  if (kind == OriginRule::Kind::pitch) {
    return OriginRule::pitch(sample_rate / PITCH_LAG_BEGIN_DIVISOR,
                             sample_rate / PITCH_LAG_END_DIVISOR);
  }
  return OriginRule::adjacent();
}

void print_format(std::uint16_t channels, std::int32_t sample_rate, std::uint32_t sample_count) {
  std::printf("Channel       = %d ch\n", static_cast<int>(channels));
  std::printf("Sample rate   = %d Hz \n", sample_rate);
  std::printf("Sample number = %u\n", static_cast<unsigned>(sample_count));
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Creates the output under its name, unless that name leads to the input
// itself (the same device and inode, through any link): creating it would
// empty the input before it is read. Returns 0 or the exit status.
int create_output(const std::string& name, std::FILE* input, OutputFile& output) {
  struct stat input_file {};
  struct stat existing {};
  if (::fstat(::fileno(input), &input_file) == 0 && ::stat(name.c_str(), &existing) == 0 &&
      same_file(existing, input_file)) {
    std::fprintf(stderr, "Cannot create %s: it is the input file\n", name.c_str());
    return STATUS_CANNOT_WRITE;
  }
  output.stream = std::fopen(name.c_str(), "wb");
  if (output.stream == nullptr) {
    std::fprintf(stderr, "Cannot create %s: %s\n", name.c_str(), std::strerror(errno));
    return STATUS_CANNOT_WRITE;
  }
  if (::fstat(::fileno(output.stream), &output.opened) != 0) output.opened = {};
  return 0;
}

// Takes back the samples of a failed run so that nothing is left looking like
// a result. Only a regular file holds them: for a device or FIFO there is
// nothing to take back, and the device is never touched. The file is emptied
// first, so no other name of it (a symbolic or hard link) keeps the partial
// samples; then the name itself is removed if it is that plain file. A
// symbolic link is left in place: it was there before the run. Returns false,
// with errno set, when the file could not be emptied or removed.
bool discard_partial_output(const std::string& name, const struct stat& opened) {
  if (!S_ISREG(opened.st_mode)) return true;
  struct stat target {};
  if (::stat(name.c_str(), &target) != 0 || !same_file(target, opened)) return true;
  if (::truncate(name.c_str(), 0) != 0) return false;
  struct stat link {};
  if (::lstat(name.c_str(), &link) == 0 && S_ISREG(link.st_mode)) {
    return ::unlink(name.c_str()) == 0;
  }
  return true;
}

// A write or the final close failed with `error`: report it, close the stream
// if it is still open, and take back what was written.
int abandon_output(const std::string& name, OutputFile& output, int error) {
  std::fprintf(stderr, "Cannot write %s: %s\n", name.c_str(), std::strerror(error));
  if (output.stream != nullptr) std::fclose(output.stream);
  output.stream = nullptr;
  if (!discard_partial_output(name, output.opened)) {
    std::fprintf(stderr, "Cannot remove %s: %s\n", name.c_str(), std::strerror(errno));
  }
  return STATUS_CANNOT_WRITE;
}

int write_error() { return errno != 0 ? errno : EIO; }

bool write_sample(std::FILE* output, std::int16_t sample) {
  const auto bits = static_cast<std::uint16_t>(sample);
  const unsigned char bytes[2] = {static_cast<unsigned char>(bits & 0xFF),
                                  static_cast<unsigned char>(bits >> 8)};
  return std::fwrite(bytes, 1, 2, output) == 2;
}

// Reads one little-endian 16-bit sample; false when the read gives fewer than two bytes.
bool read_sample(std::FILE* input, std::int16_t& sample) {
  unsigned char bytes[2];
  if (std::fread(bytes, 1, 2, input) != 2) return false;
  sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)));
  return true;
}

// The sample loop. Only the first channel of a two-channel input is
// processed; its output is written to both. Any other channel count takes
// every sample as one signal. Returns 0, or the errno of a failed write.
int run_sample_loop(std::FILE* input, std::FILE* output, const WavInfo& info,
                    FrameProcessor& processor) {
  std::int64_t position_count = 0;  // 64 bits: inputs may run past 2^31 positions
  for (;;) {
    std::int16_t in_sample = 0;  // stays 0 for a sample missing from a truncated input
    if (!read_sample(input, in_sample) && position_count >= info.sample_count) return 0;
    const std::int16_t out_sample = to_output_sample(processor.push_sample(to_input_sample(in_sample)));
    if (!write_sample(output, out_sample)) return write_error();
    if (info.channels == 2) {
      std::int16_t right_unused = 0;
      if (!read_sample(input, right_unused)) return 0;  // a lone left sample ends the run
      if (!write_sample(output, out_sample)) return write_error();
    }
    ++position_count;
  }
}

}  // namespace

int run_offline(int argc, const char* const* argv, OriginRule::Kind rule_kind) {
  if (argc != 2) {
    std::fputs("Usage: ./a input.wav \n", stderr);
    return STATUS_USAGE;
  }
  const char* input_path = argv[1];
  InputFile input(std::fopen(input_path, "rb"), &std::fclose);
  if (input == nullptr) {
    std::fprintf(stderr, "Cannot open %s\n", input_path);
    return STATUS_CANNOT_OPEN;
  }
  const WavHeaderRead header = read_wav_header(input.get());
  if (header.refusal != nullptr) {
    std::fprintf(stderr, "Cannot read %s: %s\n", input_path, header.refusal);
    return STATUS_REFUSED_INPUT;
  }
  const WavInfo& info = header.info;
  std::printf("Wave data is\n");
  print_format(info.channels, info.sample_rate, info.sample_count);

  FrameProcessor processor(OFFLINE_WINDOW_DENOMINATOR, offline_rule(rule_kind, info.sample_rate));

  const std::string output_name = derive_output_name(input_path);
  OutputFile output;
  if (const int status = create_output(output_name, input.get(), output); status != 0) {
    return status;
  }
  errno = 0;
  if (!write_wav_header(output.stream, info.channels, info.sample_rate, info.sample_count)) {
    return abandon_output(output_name, output, write_error());
  }
  // The output declares channels x sample_count samples, so its sample
  // number (data size / channels / 2) is the input's sample_count.
  std::printf("\nOutput WAVE data is\n");
  print_format(info.channels, info.sample_rate, info.sample_count);

  // read_wav_header left the input at the first byte of the data chunk.
  if (const int error = run_sample_loop(input.get(), output.stream, info, processor); error != 0) {
    return abandon_output(output_name, output, error);
  }
  input.reset();
  // Closing flushes the last buffered samples: a full disk often shows only here.
  errno = 0;
  const int closed = std::fclose(output.stream);
  output.stream = nullptr;
  if (closed != 0) return abandon_output(output_name, output, write_error());
  return 0;
}

}  // namespace zp
