// Standard input, output and error as the process was started with them. A descriptor left
// closed (`2>&-`) would be taken by the next file opened, an output among them, and every
// warning a library prints would land in that image.
#pragma once

namespace rawcli {

// Opens each closed standard descriptor on /dev/null, at the start of the run before anything
// else is opened; false if /dev/null cannot be opened.
bool OpenClosedStandardDescriptors();

// Whether standard output was closed at the start: an image asked for on it ("-") is refused
// rather than sent to /dev/null in its place.
bool StandardOutputWasClosed();

}  // namespace rawcli
