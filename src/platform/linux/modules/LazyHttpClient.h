#pragma once
// The HTTP client as the program holds it: the HTTP module is loaded, and its client made, at the
// first request or warm-up.
#include "platform/HttpClient.h"

#include <QString>

#include <memory>

namespace orvane::os {

class LazyHttpClient final : public HttpClient {
public:
    LazyHttpClient();
    ~LazyHttpClient() override;

    // Loads the module and makes the client, when a request is likely soon.
    void warmUp();
    // When the module cannot be loaded (said once on standard error), every request fails at once
    // with a transport error that says why.
    void get(const std::string& url, std::function<void(HttpResponse)> completion) override;

private:
    HttpClient* client();

    bool loaded_ = false;
    QString problem_;
    std::unique_ptr<HttpClient> client_;
};

} // namespace orvane::os
