// The Python face of the library (the extension module zerophase._zerophase):
// argument checks with Python's exceptions, numpy arrays in and out, and the
// GIL released while samples are processed. The samples themselves go through
// ChannelSet (channel_set.h).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <climits>
#include <cstdint>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "capi/zerophase.h"
#include "python/src/channel_set.h"

namespace py = pybind11;

namespace zp::python {
namespace {

// Shared by two refusals in audio_from, the one for an object that is not an array and the one for
// a dtype that does not fit, so both name the same types.
constexpr const char* DTYPES = "int16, float32 or float64";

// libsndfile's limit, so every file the tool reads fits. More is almost
// always a channels x frames array given for frames x channels.
constexpr std::size_t MAX_CHANNELS = 1024;

// Takes the bare __name__ of the object's type, so a message reads "not list" and not "not <class
// 'list'>".
std::string type_name(py::handle obj) { return py::str(py::type::of(obj).attr("__name__")); }

// Goes through Python's own float text, the shortest that reads back as the same value: 12.5 gives
// "12.5", where std::to_string would give "12.500000". repr() uses it too.
std::string number_text(double value) { return py::str(py::float_(value)); }

// ---- options ----

zp_mode mode_from(const std::string& name) {
  if (const auto mode = mode_named(name)) return *mode;
  throw py::value_error("unknown mode '" + name + "' (denoise or rule)");
}

zp_rule rule_from(const std::string& name) {
  if (const auto rule = rule_named(name)) return *rule;
  throw py::value_error("unknown rule '" + name + "' (lag1 or pitch)");
}

double attenuation_limit_from(double db) {
  // Written as a negated in-range test because NaN fails both comparisons: the negation then
  // throws, while a test for below the minimum or above the maximum would let NaN through.
  if (!(db >= ZP_MIN_ATTENUATION_LIMIT_DB && db <= ZP_MAX_ATTENUATION_LIMIT_DB)) {
    throw py::value_error("attenuation_limit must be from " + number_text(ZP_MIN_ATTENUATION_LIMIT_DB) +
                          " to " + number_text(ZP_MAX_ATTENUATION_LIMIT_DB) + " dB, not " + number_text(db));
  }
  return db;
}

double strength_from(double strength) {
  // The same negated form as for the attenuation limit, so a NaN strength is refused as well.
  if (!(strength >= ZP_MIN_STRENGTH && strength <= ZP_MAX_STRENGTH)) {
    throw py::value_error("strength must be from " + number_text(ZP_MIN_STRENGTH) + " to " +
                          number_text(ZP_MAX_STRENGTH) + ", not " + number_text(strength));
  }
  return strength;
}

// The options' keywords with their defaults, as reduce_noise and Processor
// take them (in the order options_from takes their values).
auto option_keywords() {
  // pybind11 matches these names to the C++ parameters by position, so their order has to follow
  // the last five parameters of reduce_noise and of Processor's constructor. An option added here
  // needs a parameter in both, and in options_from.
  return std::make_tuple(py::arg("mode") = "denoise", py::arg("rule") = "lag1", py::arg("noise_shaping") = true,
                         py::arg("attenuation_limit") = ZP_DEFAULT_ATTENUATION_LIMIT_DB,
                         py::arg("strength") = ZP_DEFAULT_STRENGTH);
}

// Checks run in the order of the assignments, so with several bad options the error names the
// first one: mode, rule, attenuation limit, then strength. bypass is not among the options here
// and keeps the struct's own default until Processor's setter changes it.
ProcessorSettings options_from(const std::string& mode, const std::string& rule, bool noise_shaping,
                     double attenuation_limit, double strength) {
  ProcessorSettings o;
  o.mode = mode_from(mode);
  o.rule = rule_from(rule);
  o.noise_shaping = noise_shaping;
  o.attenuation_limit_db = attenuation_limit_from(attenuation_limit);
  o.strength = strength_from(strength);
  return o;
}

// Any Python integer; one past int's range is handed on as out of range, so
// the library's reason is the one given.
int sample_rate_from(py::handle obj) {
  // Python's bool is a subclass of int, so True would pass the index check and become a rate of 1
  // Hz; it is refused by name first. A float such as 16000.0 has no __index__ and is refused,
  // while numpy's integer scalars have one and pass.
  if (PyBool_Check(obj.ptr()) || !PyIndex_Check(obj.ptr())) {
    throw py::type_error("sample_rate must be an integer (Hz), not " + type_name(obj));
  }
  // PyNumber_Index returns a new reference, hence the steal. Null means the object's __index__
  // raised, and error_already_set hands that Python exception on unchanged.
  const auto value = py::reinterpret_steal<py::object>(PyNumber_Index(obj.ptr()));
  if (!value) throw py::error_already_set();
  int overflow = 0;
  // Read as long long so that a value past int is noticed and not cut down: 3000000000 fits here,
  // exceeds INT_MAX and is handed on as INT_MAX. Past long long, the call sets overflow and raises
  // no Python exception.
  const long long rate = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  if (overflow != 0 || rate > INT_MAX || rate < INT_MIN) return overflow < 0 || rate < 0 ? INT_MIN : INT_MAX;
  return static_cast<int>(rate);
}

// given: the rate as the caller wrote it, for the message.
ChannelSet make_channels(int sample_rate, const py::object& given, std::size_t channels, const ProcessorSettings& options) {
  // Catches just the library's refusal, to put the rate in front of its reason. The text comes
  // from the caller's object, so a rate of 3000000000 is reported as written and not as the
  // INT_MAX it was clamped to. std::bad_alloc passes through, and pybind11 raises it as
  // MemoryError.
  try {
    return ChannelSet(sample_rate, channels, options);
  } catch (const std::invalid_argument& e) {
    throw py::value_error("cannot process at " + std::string(py::str(given)) + " Hz: " + e.what());
  }
}

// ---- arrays ----

enum class SampleType { int16, float32, float64 };

// An array of samples, C-contiguous in native byte order (a copy only when
// the caller's was not), as frames x channels.
struct Audio {
  // Holds a reference to the buffer, whether the caller's array or a converted copy, so an Audio
  // has to outlive any sample pointer taken from it.
  py::array array;
  // Decides the C++ type that array's data is cast to, so audio_from sets the two together.
  SampleType type = SampleType::float32;
  std::size_t frames = 0;
  std::size_t channels = 1;
  // Tells shape (n,) from shape (n, 1): both have one channel, but the result has to come back in
  // the shape that was given.
  bool two_dimensional = false;
};

// ChannelSet finds a sample at frame * channels + channel, which holds for packed row-major data
// only. A transposed, strided or byte-swapped array is therefore copied into that layout.
// audio_from has matched kind and size before calling, so forcecast has no change of sample type
// left to make.
template <class T>
py::array contiguous(py::handle obj) {
  return py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(obj);
}

// what: the argument's name in messages ("audio", "block").
Audio audio_from(py::handle obj, const char* what) {
  // Lists and other sequences are refused, not converted, so the sample type is one the caller
  // chose.
  if (!py::isinstance<py::array>(obj)) {
    throw py::type_error(std::string(what) + " must be a numpy array of " + DTYPES + " samples, not " +
                         type_name(obj));
  }
  const auto given = py::reinterpret_borrow<py::array>(obj);
  // Comes before any shape is read: a 0-D array has no shape(0), and shape(1) is read for 2-D
  // arrays only. Zero frames are accepted and give an empty result.
  if (given.ndim() != 1 && given.ndim() != 2) {
    throw py::value_error(std::string(what) + " must be 1-D (frames) or 2-D (frames x channels), not " +
                          std::to_string(given.ndim()) + "-D");
  }
  Audio a;
  a.two_dimensional = given.ndim() == 2;
  a.frames = static_cast<std::size_t>(given.shape(0));
  a.channels = a.two_dimensional ? static_cast<std::size_t>(given.shape(1)) : 1;
  // The channel count becomes the number of processors and the stride between samples, so zero has
  // no meaning further on.
  if (a.channels == 0) throw py::value_error(std::string(what) + " has no channels (shape (n, 0))");
  // Catches swapped axes when the recording is long enough: shape (2, 48000) reads as 48000
  // channels and is refused, but (2, 500) passes as two frames of 500 channels.
  if (a.channels > MAX_CHANNELS) {
    throw py::value_error(std::string(what) + " of shape " + std::string(py::str(obj.attr("shape"))) +
                          " has more than " + std::to_string(MAX_CHANNELS) +
                          " channels: it must be frames x channels (for channels x frames, pass .T)");
  }
  const py::dtype dtype = given.dtype();
  // Compares kind and size, not the dtype itself, so big-endian int16 matches too and contiguous()
  // swaps its bytes. Unsigned 16-bit has kind 'u' and falls through to the error, as does float16
  // with its size of 2.
  if (dtype.kind() == 'i' && dtype.itemsize() == 2) {
    a.type = SampleType::int16;
    a.array = contiguous<std::int16_t>(obj);
  } else if (dtype.kind() == 'f' && dtype.itemsize() == 4) {
    a.type = SampleType::float32;
    a.array = contiguous<float>(obj);
  } else if (dtype.kind() == 'f' && dtype.itemsize() == 8) {
    a.type = SampleType::float64;
    a.array = contiguous<double>(obj);
  } else {
    throw py::value_error(std::string(what) + " must hold " + DTYPES + " samples, not " +
                          std::string(py::str(py::handle(dtype))));
  }
  return a;
}

// The array's contents are not initialised, so the caller has to fill every frame. Creating it
// needs the GIL, which is why callers do so before releasing it.
py::array new_array(SampleType type, std::size_t frames, std::size_t channels, bool two_dimensional) {
  std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(frames)};
  if (two_dimensional) shape.push_back(static_cast<py::ssize_t>(channels));
  switch (type) {
    case SampleType::int16: return py::array_t<std::int16_t>(shape);
    case SampleType::float32: return py::array_t<float>(shape);
    case SampleType::float64: return py::array_t<double>(shape);
  }
  // Reached only by a value outside the enum, since each named type returns above.
  throw std::logic_error("sample type");
}

// f(Sample{}) with the C++ type of the sample type.
template <class F>
void dispatch(SampleType type, F&& f) {
  // The argument's value carries nothing; callers take decltype of it to choose the Sample type,
  // turning the runtime type into a template argument.
  switch (type) {
    case SampleType::int16: f(std::int16_t{}); break;
    case SampleType::float32: f(float{}); break;
    case SampleType::float64: f(double{}); break;
  }
}

// An unchecked cast: Sample has to be the array's real element type. Callers ensure that by
// calling from inside dispatch() on the same SampleType the array was made with.
template <class Sample>
const Sample* samples(const py::array& a) { return static_cast<const Sample*>(a.data()); }
template <class Sample>
Sample* samples(py::array& a) { return static_cast<Sample*>(a.mutable_data()); }

// Applies to Processor's channels argument the limits audio_from applies to an array's shape, and
// runs before ChannelSet reserves or creates anything.
std::size_t channel_count_from(std::size_t channels) {
  if (channels == 0 || channels > MAX_CHANNELS) {
    throw py::value_error("channels must be from 1 to " + std::to_string(MAX_CHANNELS) + ", not " +
                          std::to_string(channels));
  }
  return channels;
}

// ---- the face ----

py::array reduce_noise(const py::object& audio, const py::object& sample_rate, const std::string& mode,
                       const std::string& rule, bool noise_shaping, double attenuation_limit,
                       double strength) {
  // The audio is checked first, then the rate, then the options, and the output is allocated last,
  // so a refused call has processed nothing.
  const Audio a = audio_from(audio, "audio");
  const int rate = sample_rate_from(sample_rate);
  ChannelSet channels = make_channels(rate, sample_rate, a.channels,
                                      options_from(mode, rule, noise_shaping, attenuation_limit, strength));
  py::array out = new_array(a.type, a.frames, a.channels, a.two_dimensional);
  dispatch(a.type, [&](auto zero) {
    using Sample = decltype(zero);
    // Both pointers are fetched while the GIL is still held, because reaching into an array object
    // is Python work. After the release only plain memory is touched; a and out live in the
    // enclosing function and keep it alive.
    const Sample* in = samples<Sample>(a.array);
    Sample* result = samples<Sample>(out);
    const py::gil_scoped_release unlocked;
    // Fills exactly a.frames frames: with a latency of 512 and 1000 frames in, 512 frames of
    // silence follow the input, 1512 come out and the first 512 are dropped.
    channels.process_in_step(in, result, a.frames);
  });
  return out;
}

// A stream through one processor per channel. One lock per stream keeps two
// Python threads from processing the same stream at once; it is taken only
// with the GIL released and let go before the GIL is taken back, so neither
// waits for the other while holding one.
class Processor {
 public:
  Processor(const py::object& sample_rate, std::size_t channels, const std::string& mode, const std::string& rule,
            bool noise_shaping, double attenuation_limit, double strength)
      : rate_(sample_rate_from(sample_rate)),
        options_(options_from(mode, rule, noise_shaping, attenuation_limit, strength)),
        channels_(make_channels(rate_, sample_rate, channel_count_from(channels), options_)) {}

