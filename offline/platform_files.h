// What the offline run needs from the operating system beyond the standard
// library, one way for POSIX and one for Windows: which file a stream or a
// name designates (to refuse an output that is the input, and to take back
// only the file that was written), and standard streams that write a line
// feed as one byte. It opens, closes and removes no file itself.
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

}  // namespace zp
