#pragma once
// A guard around a fault of libsoup 3.0 to 3.6 (Debian 12 and 13) that kills the process when a
// request is cancelled at the moment its answer arrives. GStreamer's HTTP source is stopped that
// way whenever a pipeline stops or seeks mid-download, and our own client when it goes with
// requests in flight.

namespace orvane::os {

// Installs the guard once for the process (later calls do nothing); with a libsoup without the
// fault it does nothing. Call it on the main thread, before the first HTTP request of the process.
void guardSoupStreamClose();

} // namespace orvane::os
