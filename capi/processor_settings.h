// The settings a user gives a processor through any face (the tool's options,
// the plugins' ports, Python's keywords) and the library calls that make and
// set a processor from them; the names of the modes and rules. C++ over the
// C API for the faces built in this tree: inline, so the library's interface
// stays zerophase.h alone.
//
// Typical usage: Processor p = make_processor(rate, {.mode = ZP_MODE_DENOISE}, &error);
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "capi/zerophase.h"

namespace zp {

// What a processor is made with (rule, mode) and set to (the rest). The
// defaults are a new processor's: zp_create's rule mode, noise shaping and
// bypass off, the library's attenuation limit and strength.
struct ProcessorSettings {
  zp_rule rule = ZP_RULE_LAG1;
  zp_mode mode = ZP_MODE_RULE;
  bool noise_shaping = false;  // zp_set_noise_shaping (rule mode)
  double attenuation_limit_db = ZP_DEFAULT_ATTENUATION_LIMIT_DB;  // zp_set_attenuation_limit (denoise mode)
  double strength = ZP_DEFAULT_STRENGTH;  // zp_set_strength (denoise mode)
  bool bypass = false;  // zp_set_bypass
};

// A library processor, destroyed with zp_destroy.
struct ProcessorDeleter {
  void operator()(zp_processor* p) const { zp_destroy(p); }
};
using Processor = std::unique_ptr<zp_processor, ProcessorDeleter>;

// Sets p's controls to `settings` (all but the rule and the mode, which are
// fixed at creation). Setting what is already set changes nothing, so it may
// be called before every piece; no allocation.
inline void apply_settings(zp_processor* p, const ProcessorSettings& settings) {
  zp_set_noise_shaping(p, settings.noise_shaping ? 1 : 0);
  zp_set_attenuation_limit(p, settings.attenuation_limit_db);
  zp_set_strength(p, settings.strength);
  zp_set_bypass(p, settings.bypass ? 1 : 0);
}

// A processor at `rate` Hz made and set as `settings` say; null on failure,
// and *error (when error is not null) says why, as zp_create_with does.
inline Processor make_processor(int rate, const ProcessorSettings& settings, int* error) {
  Processor p(zp_create_with(rate, settings.rule, settings.mode, error));
  if (p) apply_settings(p.get(), settings);
  return p;
}

// The modes' and rules' names, as every face spells them: "rule" and
// "denoise"; "lag1" and "pitch". The lookups give nothing for another name.
inline const char* mode_name(zp_mode mode) { return mode == ZP_MODE_RULE ? "rule" : "denoise"; }
inline const char* rule_name(zp_rule rule) { return rule == ZP_RULE_PITCH ? "pitch" : "lag1"; }
inline std::optional<zp_mode> mode_named(std::string_view name) {
  if (name == "denoise") return ZP_MODE_DENOISE;
  if (name == "rule") return ZP_MODE_RULE;
  return std::nullopt;
}
inline std::optional<zp_rule> rule_named(std::string_view name) {
  if (name == "lag1") return ZP_RULE_LAG1;
  if (name == "pitch") return ZP_RULE_PITCH;
  return std::nullopt;
}

}  // namespace zp
