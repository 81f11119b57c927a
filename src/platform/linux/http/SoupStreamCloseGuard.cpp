#include "http/SoupStreamCloseGuard.h"

#include <libsoup/soup.h>

#include <atomic>
#include <mutex>

namespace orvane::os {

// The fault, seen in libsoup 3.2.3 with GLib 2.74: a request whose GCancellable is cancelled after
// libsoup made the stream of its answer, but before soup_session_send_finish() collects it, ends
// the request's I/O in send_finish() (the message is taken off the session's queue and loses its
// I/O state) and returns no stream. The stream stays in the finished GTask; freeing the task
// closes it, and the stream's close reads the message's I/O state: a null read
// (soup_client_message_io_skip, "mov (%rdi),%rax" with rdi 0), SIGSEGV on the session's thread.
// GStreamer 1.22's souphttpsrc cancels its requests from other threads whenever it stops or
// flushes, so the player died this way during outages, when pipelines were stopped mid-download
// (under AddressSanitizer, once: g_object_unref -> g_input_stream_close -> libsoup). A program of
// libsoup alone, which cancels from another thread while it sends, dies within a few thousand
// requests; cancelling in the send callback before collecting the answer kills it every time.
//
// The same code is in every libsoup 3 release before 3.7 (3.0.0 to 3.6.x: send_finish() and
// the stream's close_fn are unchanged, and soup_message_io_skip() reads the I/O state unchecked),
// and the same test dies on Debian 13's libsoup 3.6.5 without the guard
// (HttpClientTest.AnAnswerCancelledBeforeItIsCollectedIsDroppedSafely, SIGSEGV). libsoup 3.7.1
// is the first release whose soup_message_io_skip() returns at once when the I/O is gone
// (upstream commit bd3f16bd, "soup-message: check io_data before visiting it").
//
// The guard: every session's "request-unqueued" marks the message whose I/O has ended, and
// "request-queued" clears the mark when a message is sent again (souphttpsrc resends its message
// when it retries). Closing an answer stream of a marked message does nothing: its I/O is over,
// and libsoup's own close would only have crashed there. Every other close is libsoup's own.
namespace {

constexpr const char* kIoEndedKey = "orvane-soup-io-ended";
// libsoup 3.7 closes such an answer safely by itself.
constexpr guint kFirstFixedMinor = 7;

using CloseFunction = gboolean (*)(GInputStream*, GCancellable*, GError**);
std::atomic<CloseFunction> libsoupClose { nullptr };

gboolean closeUnlessIoEnded(GInputStream* stream, GCancellable* cancellable, GError** error)
{
    SoupMessage* message = nullptr;
    g_object_get(stream, "message", &message, nullptr);
    const bool ioEnded = message != nullptr && g_object_get_data(G_OBJECT(message), kIoEndedKey) != nullptr;
    g_clear_object(&message);
    if (ioEnded)
        return TRUE;
    return libsoupClose.load()(stream, cancellable, error);
}

// libsoup's answer stream type is private and registered with its first answer, which comes
// before its first close.
void wrapAnswerStreamClose()
{
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (libsoupClose.load() != nullptr)
        return;
    const GType type = g_type_from_name("SoupClientInputStream");
    if (type == 0)
        return;
    // Kept for the life of the process, as the wrapper is.
    auto* streamClass = static_cast<GInputStreamClass*>(g_type_class_ref(type));
    libsoupClose.store(streamClass->close_fn);
    g_atomic_pointer_set(&streamClass->close_fn, &closeUnlessIoEnded);
}

gboolean onQueueChange(GSignalInvocationHint*, guint count, const GValue* values, gpointer ioEnded)
{
    if (count >= 2) {
        if (auto* message = static_cast<SoupMessage*>(g_value_get_object(&values[1])))
            g_object_set_data(G_OBJECT(message), kIoEndedKey, ioEnded);
    }
    if (ioEnded != nullptr)
        wrapAnswerStreamClose();
    return TRUE;
}

} // namespace

void guardSoupStreamClose()
{
    if (soup_get_major_version() != 3 || soup_get_minor_version() >= kFirstFixedMinor)
        return;
    // Every client calls it, on the main thread; the first call guards the process and marks the
    // libsoup type it hooked, so a copy of this code linked elsewhere (a test, a benchmark) installs
    // nothing twice either.
    const GQuark installed = g_quark_from_static_string("orvane-soup-close-guard");
    if (g_type_get_qdata(SOUP_TYPE_SESSION, installed) != nullptr)
        return;
    g_type_set_qdata(SOUP_TYPE_SESSION, installed, GINT_TO_POINTER(1));
    // Signals exist once their class does; the reference is kept, as the hooks are.
    g_type_class_ref(SOUP_TYPE_SESSION);
    g_signal_add_emission_hook(
        g_signal_lookup("request-queued", SOUP_TYPE_SESSION), 0, onQueueChange, nullptr, nullptr);
    g_signal_add_emission_hook(
        g_signal_lookup("request-unqueued", SOUP_TYPE_SESSION), 0, onQueueChange, GINT_TO_POINTER(1), nullptr);
}

} // namespace orvane::os
