// A module that is no plugin: it lacks the entry point a host looks for.
#include "plugin/portability.h"

RAWFX_EXPORT int NotAPluginEntry() { return 0; }
