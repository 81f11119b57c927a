#pragma once
#include "modules/XEmbedModule.h"

#include <QObject>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace orvane::os {

// A tray icon for XEmbed trays whose QMenu is filled from the latest menu model each time it opens.
class QtXEmbedTrayIcon final : public QObject, public XEmbedTrayIcon {
    Q_OBJECT

public:
    QtXEmbedTrayIcon(std::unique_ptr<QSystemTrayIcon> icon, const std::string& iconThemePath,
        XEmbedModule::Activate activate, std::function<void()> opening);
    ~QtXEmbedTrayIcon() override;

    using XEmbedTrayIcon::setToolTip;
    void setToolTip(const std::string& toolTip) override;
    void setMenu(std::shared_ptr<const MenuModel> menu) override;
    void setVisible(bool visible) override;
    bool trayAvailable() const override;

private:
    void fill();
    void addEntries(QMenu* menu, const MenuModel& model);
    // Carries out `entry` of `model` on a later turn of the event loop; nothing for none.
    void chooseLater(std::shared_ptr<const MenuModel> model, const MenuEntry* entry);

    std::unique_ptr<QSystemTrayIcon> icon_;
    std::unique_ptr<QMenu> menu_;
    std::shared_ptr<const MenuModel> model_;
    bool stale_ = false;
    XEmbedModule::Activate activate_;
};

} // namespace orvane::os
