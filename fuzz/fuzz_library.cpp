// libFuzzer harness for the C library: the bytes choose a rate, a rule, a
// mode, the 16-bit or the float path, samples (NaN, infinities, denormals
// and values near the float range's edge among them) and a schedule of
// pieces, each with its bypass, noise shaping and denoise controls. The
// stream is processed twice, once in the schedule's pieces and once with
// each piece cut again where the bytes say, and must give the same bits.
// Output must be finite wherever it is processed or its input was; where
// bypass has been on for longer than the latency and 6 ms (past the fade at
// the switch), it must be the input exactly zp_latency() samples late.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "capi/zerophase.h"

namespace {

constexpr std::size_t MAX_SAMPLES = 12000;
constexpr std::size_t MAX_PIECES = 24;

void require(bool condition, const std::string& what) {
  if (!condition) {
    const std::string line = "fuzz_library: " + what + "\n";
    const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    static_cast<void>(written);  // nothing better to do if even this fails
    std::abort();
  }
}

// The settings that hold from the start of one piece of the schedule.
struct Piece {
  std::size_t length = 0;
  std::size_t split = 0;  // where the second run cuts this piece again
  bool bypass = false;
  bool shaping = false;
  double attenuation_limit_db = ZP_DEFAULT_ATTENUATION_LIMIT_DB;
  double strength = ZP_DEFAULT_STRENGTH;
};

// The samples: a generator the bytes seed, so a short input still gives a
// long and varied stream; as often as the bytes say, a special value (NaN,
// an infinity, a denormal, the float range's edge, full scale) instead.
class SampleSource {
 public:
  explicit SampleSource(FuzzedDataProvider& bytes)
      : state_(bytes.ConsumeIntegral<std::uint32_t>()), special_per_256_(bytes.ConsumeIntegral<std::uint8_t>()) {}

  template <typename Sample>
  Sample next() {
    static const float SPECIAL[] = {std::numeric_limits<float>::quiet_NaN(),
                                    std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity(),
                                    std::numeric_limits<float>::denorm_min(),
                                    -1e-40f,
                                    FLT_MAX,
                                    -FLT_MAX,
                                    1e38f,
                                    -3e38f,
                                    1.0f,
                                    -1.0f,
                                    0.0f};
    const std::uint32_t draw = step();
    if constexpr (std::is_same_v<Sample, float>) {
      if ((draw & 0xFF) < special_per_256_) return SPECIAL[(draw >> 8) % std::size(SPECIAL)];
      return static_cast<float>(static_cast<std::int32_t>(step())) / 2147483648.0f;
    } else {
      static const std::int16_t EDGES[] = {32767, -32768, 0, 1, -1};
      if ((draw & 0xFF) < special_per_256_) return EDGES[(draw >> 8) % std::size(EDGES)];
      return static_cast<std::int16_t>(step() >> 16);
    }
  }

 private:
  std::uint32_t step() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_;
  }

  std::uint32_t state_;
  std::uint8_t special_per_256_;
};

template <typename Sample>
void process(zp_processor* p, const Sample* in, Sample* out, std::size_t count) {
  if constexpr (std::is_same_v<Sample, float>) {
    zp_process_float(p, in, out, count);
  } else {
    zp_process_int16(p, in, out, count);
  }
}

// The whole stream through a fresh processor, piece by piece; with `cut`,
// each piece in two calls, split where the piece says.
template <typename Sample>
std::vector<Sample> run(int rate, zp_rule rule, zp_mode mode, const std::vector<Piece>& pieces,
                        const std::vector<Sample>& in, bool cut) {
  int error = ZP_OK;
  zp_processor* p = zp_create_with(rate, rule, mode, &error);
  require(p != nullptr && error == ZP_OK, "zp_create_with failed on a valid rate, rule and mode");
  std::vector<Sample> out(in.size());
  std::size_t at = 0;
  for (const Piece& piece : pieces) {
    zp_set_bypass(p, piece.bypass ? 1 : 0);
    zp_set_noise_shaping(p, piece.shaping ? 1 : 0);
    zp_set_attenuation_limit(p, piece.attenuation_limit_db);
    zp_set_strength(p, piece.strength);
    const std::size_t first = cut ? piece.split : piece.length;
    process(p, in.data() + at, out.data() + at, first);
    process(p, in.data() + at + first, out.data() + at + first, piece.length - first);
    at += piece.length;
  }
  zp_destroy(p);
  return out;
}