  // Checks the block and allocates the result under the GIL, then processes under the stream's
  // lock with the GIL released. The processors keep their state between calls, so blocks have to
  // arrive in stream order.
  py::array process(const py::object& block) {
    const Audio a = audio_from(block, "block");
    // A 1-D block counts as one channel, so a stereo Processor refuses it, while a one-channel
    // Processor takes both (n,) and (n, 1). The check precedes the two assignments below, so a
    // refused block does not alter what flush() returns.
    if (a.channels != channels_.channels() || (!a.two_dimensional && channels_.channels() != 1)) {
      throw py::value_error("block has shape " + std::string(py::str(block.attr("shape"))) +
                            "; this Processor takes " + layout_text());
    }
    type_ = a.type;
    two_dimensional_ = a.two_dimensional;
    py::array out = new_array(a.type, a.frames, a.channels, a.two_dimensional);
    dispatch(a.type, [&](auto zero) {
      using Sample = decltype(zero);
      const Sample* in = samples<Sample>(a.array);
      Sample* result = samples<Sample>(out);
      locked([&] { channels_.process(in, result, a.frames); });
    });
    return out;
  }

  py::array flush() {
    py::array out = new_array(type_, channels_.latency(), channels_.channels(), two_dimensional_);
    // Copied while the GIL is held, because the code under the lock runs without it and may not
    // read options_.
    const ProcessorSettings options = options_;
    dispatch(type_, [&](auto zero) {
      using Sample = decltype(zero);
      Sample* result = samples<Sample>(out);
      // One hold of the lock covers both steps, so no other thread's block can slip in between the
      // tail and the reset. The reset has to come second: it discards the state the tail is made
      // from.
      locked([&] {
        channels_.flush(result);
        channels_.reset(options);
      });
    });
    return out;
  }

