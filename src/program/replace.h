// Replacing a file the way careful programs do (save and write).
//
// The caller writes the whole content into r.f and commits; nothing reaches
// the target before the commit.  A regular file with no other name is
// replaced through a temporary file beside it, renamed over it once fully
// written, flushed and synced, with the old file's permission bits (and
// owner, where the process may set it); a failed write leaves it whole.  A
// symbolic link is followed and the file it names is replaced, in that
// file's folder.  A target that is no regular file (device, FIFO,
// terminal), that has other hard links, whose folder takes no new file, or
// whose owner and group a new file could not get, is written in place; one
// that is the console output or error stream is written through that
// stream, and a name that stands for one of the process's open
// descriptors (/dev/fd/3, /dev/stdout) through that descriptor, where it
// stands, so what is written there before and after stays around it.  A
// target the user may not write is refused as opening it would be.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "core/types.h"

namespace ops5 {

struct program_ctx;

struct replacement_file {
  enum class way : uint8_t { rename, in_place, stream, descriptor };
  std::string target;  // the name given
  std::string path;    // the file replaced: target with its links followed
  std::string temp;    // the temporary beside it (rename)
  int noted = -1;      // its slot among the files a signal removes
  way how = way::rename;
  FILE* f = nullptr;        // where the content is written
  FILE* through = nullptr;  // the console stream that is the target
  int fd = -1;              // the descriptor that is the target
  char* buf = nullptr;      // the content kept in memory (in place, stream)
  size_t len = 0;
};

// False (errno set) when the target may not be written or no temporary can
// be made; nothing is changed then.
bool open_replacement(program_ctx& in, replacement_file& r,
                      const std::string& target);
// Puts the content in place; false when it could not be written whole.
bool commit_replacement(replacement_file& r);
// Drops the content and any temporary; the target is left as it was.
void abandon_replacement(replacement_file& r);

// What a command that writes a whole file does: `write` puts the content
// into the replacement of `target`, which is then committed.  False, with
// error 29 naming the file, when it cannot be opened or written whole.
bool write_replacing(program_ctx& in, const std::string& target,
                     const std::function<void(FILE*)>& write);

}  // namespace ops5
