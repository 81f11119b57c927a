#include "core/JsonDefaultsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

#include <cmath>
#include <cstdio>

namespace orvane::os {

namespace {

void report(const QString& line)
{
    std::fprintf(stderr, "orvanemenu: %s\n", qUtf8Printable(line));
}

} // namespace

QString JsonDefaultsStore::defaultPath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // XDG base directories: a relative value is invalid and must be ignored.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/orvanemenu/defaults.json");
}

JsonDefaultsStore::JsonDefaultsStore(QString path) : path_(std::move(path))
{
    load();
}

void JsonDefaultsStore::load()
{
    QFile file(path_);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        report(QStringLiteral("cannot read %1 (%2); starting with empty settings").arg(path_, file.errorString()));
        return;
    }
    const QByteArray bytes = file.readAll();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        const QString why = error.error != QJsonParseError::NoError ? error.errorString()
                                                                    : QStringLiteral("top level is not an object");
        report(QStringLiteral("%1 is unreadable (%2); reading it as empty, and keeping it as %1.corrupt "
                              "before it is next written")
                   .arg(path_, why));
        keepCorruptFile_ = true;
        return;
    }
    root_ = document.object();
}

void JsonDefaultsStore::save()
{
    const QFileInfo info(path_);
    if (!QDir().mkpath(info.absolutePath())) {
        report(QStringLiteral("cannot create %1; this change is kept until the program ends only")
                   .arg(info.absolutePath()));
        return;
    }
    if (keepCorruptFile_) {
        const QString aside = path_ + QStringLiteral(".corrupt");
        QFile::remove(aside);
        if (!QFile::rename(path_, aside) && QFile::exists(path_)) {
            report(QStringLiteral("cannot keep the unreadable %1 as %2; not overwriting it, so this change "
                                  "is kept until the program ends only")
                       .arg(path_, aside));
            return;
        }
        keepCorruptFile_ = false;
    }
    // QSaveFile writes a temporary file beside the target and renames it over the target on
    // commit, so a crash at any moment leaves either the old or the new file, never a torn one.
    QSaveFile file(path_);
    const QByteArray bytes = QJsonDocument(root_).toJson(QJsonDocument::Indented);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush() || !file.commit()) {
        report(QStringLiteral("cannot write %1 (%2); this change is kept until the program ends only")
                   .arg(path_, file.errorString()));
    }
}

std::optional<DefaultsArray> JsonDefaultsStore::arrayForKey(const std::string& key) const
{
    const QJsonValue value = root_.value(QString::fromStdString(key));
    if (!value.isArray())
        return std::nullopt;
    DefaultsArray result;
    const QJsonArray array = value.toArray();
    result.reserve(std::size_t(array.size()));
    for (const QJsonValue& element : array) {
        if (element.isString())
            result.emplace_back(element.toString().toStdString());
        else
            result.emplace_back(std::nullopt);
    }
    return result;
}

void JsonDefaultsStore::setStringArray(const std::string& key, const std::vector<std::string>& value)
{
    QJsonArray array;
    for (const std::string& element : value)
        array.append(QString::fromStdString(element));
    root_.insert(QString::fromStdString(key), array);
    save();
}

std::optional<std::string> JsonDefaultsStore::stringForKey(const std::string& key) const
{
    const QJsonValue value = root_.value(QString::fromStdString(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString().toStdString();
}

void JsonDefaultsStore::setString(const std::string& key, const std::string& value)
{
    root_.insert(QString::fromStdString(key), QString::fromStdString(value));
    save();
}

std::optional<double> JsonDefaultsStore::numberForKey(const std::string& key) const
{
    const QJsonValue value = root_.value(QString::fromStdString(key));
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return std::nullopt;
    return value.toDouble();
}

void JsonDefaultsStore::setNumber(const std::string& key, double value)
{
    if (!std::isfinite(value))
        return;
    root_.insert(QString::fromStdString(key), value);
    save();
}

} // namespace orvane::os
