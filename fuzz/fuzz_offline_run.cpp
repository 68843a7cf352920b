// libFuzzer harness for a whole offline run: the fuzzer's bytes become a file
// in a temporary folder, and both programs' runs (adjacent and pitch rule)
// process it. Each run must leave the input as it was; a run that succeeds
// must leave an output whose header declares exactly the samples the input's
// data chunk holds and whose length matches that header; a run that fails
// must leave no output at all.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "offline/offline_run.h"
#include "offline/output_name.h"
#include "offline/tests/wav_bytes.h"
#include "offline/wav_header.h"

namespace {

namespace fs = std::filesystem;

// Written to file descriptor 2 itself: the stderr stream is swapped for /dev/null.
void require(bool condition, const char* what) {
  if (!condition) {
    const std::string line = std::string("fuzz_offline_run: ") + what + "\n";
    const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    static_cast<void>(written);  // nothing better to do if even this fails
    std::abort();
  }
}

std::vector<unsigned char> file_bytes(const std::string& path) {
  std::vector<unsigned char> bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  unsigned char block[4096];
  std::size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, f)) > 0) bytes.insert(bytes.end(), block, block + got);
  std::fclose(f);
  return bytes;
}

// Everything the harness keeps between inputs: made once, and its folder
// removed when the fuzzer exits.
struct Harness {
  Harness() {
    std::string made = (fs::temp_directory_path() / "zp_fuzz_XXXXXX").string();
    require(::mkdtemp(made.data()) != nullptr, "cannot make a temporary folder");
    folder = made;
    input_path = made + "/input.wav";
    output_path = zp::derive_output_name(input_path);
    require(output_path == made + "/input_output.wav",
            "the temporary folder's path holds a '-', '^' or '.'");
  }
  ~Harness() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  fs::path folder;
  std::string input_path;
  std::string output_path;
};

Harness& harness() {
  static Harness h;
  return h;
}

// The samples the run must have written: the whole positions of the data
// chunk that the file holds, the same reckoning from the other end (the file's
// length, not the stream).
std::uint64_t expected_data_bytes(const std::uint8_t* data, std::size_t size, zp::WavInfo& info) {
  std::FILE* in = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  require(in != nullptr, "fmemopen failed");
  const zp::WavHeaderRead read = zp::read_wav_header(in);
  const long start = std::ftell(in);
  std::fclose(in);
  require(read.refusal.empty(), "the run succeeded on an input the header reader refuses");
  info = read.info;
  const std::uint64_t held = size - static_cast<std::size_t>(start);
  const auto present = static_cast<std::uint32_t>(held < info.data_bytes ? held : info.data_bytes);
  return zp::output_data_bytes(info.channels, zp::whole_positions(present, info.channels));
}

void check_output(const std::uint8_t* data, std::size_t size, const std::string& output_path) {
  zp::WavInfo info;
  const std::uint64_t data_bytes = expected_data_bytes(data, size, info);
  const std::vector<unsigned char> out = file_bytes(output_path);
  require(out.size() >= 44, "the output is shorter than its header");
  require(std::memcmp(out.data(), "RIFF", 4) == 0 && std::memcmp(out.data() + 8, "WAVEfmt ", 8) == 0 &&
              std::memcmp(out.data() + 36, "data", 4) == 0,
          "the output header's tags are wrong");
  const std::uint32_t riff_size = zp::test::get_u32(out, 4);
  const std::uint32_t data_size = zp::test::get_u32(out, 40);
  require(data_size == data_bytes, "the output's data size is not that of the input's whole samples");
  require(riff_size == std::uint64_t{data_size} + 36, "the output's RIFF size does not match its data size");
  require(out.size() == std::uint64_t{data_size} + 44, "the output's length does not match its header");
  require(out[22] == info.channels && out[23] == 0, "the output's channel count is not the input's");
  require(zp::test::get_u32(out, 24) == static_cast<std::uint32_t>(info.sample_rate),
          "the output's sample rate is not the input's");
}

}  // namespace

// The runs' console reports would swamp the fuzzer's own lines: the programs'
// stdout and stderr go to /dev/null. The streams are swapped, not the file
// descriptors, so libFuzzer's and the sanitizers' reports on fd 2 still show.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::FILE* null_stream = std::fopen("/dev/null", "w");
  require(null_stream != nullptr, "cannot open /dev/null");
  stdout = null_stream;
  stderr = null_stream;
  harness();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Harness& h = harness();
  std::FILE* input = std::fopen(h.input_path.c_str(), "wb");
  require(input != nullptr, "cannot write the input file");
  require(size == 0 || std::fwrite(data, 1, size, input) == size, "cannot write the input file");
  require(std::fclose(input) == 0, "cannot write the input file");

  const char* const argv[] = {"wavproc", h.input_path.c_str(), nullptr};
  for (const zp::OriginRule::Kind kind : {zp::OriginRule::Kind::adjacent, zp::OriginRule::Kind::pitch}) {
    const int status = zp::run_offline(2, argv, kind);
    const std::vector<unsigned char> after = file_bytes(h.input_path);
    require(after.size() == size && (size == 0 || std::memcmp(after.data(), data, size) == 0),
            "the run altered its input");
    struct stat output {};
    const bool output_exists = ::stat(h.output_path.c_str(), &output) == 0;
    if (status == 0) {
      require(output_exists, "a run that succeeded left no output");
      check_output(data, size, h.output_path);
      std::remove(h.output_path.c_str());
    } else {
      require(status == zp::STATUS_REFUSED_INPUT, "a run failed with a status other than a refusal");
      require(!output_exists, "a run that failed left an output");
    }
  }
  return 0;
}
