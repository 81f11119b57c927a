// The floor under the program's start-up on Qt: a process linked only against Qt Core and Qt D-Bus
// that exports a StatusNotifierItem with a few properties, registers it with the watcher and idles.
// It shows no menu and does nothing else; bench/menu/startup.py times and weighs it.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QObject>

class FloorItem final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Id READ name)
    Q_PROPERTY(QString Title READ name)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QString IconName READ iconName)

public:
    QString name() const { return QStringLiteral("floor"); }
    QString status() const { return QStringLiteral("Active"); }
    QString iconName() const { return QStringLiteral("audio-x-generic"); }
};

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    FloorItem item;
    bus.registerObject(QStringLiteral("/StatusNotifierItem"), &item, QDBusConnection::ExportAllProperties);
    QDBusMessage request = QDBusMessage::createMethodCall(QStringLiteral("org.kde.StatusNotifierWatcher"),
        QStringLiteral("/StatusNotifierWatcher"), QStringLiteral("org.kde.StatusNotifierWatcher"),
        QStringLiteral("RegisterStatusNotifierItem"));
    request << bus.baseService();
    request.setAutoStartService(false);
    bus.asyncCall(request);
    return application.exec();
}

#include "floor_qt.moc"
