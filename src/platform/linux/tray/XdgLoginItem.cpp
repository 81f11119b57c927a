#include "tray/XdgLoginItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace orvane::os {

namespace {

// Characters that a quoted argument of Exec must escape with a backslash.
bool needsQuotingEscape(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\');
}

// The escapes of every string value, applied by readers before they read the quoting.
QString escapeStringValue(const QString& value)
{
    QString escaped;
    escaped.reserve(value.size() + 8);
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            escaped += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            escaped += QLatin1String("\\n");
        else if (c == QLatin1Char('\t'))
            escaped += QLatin1String("\\t");
        else if (c == QLatin1Char('\r'))
            escaped += QLatin1String("\\r");
        else
            escaped += c;
    }
    return escaped;
}

// True when the [Desktop Entry] group of `contents` says Hidden=true.
bool isHidden(const QByteArray& contents)
{
    bool inMainGroup = false;
    for (const QByteArray& rawLine : contents.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup || line.startsWith('#'))
            continue;
        const int equals = line.indexOf('=');
        if (equals > 0 && line.left(equals).trimmed() == "Hidden")
            return line.mid(equals + 1).trimmed() == "true";
    }
    return false;
}

} // namespace

XdgLoginItem::XdgLoginItem()
    : XdgLoginItem(defaultEntryPath(), QString())
{
}

XdgLoginItem::XdgLoginItem(QString entryPath, QString programPath)
    : entryPath_(std::move(entryPath))
    , programPath_(std::move(programPath))
{
}

QString XdgLoginItem::defaultEntryPath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The base directory rules call a relative value invalid, to be ignored.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart/orvanemenu.desktop");
}

QString XdgLoginItem::execValue(const QString& program)
{
    // Quote the whole path, escaping what the quoting rules name; a literal % is %% even inside
    // quotes, and the string escapes come last because readers undo them first.
    QString quoted;
    quoted.reserve(program.size() + 8);
    quoted += QLatin1Char('"');
    for (const QChar c : program) {
        if (needsQuotingEscape(c))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return escapeStringValue(quoted);
}

int XdgLoginItem::status() const
{
    QFile entry(entryPath_);
    if (!entry.open(QIODevice::ReadOnly))
        return kNotRegistered;
    return isHidden(entry.readAll()) ? kNotRegistered : kEnabled;
}

bool XdgLoginItem::registerItem(std::string& error)
{
    const QString program = programPath_.isEmpty() ? QCoreApplication::applicationFilePath() : programPath_;
    if (program.isEmpty()) {
        error = "the program's own path is unknown";
        return false;
    }
    const QString folder = QFileInfo(entryPath_).path();
    if (!QDir().mkpath(folder)) {
        error = "cannot create " + folder.toStdString();
        return false;
    }
    QByteArray contents;
    contents += "[Desktop Entry]\n";
    contents += "Type=Application\n";
    contents += "Name=OrvaneMenu\n";
    contents += "Comment=Radio player in the status bar\n";
    contents += "Exec=" + execValue(program).toUtf8() + '\n';
    contents += "Icon=orvanemenu\n";
    contents += "Terminal=false\n";
    contents += "X-GNOME-Autostart-enabled=true\n";

    QSaveFile file(entryPath_);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() || !file.commit()) {
        error = "cannot write " + entryPath_.toStdString() + ": " + file.errorString().toStdString();
        return false;
    }
    return true;
}

bool XdgLoginItem::unregisterItem(std::string& error)
{
    QFile entry(entryPath_);
    if (!entry.exists())
        return true;
    if (!entry.remove()) {
        error = "cannot remove " + entryPath_.toStdString() + ": " + entry.errorString().toStdString();
        return false;
    }
    return true;
}

} // namespace orvane::os
