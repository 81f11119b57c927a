#pragma once
// A cap on the body of every HTTP answer libsoup reads in this process: the playlists and
// segments GStreamer's HLS demuxers fetch (through souphttpsrc, or libsoup directly), which no
// element of theirs bounds. A server whose answer never ends would otherwise grow the process by
// megabytes a second until the station is left.

#include <cstddef>

typedef struct _SoupSession SoupSession;

namespace orvane::os {

// The caps are set by what a body costs while it is read, measured with an endless body on both
// engine paths (GstBodyCapTest): the demuxers' queues and download buffers hold several times
// what was read (the HTTP source's buffers are allocated at its grown block size, and timestamps
// that jump back leave the queues' time limits blind), so 1 MiB of a segment cost up to 2.2 MiB
// and 512 KiB of a playlist up to 4.5 MiB, under the 8 MiB the program allows such a station.
//
// A playlist: HLS playlists are text of some 50-150 bytes a segment, so 512 KiB holds 3,500 or
// more, two hours of a rewind window at 2 s a segment with a date on each, six at 6 s.
inline constexpr std::size_t kPlaylistCapBytes = 512 * 1024;
// Anything else (a segment, a key, an answer that is neither): 1 MiB is 8.4 Mbit, a 10 s segment
// at 838 kbit/s, two and a half times the richest AAC (320 kbit/s) and more than Dolby's 768
// kbit/s music; a 20 s segment at 419 kbit/s. Every body is counted as the demuxer gets it, after
// content decoding, so a gzip bomb is counted inflated.
inline constexpr std::size_t kOtherCapBytes = 1024 * 1024;

// Installs the cap for the process, once (later calls do nothing). A read that takes an answer
// past its cap fails with G_IO_ERROR_MESSAGE_TOO_LARGE, and so does every later read of that
// request, a resend included, and of every later request of its session (one pipeline's): the
// downloader fails the request as it fails one cut short, and the engine makes the stream anew.
// An answer is a playlist when its body starts with "#EXTM3U", its Content-Type is an M3U one or
// its path ends in .m3u8 or .m3u. Call it on the main thread before the process's first request.
void capSoupBodies();

// Leaves the answers of `session`'s requests uncapped: a client with a limit of its own.
void exemptFromBodyCap(SoupSession* session);

} // namespace orvane::os
