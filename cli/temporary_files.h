// The temporary files of the writes in progress, removed when SIGINT, SIGTERM or SIGHUP ends
// the process, so that an interrupted run leaves no hidden half-written copy beside an output.
// The list lives in static storage and the handler only reads it and unlinks: nothing it calls
// allocates or takes a lock, whichever thread it interrupts.
#pragma once

#include <cstddef>
#include <string>

namespace rawcli {

// Installs the handler for SIGINT, SIGTERM and SIGHUP, except where the signal is ignored (a
// run under nohup keeps ignoring SIGHUP). The handler removes the files, restores the signal's
// default action and raises it again, so that the process ends with the signal's status.
void RemoveTemporariesOnSignals();

// A file created exclusively in an open folder and listed for removal until Release(). Create
// blocks the three signals in the calling thread while it opens and lists the file; a handler
// running on another thread meanwhile waits for the entry to settle, so that no file exists
// unlisted and no file of another is taken for ours.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() { Release(); }

  // Opens `folder`/`name` with O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC and `mode`; the
  // descriptor, or -1 with errno (EMFILE when every entry of the list is taken, which only a
  // run writing many files at once could meet).
  int Create(int folder, const char* name, unsigned mode);

  // Takes the file off the list (after it was renamed, or before it is unlinked by its owner).
  void Release();

 private:
  int slot_ = -1;
};

// The longest name an entry holds, and the most files written at once.
inline constexpr size_t kTemporaryNameMax = 255;
inline constexpr int kTemporarySlots = 32;

}  // namespace rawcli
