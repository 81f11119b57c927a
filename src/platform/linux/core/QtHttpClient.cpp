#include "core/QtHttpClient.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <cstdio>
#include <memory>

namespace orvane::os {

namespace {

// Qt reads no further from the socket while this much is waiting in the reply, so a server
// that never stops sending fills at most this much before we see it.
constexpr qint64 kReadBufferBytes = 64 * 1024;

constexpr const char* kTooLarge = "the answer is larger than 1 MiB";

// The body read so far, and whether it was given up for being too long.
struct Transfer {
    QByteArray body;
    bool tooLarge = false;
};

} // namespace

QtHttpClient::QtHttpClient()
{
    manager_.setTransferTimeout(kTransferTimeoutMs);
}

void QtHttpClient::get(const std::string& url, std::function<void(HttpResponse)> completion)
{
    const QUrl target(QString::fromStdString(url), QUrl::StrictMode);
    if (!target.isValid() || target.isRelative()) {
        HttpResponse response;
        response.error = "not a valid absolute URL";
        completion(std::move(response));
        return;
    }
    QNetworkReply* reply = manager_.get(QNetworkRequest(target));
    reply->setReadBufferSize(kReadBufferBytes);
    auto transfer = std::make_shared<Transfer>();
    const auto giveUp = [reply, transfer, url] {
        transfer->tooLarge = true;
        transfer->body = QByteArray();
        std::fprintf(stderr,
            "orvanemenu: the answer from %s is larger than 1 MiB; stopped reading it, and the request counts "
            "as failed\n",
            url.c_str());
        if (reply->isRunning())
            reply->abort();
    };
    // Takes what has arrived into the body, or gives the request up once that passes the limit.
    const auto readMore = [reply, transfer, giveUp] {
        if (transfer->tooLarge)
            return;
        if (transfer->body.size() + reply->bytesAvailable() > kBodyLimitBytes)
            giveUp();
        else
            transfer->body += reply->readAll();
    };
    // A length announced past the limit fails before any of the body is read.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, transfer, giveUp] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!transfer->tooLarge && length.isValid() && length.toLongLong() > kBodyLimitBytes)
            giveUp();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, readMore);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, transfer, readMore, completion = std::move(completion)] {
        reply->deleteLater();
        readMore();
        HttpResponse response;
        if (transfer->tooLarge) {
            response.error = kTooLarge;
            completion(std::move(response));
            return;
        }
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // An answer with an HTTP status carries a body whatever the status; only a transport
        // failure (no answer at all) counts as an error.
        if (status.isValid()) {
            response.statusCode = status.toInt();
            response.body = transfer->body.toStdString();
        } else {
            response.error = reply->errorString().toStdString();
        }
        completion(std::move(response));
    });
}

} // namespace orvane::os