template <typename Sample>
bool same_bits(Sample a, Sample b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

template <typename Sample>
bool finite(Sample s) {
  if constexpr (std::is_same_v<Sample, float>) {
    return std::isfinite(s);
  } else {
    return true;
  }
}

template <typename Sample>
void check(FuzzedDataProvider& bytes, int rate, zp_rule rule, zp_mode mode) {
  SampleSource source(bytes);
  std::vector<Piece> pieces;
  std::size_t total = 0;
  while (pieces.size() < MAX_PIECES && total < MAX_SAMPLES && bytes.remaining_bytes() > 0) {
    Piece piece;
    piece.length = bytes.ConsumeIntegralInRange<std::size_t>(0, std::min<std::size_t>(4000, MAX_SAMPLES - total));
    piece.split = bytes.ConsumeIntegralInRange<std::size_t>(0, piece.length);
    piece.bypass = bytes.ConsumeBool();
    piece.shaping = bytes.ConsumeBool();
    if (bytes.ConsumeBool()) {
      piece.attenuation_limit_db = bytes.ConsumeFloatingPointInRange<double>(-10.0, 110.0);
      piece.strength = bytes.ConsumeFloatingPointInRange<double>(-1.0, 3.0);
    }
    pieces.push_back(piece);
    total += piece.length;
  }
  std::vector<Sample> in(total);
  for (Sample& s : in) s = source.next<Sample>();

  const std::vector<Sample> whole = run(rate, rule, mode, pieces, in, false);
  const std::vector<Sample> cut = run(rate, rule, mode, pieces, in, true);
  for (std::size_t i = 0; i < total; ++i) {
    require(same_bits(whole[i], cut[i]), "two cuttings of the stream differ at sample " + std::to_string(i));
  }

  int error = ZP_OK;
  zp_processor* probe = zp_create_with(rate, rule, mode, &error);
  const auto latency = static_cast<std::size_t>(zp_latency(probe));
  zp_destroy(probe);
  const std::size_t settled = latency + static_cast<std::size_t>(rate) * 6 / 1000;  // the latency and 6 ms
  std::size_t at = 0;
  std::size_t bypass_since = 0;  // where the current bypass setting began
  bool bypass = false;
  for (const Piece& piece : pieces) {
    if (piece.bypass != bypass || at == 0) bypass_since = at;
    bypass = piece.bypass;
    for (std::size_t i = at; i < at + piece.length; ++i) {
      const bool steady = i >= bypass_since + settled;
      if (bypass && steady && i >= latency) {
        const Sample want = in[i - latency];
        const bool both_nan = std::isnan(static_cast<double>(want)) && std::isnan(static_cast<double>(whole[i]));
        require(same_bits(whole[i], want) || both_nan,
                "bypassed sample " + std::to_string(i) + " is not the input " + std::to_string(latency) +
                    " samples late");
      }
      if (!bypass && steady) require(finite(whole[i]), "processed sample " + std::to_string(i) + " is not finite");
    }
    at += piece.length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider bytes(data, size);
  // Mostly the usual rates, where a few thousand samples span the latency
  // and the fade; now and then any rate the library takes.
  static const int USUAL_RATES[] = {8000, 16000, 22050, 44100, 48000};
  const int rate = bytes.ConsumeIntegralInRange<int>(0, 3) != 0
                       ? USUAL_RATES[bytes.ConsumeIntegralInRange<std::size_t>(0, std::size(USUAL_RATES) - 1)]
                       : bytes.ConsumeIntegralInRange<int>(ZP_MIN_SAMPLE_RATE, ZP_MAX_SAMPLE_RATE);
  const zp_rule rule = bytes.ConsumeBool() ? ZP_RULE_PITCH : ZP_RULE_LAG1;
  const zp_mode mode = bytes.ConsumeBool() ? ZP_MODE_DENOISE : ZP_MODE_RULE;
  if (bytes.ConsumeBool()) {
    check<float>(bytes, rate, rule, mode);
  } else {
    check<std::int16_t>(bytes, rate, rule, mode);
  }
  return 0;
}
