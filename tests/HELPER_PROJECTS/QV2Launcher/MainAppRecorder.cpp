// Stands in for the main application when the launcher starts it: records how it was started (its
// arguments and XPC_SERVICE_NAME), takes the main application's bus name, asks the launcher for the
// start parameters as the main application does and records the answer, then ends.
//
// The record is the JSON file "start-<pid>.json" in $MV_RECORDER_DIR, written whole (renamed into
// place), with "arguments", "xpc", "ownsName" and, when the launcher answered, "reason", "tag" and
// "lastMounted". While the file $MV_RECORDER_SILENT_WHILE exists it never asks and ends at once.
#include "LauncherConnect.h"
#include "QVConnectMessage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <unistd.h>

namespace {

QJsonObject g_record;

void writeRecordAndQuit()
{
    const QString dir = qEnvironmentVariable("MV_RECORDER_DIR");
    const QString path = QDir(dir).filePath(QStringLiteral("start-%1.json").arg(::getpid()));
    QFile file(path + QStringLiteral(".part"));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(g_record).toJson(QJsonDocument::Compact));
        file.close();
        QFile::rename(file.fileName(), path);
    }
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QJsonArray arguments;
    for (const QString& a : app.arguments().mid(1))
        arguments.append(a);
    g_record.insert(QStringLiteral("arguments"), arguments);
    g_record.insert(QStringLiteral("xpc"), qEnvironmentVariable("XPC_SERVICE_NAME"));

    QVConnectMessage::setSenderProgramType(cptMainApplication);
    const bool ownsName = LauncherConnect::registerProgramName(QLatin1String(kQVMainApplicationBusName));
    g_record.insert(QStringLiteral("ownsName"), ownsName);
    if (!ownsName) {
        writeRecordAndQuit();
        return 0;
    }

    LauncherConnect link;
    QObject::connect(&link, &LauncherConnect::messageReceivedFrom, [](const QString& text, const QString& sender) {
        const QVConnectMessage message(text);
        if (!LauncherConnect::isSentByOwnerOf(sender, QLatin1String(kQVLauncherBusName))
            || !message.isAcceptedByMainApplication() || message.type() != cmtStartParams)
            return;
        g_record.insert(QStringLiteral("reason"), message.intForKeyDefault(QLatin1String(cnsConnectLaunchingReason), 0));
        g_record.insert(QStringLiteral("tag"), message.intForKeyDefault(QLatin1String(cnsConnectStatusMenuSelectedItemTag), 0));
        g_record.insert(QStringLiteral("lastMounted"),
                        message.stringForKeyDefault(QLatin1String(cnsConnectLastMountedVolume), QString()));
        g_record.insert(QStringLiteral("mounted"),
                        QJsonArray::fromVariantList(message.arrayForKey(QLatin1String(cnsConnectMountedVolumes)).toList()));
        writeRecordAndQuit();
    });
    // A program that ends without asking why it was started, while this file is there.
    const QString silentWhile = qEnvironmentVariable("MV_RECORDER_SILENT_WHILE");
    if (!silentWhile.isEmpty() && QFile::exists(silentWhile)) {
        writeRecordAndQuit();
        return 0;
    }
    const QString askWhen = qEnvironmentVariable("MV_RECORDER_ASK_WHEN");
    QTimer asking;
    asking.setInterval(askWhen.isEmpty() ? 0 : 20);
    QObject::connect(&asking, &QTimer::timeout, [&asking, &link, askWhen] {
        if (!askWhen.isEmpty() && !QFile::exists(askWhen))
            return;
        asking.stop();
        link.observe();
        QVConnectMessage::messageWithSenderAndType(cmtStartParamsRequest).send();
    });
    asking.start();
    // No answer: record the start alone.
    QTimer::singleShot(askWhen.isEmpty() ? 15000 : 60000, &writeRecordAndQuit);
    return app.exec();
}
