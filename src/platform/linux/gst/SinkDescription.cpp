/*
 * Parses a sink description into a bin and accepts it only if it can be fed.
 */
#include "gst/SinkDescription.h"

namespace orvane::os {

GstElement* parseSink(const std::string& description, std::string& why)
{
    GError* error = nullptr;
    // TRUE gives the bin a ghost pad for an unlinked input, looked up below as "sink".
    GstElement* bin = gst_parse_bin_from_description(description.c_str(), TRUE, &error);
    if (!bin) {
        why = error ? error->message : "it does not parse";
        g_clear_error(&error);
        return nullptr;
    }
    // A recoverable error can come along with a bin.
    g_clear_error(&error);
    GstPad* input = gst_element_get_static_pad(bin, "sink");
    if (!input) {
        gst_object_unref(gst_object_ref_sink(bin));
        why = "it has no audio input";
        return nullptr;
    }
    gst_object_unref(input);
    return bin;
}

} // namespace orvane::os