  // Restores the stream's state but keeps the options as they are now, bypass and later changes
  // included, not those given at construction.
  void reset() {
    const ProcessorSettings options = options_;
    locked([&] { channels_.reset(options); });
  }

  int sample_rate() const { return rate_; }
  // This and latency() read ChannelSet without the lock, which works because both values are fixed
  // once it is constructed.
  std::size_t channels() const { return channels_.channels(); }
  std::size_t latency() const { return channels_.latency(); }
  const char* mode() const { return mode_name(options_.mode); }
  const char* rule() const { return rule_name(options_.rule); }
  bool noise_shaping() const { return options_.noise_shaping; }
  double attenuation_limit() const { return options_.attenuation_limit_db; }
  double strength() const { return options_.strength; }
  bool bypass() const { return options_.bypass; }

  void set_noise_shaping(bool on) { change([&] { options_.noise_shaping = on; }); }
  void set_attenuation_limit(double db) {
    // Checked before change() runs, so a refused value leaves both options_ and the processors as
    // they were.
    const double checked = attenuation_limit_from(db);
    change([&] { options_.attenuation_limit_db = checked; });
  }
  void set_strength(double strength) {
    const double checked = strength_from(strength);
    change([&] { options_.strength = checked; });
  }
  void set_bypass(bool on) { change([&] { options_.bypass = on; }); }

