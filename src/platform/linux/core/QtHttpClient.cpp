#include "core/QtHttpClient.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace orvane::os {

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
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, completion = std::move(completion)] {
        reply->deleteLater();
        HttpResponse response;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // An answer with an HTTP status carries a body whatever the status; only a transport
        // failure (no answer at all) counts as an error.
        if (status.isValid()) {
            response.statusCode = status.toInt();
            response.body = reply->readAll().toStdString();
        } else {
            response.error = reply->errorString().toStdString();
        }
        completion(std::move(response));
    });
}

} // namespace orvane::os
