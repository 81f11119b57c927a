#pragma once
// Records each GET; the test answers it later, with a body or a transport error.
#include "platform/HttpClient.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace orvane::test {

class FakeHttpClient : public HttpClient {
public:
    struct Request {
        std::string url;
        std::function<void(HttpResponse)> completion;
        bool answered = false;
    };

    void get(const std::string& url, std::function<void(HttpResponse)> completion) override
    {
        requests.push_back(Request { url, std::move(completion), false });
    }

    void respond(std::size_t index, std::string body, int statusCode = 200)
    {
        finish(index, HttpResponse { std::move(body), statusCode, {} });
    }
    void fail(std::size_t index, std::string error = "connection refused")
    {
        finish(index, HttpResponse { std::nullopt, 0, std::move(error) });
    }

    std::vector<Request> requests;

private:
    void finish(std::size_t index, HttpResponse response)
    {
        Request& request = requests.at(index);
        if (request.answered) {
            throw std::logic_error("request answered twice: " + request.url);
        }
        request.answered = true;
        // Moved out first: the completion may issue new requests and grow the list.
        auto completion = std::move(request.completion);
        completion(std::move(response));
    }
};

} // namespace orvane::test
