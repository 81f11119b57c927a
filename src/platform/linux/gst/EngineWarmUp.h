#pragma once
// GStreamer made ready for the first play, once per process: initialised, the path for the running
// version chosen, every element between an HLS URL and the speaker loaded, the ranks set, and the
// registry trimmed of what the engine can never use.
#include "gst/EnginePath.h"

namespace orvane::os {

// Initialises GStreamer, names every HTTP source it makes after the player (User-Agent), and
// chooses the path for the running version, or the one kPlaybinVariable forces; a forced value
// that names neither is said on standard error.
EnginePath startGStreamer();
// Loads the elements `path` plays through and those both paths share, ranks the AAC decoder to
// use first, and leaves video, images and subtitles out of autoplugging.
void preloadPlayback(const EnginePath& path);
// Loads the audio sink autoaudiosink would choose.
void preloadDefaultAudioSink();
// Drops from the registry every feature the engine can never use; call once all is loaded.
void dropUnusedFeatures();

} // namespace orvane::os
