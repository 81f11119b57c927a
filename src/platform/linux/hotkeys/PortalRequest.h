#pragma once
// One call to a desktop portal that answers later: the portal replies at once with a request
// object and sends the outcome as that object's Response signal, perhaps after asking the user.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace orvane::os {

class PortalRequest final : public QObject {
    Q_OBJECT

public:
    // 0 is success, 1 the user cancelled, 2 anything else; `results` as the method documents.
    using Completion = std::function<void(uint response, const QVariantMap& results)>;

    // A fresh token for the handle_token option, unique within this process.
    static QString newToken();

    // Sends `call`, whose options carry `token` as handle_token, and hands its outcome to
    // `completion` once. The request lives as a child of `parent` until then.
    static void start(
        QDBusConnection bus, const QDBusMessage& call, const QString& token, Completion completion, QObject* parent);

private Q_SLOTS:
    void response(uint response, const QVariantMap& results);

private:
    PortalRequest(QDBusConnection bus, Completion completion, QObject* parent);
    void listen(const QString& path);
    void finish(uint response, const QVariantMap& results);

    QDBusConnection bus_;
    Completion completion_;
    QString path_;
};

} // namespace orvane::os
