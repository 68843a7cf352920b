// Opening sound files through libsndfile: an input from a path or standard
// input, an output on a descriptor (a temporary file) or standard output,
// where a pipe gets WAV through a streaming sink. Owns the SNDFILE handles
// and the sink; naming, temporary files and processing live elsewhere.
#pragma once

#include <sndfile.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/tags.h"

namespace zp::cli {

class StreamSink;
class FileWriter;

// libsndfile keeps the reason of a failed open or close in one process-wide
// slot (read with sf_strerror(NULL)); files opened and closed on several
// threads take turns under this lock, so each reads its own reason.
std::mutex& library_error_slot();

// One open libsndfile handle (and the sink behind it, for a WAV pipe).
class SoundFile {
 public:
  SoundFile();
  ~SoundFile();
  SoundFile(const SoundFile&) = delete;
  SoundFile& operator=(const SoundFile&) = delete;

  SNDFILE* handle() const { return handle_; }
  const SF_INFO& info() const { return info_; }

  // Closes the file; the reason when the last writes or the header update
  // failed, else empty.
  std::string close();

  // An input's warning found when it was opened (a data chunk that declares
  // more than the file holds), else empty.
  const std::string& warning() const { return warning_; }

  // A FLAC file's header written now: with no frames it would otherwise be
  // left empty, which nothing opens. Nothing for other formats or a stream.
  void write_header_now();

  // For an output that is to replace a file: the system is set writing it
  // out as it is written. Some file systems (ext4) write a file out in the
  // rename that makes it replace another, and the run would wait for all
  // of it there. Nothing for a stream.
  void write_behind();

 private:
  friend std::string open_input(const std::string& path, SoundFile& out);
  friend std::string open_output(int fd, bool is_stdout, const SF_INFO& info, sf_count_t known_frames,
                                 const std::vector<Tag>& tags, SoundFile& out);
  SNDFILE* handle_ = nullptr;
  SF_INFO info_{};
  int fd_ = -1;  // closed with the file; -1 for standard input and output
  std::unique_ptr<StreamSink> sink_;
  std::unique_ptr<FileWriter> writer_;  // a regular file's output buffer
  std::string warning_;
};

// A write or close failure in the project's words: libsndfile's
// "Unspecified internal error." (its Ogg writer's, on a full disk), or no
// error at all (a short write into the output buffer's file), becomes the
// system's reason `error` (errno after the failed call), when there is one.
std::string write_failure(const std::string& reason, int error);

// Empty when the closed file `path` opens again and holds at least `frames`
// frames (a block codec's last block may hold more), else what is wrong.
std::string reopen_check(const std::string& path, sf_count_t frames);

// Opens `path` ("-": standard input) for reading. Returns the reason on
// failure (the system's or libsndfile's), else empty.
std::string open_input(const std::string& path, SoundFile& out);

// Opens a writer in `info`'s format on `fd`, which it then owns (closes)
// unless it is standard output. `known_frames` (negative: unknown) lets a WAV stream on a
// pipe carry its true length. Integer outputs clip instead of wrapping.
// `tags` are set before anything is written.
std::string open_output(int fd, bool is_stdout, const SF_INFO& info, sf_count_t known_frames,
                        const std::vector<Tag>& tags, SoundFile& out);

}  // namespace zp::cli
