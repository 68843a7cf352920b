// Where each input's result goes (-o, -d, or NAME.zp.EXT beside it), and
// the refusals that can be told before anything is read: an output that is
// an input, already exists (without -f or --skip-existing), is another
// input's output, is a link to nothing, or is not a regular file (a device
// or FIFO that -o names is written into instead, never replaced).
// Owns no file; the temporary file and the rename are elsewhere.
#pragma once

#include <string>
#include <vector>

#include "cli/options.h"

namespace zp::cli {

// The output path for one input ("-" for standard output). The whole file
// name is kept: take.2-b.wav gives take.2-b.zp.wav, in the input's folder.
// With --format, the extension becomes the new container's.
std::string output_name_for(const std::string& input, const Options& options);

// The container and sample type wished for `output_path`: --format and
// --subtype, else a known extension of -o's file.
FormatWish format_wish_for(const std::string& output_path, const Options& options);

struct Plan {
  std::string input;
  std::string output;
  std::string refusal;  // why it is not processed; empty when it may go ahead
  bool skip = false;    // --skip-existing and the output exists: nothing to do
  bool in_place = false;  // -o names a character device or FIFO: written into, no temporary file
};

// One plan per input, in order.
std::vector<Plan> plan_outputs(const Options& options);

}  // namespace zp::cli