  // Spelled as the constructor call that would make a Processor with the current options, hence
  // Python's True and False. bypass is left out because the constructor takes no such argument.
  std::string repr() const {
    return "zerophase.Processor(" + std::to_string(rate_) + ", channels=" + std::to_string(channels()) +
           ", mode='" + mode() + "', rule='" + rule() + "', noise_shaping=" +
           (options_.noise_shaping ? "True" : "False") + ", attenuation_limit=" +
           number_text(options_.attenuation_limit_db) + ", strength=" + number_text(options_.strength) +
           ")";
  }

 private:
  // Locals are destroyed in reverse order, so the mutex is let go before the GIL is retaken, also
  // when f throws. Taking the mutex first could deadlock: one thread would wait for it holding the
  // GIL, while its owner waits for the GIL. f must not touch Python objects or options_.
  template <class F>
  void locked(F&& f) {
    const py::gil_scoped_release unlocked;
    const std::lock_guard<std::mutex> hold(mutex_);
    f();
  }

  // options_ is read and written only with the GIL held; the processors
  // get a copy.
  template <class F>
  void change(F&& f) {
    // Updates options_ first, then waits for a block in progress, so new settings reach the
    // processors between blocks. During that wait another thread's property read already gives the
    // new value.
    f();
    const ProcessorSettings options = options_;
    locked([&] { channels_.apply(options); });
  }

