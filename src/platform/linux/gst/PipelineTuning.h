#pragma once
// How every pipeline is built and tuned: the playbin of the chosen path, audio only, and the
// settings of the elements it adds (output periods, decoder output size, queue watching).
#include "gst/EnginePath.h"

#include <gst/gst.h>

#include <functional>
#include <string>

namespace orvane::os {

// A new playbin of `path` for `uri` (a reference of the caller's, not floating), playing to the
// sink `makeSink` makes (none, or null: the default output) at `volume` (cubic, 0 to 1); every
// element it adds later is tuned and its queue watched (QueueFill.h). Null when GStreamer has no
// such playbin.
GstElement* makePlaybin(
    const EnginePath& path, const std::string& uri, const std::function<GstElement*()>& makeSink, double volume);

} // namespace orvane::os
