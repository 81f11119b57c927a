#pragma once
#include "platform/HttpClient.h"

#include <QNetworkAccessManager>

namespace orvane::os {

// One shared QNetworkAccessManager with the default configuration and a 60 s transfer time-out.
// Call from the main thread; completions run there too.
class QtHttpClient final : public HttpClient {
public:
    static constexpr int kTransferTimeoutMs = 60'000;

    QtHttpClient();
    void get(const std::string& url, std::function<void(HttpResponse)> completion) override;

private:
    QNetworkAccessManager manager_;
};

} // namespace orvane::os
