// What a user set on a file, carried to the file that replaces it: its owner and group, its
// extended attributes (POSIX ACLs among them) and its permission bits.
#pragma once

#include <sys/stat.h>

namespace rawcli {

// Gives the open new file `fd` the attributes that `original` (as `was` describes it) has, as
// far as the process may set them; what it may not is left as the new file has it, which is
// never more open than the original: the new file is created with the original's permission
// bits (less the umask), and a set-user-ID or set-group-ID bit is kept only with its owner or
// group.
void KeepAttributes(const char* original, const struct stat& was, int fd);

}  // namespace rawcli
