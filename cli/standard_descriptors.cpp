#include "cli/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace rawcli {
namespace {

bool g_outputClosed = false;

}  // namespace

bool OpenClosedStandardDescriptors() {
  // In order, so that each open takes the lowest free number: the one that is closed.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) g_outputClosed = true;
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened != fd) {
      if (opened >= 0) close(opened);
      return false;
    }
  }
  return true;
}

bool StandardOutputWasClosed() { return g_outputClosed; }

}  // namespace rawcli
