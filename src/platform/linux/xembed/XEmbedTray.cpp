#include "XEmbedTray.h"

#include "tray/MenuRendering.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>

namespace orvane::os {

namespace {

QIcon trayIcon(const std::string& themePath)
{
    const QString iconThemePath = QString::fromStdString(themePath);
    QIcon icon;
    if (!iconThemePath.isEmpty()) {
        for (const int size : { 16, 22, 24, 32, 48, 64, 128, 256 }) {
            const QString file = QStringLiteral("%1/hicolor/%2x%2/apps/orvanemenu.png").arg(iconThemePath).arg(size);
            if (QFileInfo::exists(file))
                icon.addFile(file, QSize(size, size));
        }
    }
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("orvanemenu"));
    // A tray icon with no picture is not shown at all.
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_MediaPlay);
    return icon;
}

// QMenu reads "&" as a mnemonic marker; a station name shows exactly as written.
QString menuText(const std::string& title)
{
    QString text = QString::fromStdString(menuEntryText(title));
    text.replace(QLatin1Char('&'), QLatin1String("&&"));
    return text;
}

QKeySequence keySequence(const MenuShortcut& shortcut)
{
    QString sequence
        = shortcut.modifier == MenuShortcut::Modifier::alt ? QStringLiteral("Alt+") : QStringLiteral("Ctrl+");
    sequence += QString::fromStdString(shortcut.key).toUpper();
    return QKeySequence(sequence);
}

// QApplication::exec() is the loop, not a GMainLoop: Qt delivers a deleteLater() only inside an
// event loop of its own (QDeferredDeleteEvent records the loop level; Qt 6.4 under a bare GMainLoop
// never deletes an object whose deleteLater() came from a GLib callback or before the loop ran),
// and widgets code, Qt's own included, counts on deleteLater(). exec() iterates GLib's default
// main context through Qt's GLib event dispatcher, so the program's GLib sources run as well.
class QtWidgetsMainLoop final : public MainLoop {
public:
    QtWidgetsMainLoop(int& argc, char** argv)
        : application_(argc, argv)
    {
        QApplication::setApplicationName(QStringLiteral("orvanemenu"));
        // A tray program has no window; closing its menu must not end it.
        QApplication::setQuitOnLastWindowClosed(false);
        firstIcon_ = std::make_unique<QSystemTrayIcon>();
    }

    int run() override { return terminated_ ? 0 : QApplication::exec(); }

    void terminate() override
    {
        // Qt's quit() does nothing while no event loop runs.
        terminated_ = true;
        QApplication::quit();
    }

    // The icon made with the application, once; a new one after that.
    std::unique_ptr<QSystemTrayIcon> takeIcon()
    {
        return firstIcon_ ? std::move(firstIcon_) : std::make_unique<QSystemTrayIcon>();
    }

private:
    QApplication application_;
    // Declared after the application: an icon never taken goes before it.
    std::unique_ptr<QSystemTrayIcon> firstIcon_;
    bool terminated_ = false;
};

class QtXEmbedModule final : public XEmbedModule {
public:
    std::unique_ptr<MainLoop> makeMainLoop(int& argc, char** argv) override
    {
        auto loop = std::make_unique<QtWidgetsMainLoop>(argc, argv);
        loop_ = loop.get();
        return loop;
    }

    using XEmbedModule::makeTrayIcon;
    std::unique_ptr<XEmbedTrayIcon> makeTrayIcon(
        const std::string& iconThemePath, Activate activate, std::function<void()> opening) override
    {
        auto icon = loop_ != nullptr ? loop_->takeIcon() : std::make_unique<QSystemTrayIcon>();
        return std::make_unique<QtXEmbedTrayIcon>(
            std::move(icon), iconThemePath, std::move(activate), std::move(opening));
    }

private:
    QtWidgetsMainLoop* loop_ = nullptr;
};

} // namespace

QtXEmbedTrayIcon::QtXEmbedTrayIcon(std::unique_ptr<QSystemTrayIcon> icon, const std::string& iconThemePath,
    XEmbedModule::Activate activate, std::function<void()> opening)
    : icon_(std::move(icon))
    , menu_(std::make_unique<QMenu>())
    , activate_(std::move(activate))
{
    icon_->setIcon(trayIcon(iconThemePath));
    icon_->setContextMenu(menu_.get());
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] {
        if (stale_)
            fill();
    });
    if (opening)
        connect(menu_.get(), &QMenu::aboutToShow, this, std::move(opening), Qt::QueuedConnection);
    // The item is a menu: a left click opens it as a right click does. A middle click chooses
    // the current station again, which pauses or resumes it.
    connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            menu_->popup(QCursor::pos());
        else if (reason == QSystemTrayIcon::MiddleClick && model_)
            chooseLater(model_, currentStationEntry(*model_));
    });
}

QtXEmbedTrayIcon::~QtXEmbedTrayIcon()
{
    icon_->setContextMenu(nullptr);
}

void QtXEmbedTrayIcon::setToolTip(const std::string& toolTip)
{
    icon_->setToolTip(QString::fromStdString(toolTip));
}

void QtXEmbedTrayIcon::setMenu(std::shared_ptr<const MenuModel> menu)
{
    model_ = std::move(menu);
    stale_ = true;
    // Filled when it opens; one that is open now is refilled at once.
    if (menu_->isVisible())
        fill();
}

void QtXEmbedTrayIcon::setVisible(bool visible)
{
    icon_->setVisible(visible);
}

bool QtXEmbedTrayIcon::trayAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void QtXEmbedTrayIcon::chooseLater(std::shared_ptr<const MenuModel> model, const MenuEntry* entry)
{
    if (entry == nullptr)
        return;
    // The action runs once the menu has closed, holding the model its entry belongs to.
    QMetaObject::invokeMethod(
        this, [this, model = std::move(model), entry] { activate_(*entry); }, Qt::QueuedConnection);
}

void QtXEmbedTrayIcon::fill()
{
    stale_ = false;
    const QList<QMenu*> submenus = menu_->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
    menu_->clear();
    qDeleteAll(submenus);
    if (model_)
        addEntries(menu_.get(), *model_);
}

void QtXEmbedTrayIcon::addEntries(QMenu* menu, const MenuModel& model)
{
    for (const MenuEntry& entry : model) {
        if (entry.isSeparator) {
            menu->addSeparator();
            continue;
        }
        if (entry.submenu) {
            QMenu* submenu = menu->addMenu(menuText(entry.title));
            addEntries(submenu, *entry.submenu);
            continue;
        }
        QAction* action = menu->addAction(menuText(entry.title));
        if (isTickable(entry)) {
            action->setCheckable(true);
            action->setChecked(entry.checked);
        }
        if (entry.shortcut)
            action->setShortcut(keySequence(*entry.shortcut));
        action->setEnabled(!std::holds_alternative<std::monostate>(entry.action));
        connect(
            action, &QAction::triggered, this, [this, model = model_, entry = &entry] { chooseLater(model, entry); });
    }
}

} // namespace orvane::os

extern "C" Q_DECL_EXPORT orvane::os::XEmbedModule* orvane_xembed_module()
{
    static orvane::os::QtXEmbedModule module;
    return &module;
}
