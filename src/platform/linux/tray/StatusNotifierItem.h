#pragma once
// The status item on the session bus as org.kde.StatusNotifierItem: a text label beside our icon
// and a menu, shown by the desktop's StatusNotifierItem host.
#include "tray/DBusTypes.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>

#include <functional>

namespace orvane::os {

class StatusNotifierItem final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(QString IconThemePath READ iconThemePath)
    Q_PROPERTY(orvane::os::DBusImageList IconPixmap READ noPixmaps)
    Q_PROPERTY(QString OverlayIconName READ noName)
    Q_PROPERTY(orvane::os::DBusImageList OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ noName)
    Q_PROPERTY(orvane::os::DBusImageList AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ noName)
    Q_PROPERTY(orvane::os::DBusToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
    Q_PROPERTY(QString XAyatanaLabel READ label)
    Q_PROPERTY(QString XAyatanaLabelGuide READ labelGuide)

public:
    static constexpr const char* kObjectPath = "/StatusNotifierItem";
    static constexpr const char* kId = "orvanemenu";

    // Exports the item at kObjectPath; `menuPath` is where its dbusmenu lives.
    StatusNotifierItem(QDBusConnection connection, const QString& menuPath, QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    bool isRegistered() const { return registered_; }

    // What a middle click (SecondaryActivate) and a wheel turn (Scroll) over the item do; each is
    // called inside the D-Bus call.
    std::function<void()> onSecondaryActivate;
    std::function<void(int delta, const QString& orientation)> onScroll;

    // The text beside the icon, which is also the item's title and tool tip.
    void setTitle(const QString& title);
    void setIcon(const QString& iconName, const QString& iconThemePath);

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return QString::fromLatin1(kId); }
    QString title() const { return title_; }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString iconName() const { return iconName_; }
    QString iconThemePath() const { return iconThemePath_; }
    DBusImageList noPixmaps() const { return {}; }
    QString noName() const { return {}; }
    DBusToolTip toolTip() const { return DBusToolTip { iconName_, {}, title_, {} }; }
    bool itemIsMenu() const { return true; }
    QDBusObjectPath menu() const { return menuPath_; }
    QString label() const { return title_; }
    // Hosts size the label for the guide so that it does not jump while the text changes.
    QString labelGuide() const { return title_; }

public Q_SLOTS:
    // The item is a menu: hosts open it themselves on a left or right click.
    void ContextMenu(int x, int y);
    void Activate(int x, int y);
    void SecondaryActivate(int x, int y);
    void Scroll(int delta, const QString& orientation);
    void ProvideXdgActivationToken(const QString& token);

Q_SIGNALS:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);
    void XAyatanaNewLabel(const QString& label, const QString& guide);

private:
    QDBusConnection connection_;
    QDBusObjectPath menuPath_;
    bool registered_ = false;
    QString title_;
    QString iconName_;
    QString iconThemePath_;
};

} // namespace orvane::os
