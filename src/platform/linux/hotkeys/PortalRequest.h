#pragma once
// One call to a desktop portal that answers later: the portal replies at once with a request
// object and sends the outcome as that object's Response signal, perhaps after asking the user.
#include "core/GLibRef.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace orvane::os {

class PortalRequest final {
public:
    // 0 is success, 1 the user cancelled, 2 anything else; `results` (a{sv}, never null) as the
    // method documents.
    using Completion = std::function<void(uint32_t response, GVariant* results)>;

    // A fresh token for the handle_token option, unique within this process.
    static std::string newToken();

    // Calls `method` of the portal's `interface` with `parameters` (a tuple whose options carry
    // `token` as handle_token) and hands its outcome to `completion` once, unless the request
    // goes first: then neither the reply nor the Response reach anyone.
    static std::unique_ptr<PortalRequest> start(GDBusConnection* bus, const char* interface, const char* method,
        GVariant* parameters, const std::string& token, Completion completion);
    ~PortalRequest();
    PortalRequest(const PortalRequest&) = delete;
    PortalRequest& operator=(const PortalRequest&) = delete;

private:
    PortalRequest(GDBusConnection* bus, Completion completion);
    void listen(const std::string& path);
    void stopListening();
    void replied(GVariant* reply);
    void finish(uint32_t response, GVariant* results);

    GObjectRef<GDBusConnection> bus_;
    Completion completion_;
    std::string path_;
    guint subscription_ = 0;
    // Cancelled when the request goes, so a reply still on its way finds nobody to call.
    GObjectRef<GCancellable> cancellable_;
};

} // namespace orvane::os
