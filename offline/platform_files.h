// What the offline run needs from the operating system beyond the standard
// library, one way for POSIX and one for Windows: which file a stream or a
// name designates (to refuse an output that is the input, and to take back
// only the file that was written), standard streams that write a line feed
// as one byte, and the output taken back when a signal ends the run. It
// opens and closes no file itself.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace zp {

// A file as the system identifies it: device and inode on POSIX, volume
// serial number and file index on Windows (whose C runtime has no inodes).
struct FileIdentity {
  bool known = false;    // false when the system could not tell
  bool regular = false;  // a plain file on disk, not a directory, device or pipe
  std::uint64_t device = 0;
  std::uint64_t index = 0;
};

FileIdentity identity_of_stream(std::FILE* stream);
// The file the name leads to, through any links; unknown when there is none.
FileIdentity identity_of_path(const std::string& name);
// True only when both are known and are the same file.
bool same_file(const FileIdentity& a, const FileIdentity& b);

// The length in bytes of the file a stream reads, and the stream's position
// in it, in 64 bits on every system (Windows' stat and ftell have 32);
// false when the system cannot tell.
bool stream_extent(std::FILE* stream, std::uint64_t& size, std::uint64_t& position);

// Standard output and standard error write exactly the bytes given: on
// Windows they would otherwise turn every line feed into CR LF.
void use_binary_standard_streams();

// While one lives, a signal that ends the program (POSIX: interrupt,
// termination, hang-up, quit, broken pipe, file-size limit, alarm, user
// signals; Windows: Ctrl-C, Ctrl-Break, closing the console) first takes
// back the output `name` if it still leads to the regular file `opened`: it
// is emptied and the name removed unless it is a symbolic link. On POSIX
// the handler does that and ends the program by the same signal; a signal
// ignored or handled by the caller at the start stays as it was. On Windows the run must ask
// interrupted() between blocks and then call end_interrupted_run(). The
// name must outlive the guard; one guard at a time.
class OutputRemovalOnSignal {
 public:
  OutputRemovalOnSignal(const std::string& name, const FileIdentity& opened);
  ~OutputRemovalOnSignal();
  OutputRemovalOnSignal(const OutputRemovalOnSignal&) = delete;
  OutputRemovalOnSignal& operator=(const OutputRemovalOnSignal&) = delete;

  // Windows: true once a console signal asked the run to end; POSIX: false.
  static bool interrupted();
  // Windows: ends the program as Ctrl-C does (status 0xC000013A), once the
  // run has taken back its output.
  [[noreturn]] static void end_interrupted_run();
};

}  // namespace zp
