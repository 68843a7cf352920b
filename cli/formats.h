// Names of the containers and sample types libsndfile knows, and the choice
// of the output's format from the input's and the user's wishes. Owns no
// file: it only computes SF_FORMAT_* values and names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zp::cli {

// The container (SF_FORMAT_TYPEMASK part) for a name or a file extension
// such as "flac", "wav", "aif" (case-insensitive); nothing if unknown.
std::optional<int> container_by_name(std::string_view name);

// The sample type (SF_FORMAT_SUBMASK part) for a name such as "PCM_24" or
// "float" (case-insensitive); nothing if unknown.
std::optional<int> subtype_by_name(std::string_view name);

// Short names for messages: "WAV", "FLAC", "PCM_16", "FLOAT".
std::string container_name(int format);
std::string subtype_name(int format);

// The file extension written for a container, without the dot: "wav".
std::string container_extension(int format);

// What the user asked for; 0 means "as the input".
struct FormatWish {
  int container = 0;
  int subtype = 0;
};

// The output's full SF_FORMAT_* value for an input of `input_format` with
// `channels` channels at `rate` Hz: the input's container and sample type
// unless wished otherwise; a sample type the chosen container cannot hold
// is replaced by one it can, keeping the input's precision where possible.
// Nothing when no sample type fits (for example too many channels).
std::optional<int> choose_output_format(int input_format, int channels, int rate, FormatWish wish);

// The names accepted by --format and --subtype, for --help and the man page.
std::string container_names();
std::string subtype_names();

}  // namespace zp::cli
