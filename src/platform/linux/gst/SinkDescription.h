#pragma once
// The audio output a setting names as a GStreamer sink description ("fakesink sync=true").
#include <gst/gst.h>

#include <string>

namespace orvane::os {

// A sink bin for `description` (floating), or null with the reason in `why`.
GstElement* parseSink(const std::string& description, std::string& why);

} // namespace orvane::os