  std::string layout_text() const {
    if (channels_.channels() == 1) return "1-D blocks, or 2-D with one channel";
    return "2-D blocks of " + std::to_string(channels_.channels()) + " channels";
  }

  // Members are initialised in the order declared here, and channels_ is built from rate_ and
  // options_, so those two have to stay above it.
  int rate_;
  ProcessorSettings options_;
  ChannelSet channels_;
  // Guards the processors inside channels_; options_, type_ and two_dimensional_ rely on the GIL
  // instead.
  std::mutex mutex_;
  SampleType type_ = SampleType::float32;  // the last block's, which flush() returns
  bool two_dimensional_ = false;
};

void define_module(py::module_& m) {
  m.doc() = "The compiled core of zerophase; use the zerophase package.";

  const auto options_doc = R"(
    mode: "denoise" (the origin rule, then a speech-preserving suppressor) or
        "rule" (the origin rule alone, with noise shaping if on).
    rule: the origin rule, "lag1" (the adjacent lag) or "pitch" (the
        pitch-period lag).
    noise_shaping: shape the rule's subtraction like the noise's spectrum,
        from a running estimate (mode "rule" only).
    attenuation_limit: the most "denoise" takes from any part of the
        spectrum, in dB, from MIN_ATTENUATION_LIMIT_DB to
        MAX_ATTENUATION_LIMIT_DB.
    strength: how hard "denoise" suppresses, from MIN_STRENGTH (nothing
        beyond the rule) to MAX_STRENGTH.)";

  const std::string reduce_noise_doc = std::string(R"(Cleans a whole recording.

audio: a numpy array of int16, float32 or float64 samples, 1-D (frames) or
    2-D (frames x channels, as soundfile reads it); floats are in [-1, 1].
sample_rate: in Hz, from MIN_SAMPLE_RATE to MAX_SAMPLE_RATE.

Returns a new array of the same shape and dtype, in step with the input and
just as long: the samples the zerophase tool writes for the same input and
options. int16 is processed in 16-bit integers, floats in floating point
(float64 through float32, as the tool reads a double file). Every channel is
processed on its own. The GIL is released while the samples are processed.

Options (keywords):)") + options_doc + R"(

Raises TypeError when audio is not a numpy array, ValueError for a sample
rate, dtype, shape or option value it cannot take.)";
  // Unpacks the shared keyword tuple into def()'s argument list. py::kw_only() stands before it,
  // so an option given by position, as in reduce_noise(x, 16000, "rule"), raises TypeError.
  std::apply(
      [&](const auto&... options) {
        m.def("reduce_noise", &reduce_noise, py::arg("audio"), py::arg("sample_rate"), py::kw_only(), options...,
              reduce_noise_doc.c_str());
      },
      option_keywords());

