// A Secret Service that never answers, for the tests of what the program does when the keyring hangs:
// it owns "org.freedesktop.secrets" on the session bus and takes every call to any of its objects
// without ever replying. It prints "ready" once it owns the name, then a line "call <member>" for
// each call it took.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <cstdio>

namespace {

class Silent : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return QString(); }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        std::printf("call %s\n", qPrintable(message.member()));
        std::fflush(stdout);
        return true; // taken; no reply ever follows
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    Silent silent;
    if (!bus.isConnected() || !bus.registerVirtualObject(QStringLiteral("/"), &silent, QDBusConnection::SubPath)
        || !bus.registerService(QStringLiteral("org.freedesktop.secrets"))) {
        std::fprintf(stderr, "cannot stand in for the Secret Service\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
