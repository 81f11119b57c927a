#include "update/ReleaseFeed.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QUrl>

namespace orvane::os {

namespace {

bool isHttpsLink(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

// Feed text quoted back to the user, cut short: the feed is not ours to fill a notification.
std::string quoted(const std::string& text)
{
    constexpr int kLongest = 40;
    const QString whole = QString::fromStdString(text);
    if (whole.size() <= kLongest)
        return whole.toStdString();
    // Never between the two halves of a character outside the BMP (an emoji), which would show
    // as a replacement mark.
    const int cut = whole.at(kLongest - 1).isHighSurrogate() ? kLongest - 1 : kLongest;
    return (whole.left(cut) + QChar(0x2026)).toStdString();
}

} // namespace

std::variant<Release, FeedProblem> parseReleaseFeed(const std::string& body)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(body), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return FeedProblem { "The update feed is not JSON." };
    const QJsonObject object = document.object();
    for (const char* field : { "version", "url", "notes" }) {
        if (!object.value(QLatin1String(field)).isString())
            return FeedProblem { std::string("The update feed has no \"") + field + "\" text." };
    }
    Release release;
    release.versionText = object.value(QLatin1String("version")).toString().toStdString();
    const auto version = SemanticVersion::parse(release.versionText);
    if (!version)
        return FeedProblem { "The update feed's version \"" + quoted(release.versionText)
            + "\" is not a version number." };
    release.version = *version;
    const QString url = object.value(QLatin1String("url")).toString();
    if (isHttpsLink(url))
        release.url = url.toStdString();
    release.notes = object.value(QLatin1String("notes")).toString().toStdString();
    return release;
}

} // namespace orvane::os