  py::class_<Processor> processor(m, "Processor", R"(A stream cleaned block by block, for live or chunked use.

Processor(sample_rate, channels=1, *, mode="denoise", rule="lag1",
noise_shaping=True, attenuation_limit=DEFAULT_ATTENUATION_LIMIT_DB,
strength=DEFAULT_STRENGTH) holds one library processor per channel. Each
process(block) returns as many samples as it takes, `latency` samples late;
flush() returns the held-back tail and starts a new stream. The blocks
processed, then flush(), give after their first `latency` frames the samples
of one reduce_noise call, whatever the block sizes.

Blocks are int16, float32 or float64 arrays: 1-D (or 2-D with one column)
for one channel, 2-D (frames x channels) for several. One thread at a time
processes a Processor (others wait); separate Processors run in parallel.)");
  const std::string init_doc = std::string("Makes the processors; ValueError for a rate, channel count or option it "
                                           "cannot take.\n\nOptions (keywords):") + options_doc;
  // The types given to py::init follow the constructor's parameters one for one. sample_rate stays
  // a Python object here so that sample_rate_from can judge it and an error can quote it.
  std::apply(
      [&](const auto&... options) {
        processor.def(
            py::init<const py::object&, std::size_t, const std::string&, const std::string&, bool, double, double>(),
            py::arg("sample_rate"), py::arg("channels") = 1, py::kw_only(), options..., init_doc.c_str());
      },
      option_keywords());
  // Methods are bound without a call guard that releases the GIL, since they inspect and create
  // arrays first; locked() releases it for the processing alone.
  processor
      .def("process", &Processor::process, py::arg("block"),
           "Processes a block; returns an array of its shape and dtype, the output `latency` samples\n"
           "behind the input. ValueError for a dtype or shape the Processor cannot take.")
      .def("flush", &Processor::flush,
           "Ends the stream: returns the last `latency` frames of output (silence pushed through),\n"
           "shaped and typed as the last block, then resets the processors for a new stream.")
      .def("reset", &Processor::reset,
           "Drops the stream's state: back to a new Processor with the current options.")
      .def_property_readonly("sample_rate", &Processor::sample_rate, "The sample rate in Hz.")
      .def_property_readonly("channels", &Processor::channels, "Channels per frame.")
      .def_property_readonly("latency", &Processor::latency,
                             "How many samples the output runs behind the input.")
      .def_property_readonly("mode", &Processor::mode, "\"denoise\" or \"rule\".")
      .def_property_readonly("rule", &Processor::rule, "\"lag1\" or \"pitch\".")
      .def_property("noise_shaping", &Processor::noise_shaping, &Processor::set_noise_shaping,
                    "Noise shaping (mode \"rule\" only); switching it on starts a fresh noise estimate.")
      .def_property("attenuation_limit", &Processor::attenuation_limit, &Processor::set_attenuation_limit,
                    "The most \"denoise\" takes from any part of the spectrum, in dB; may change "
                    "between blocks.")
      .def_property("strength", &Processor::strength, &Processor::set_strength,
                    "How hard \"denoise\" suppresses; may change between blocks.")
      .def_property("bypass", &Processor::bypass, &Processor::set_bypass,
                    "True: the output is the input exactly, `latency` samples late (the processing\n"
                    "goes on underneath, so either switch is clean).")
      .def("__repr__", &Processor::repr);

  // The same constants the option checks compare against, published so that Python code and the
  // docstrings can name the limits without repeating numbers.
  m.attr("MIN_SAMPLE_RATE") = ZP_MIN_SAMPLE_RATE;
  m.attr("MAX_SAMPLE_RATE") = ZP_MAX_SAMPLE_RATE;
  m.attr("DEFAULT_ATTENUATION_LIMIT_DB") = ZP_DEFAULT_ATTENUATION_LIMIT_DB;
  m.attr("MIN_ATTENUATION_LIMIT_DB") = ZP_MIN_ATTENUATION_LIMIT_DB;
  m.attr("MAX_ATTENUATION_LIMIT_DB") = ZP_MAX_ATTENUATION_LIMIT_DB;
  m.attr("DEFAULT_STRENGTH") = ZP_DEFAULT_STRENGTH;
  m.attr("MIN_STRENGTH") = ZP_MIN_STRENGTH;
  m.attr("MAX_STRENGTH") = ZP_MAX_STRENGTH;
  m.attr("library_version") = zp_version();
}

}  // namespace
}  // namespace zp::python

// Python finds the module through an init function named after it, so _zerophase here has to equal
// the extension file's base name.
PYBIND11_MODULE(_zerophase, m) { zp::python::define_module(m); }
