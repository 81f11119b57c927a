#pragma once
// One shared HTTP client in its default configuration.
#include <functional>
#include <optional>
#include <string>

namespace orvane {

struct HttpResponse {
    // The body whatever the status code; none after a transport error.
    std::optional<std::string> body;
    int statusCode = 0;
    std::string error;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // One GET. The completion runs once, on any thread; the caller must not assume which.
    virtual void get(const std::string& url, std::function<void(HttpResponse)> completion) = 0;
};

} // namespace orvane
