#pragma once
#include "platform/HttpClient.h"

#include <QNetworkAccessManager>

namespace orvane::os {

// One shared QNetworkAccessManager with the default configuration and a 60 s transfer time-out.
// Call from the main thread; completions run there too.
class QtHttpClient final : public HttpClient {
public:
    static constexpr int kTransferTimeoutMs = 60'000;
    // What we fetch (a master playlist, the release feed) is a few KiB. A longer answer fails as
    // a transport error, with one line on standard error, and is never held whole in memory.
    static constexpr qint64 kBodyLimitBytes = 1024 * 1024;

    QtHttpClient();
    void get(const std::string& url, std::function<void(HttpResponse)> completion) override;

private:
    QNetworkAccessManager manager_;
};

} // namespace orvane::os
