#pragma once
// What the main application and the launcher share to talk to each other: the message types, the
// launching reasons, the keys of a message, the date texts that travel in messages, and the link
// over the session bus that carries every message.
//
// A message is the JSON text of one object, sent as the single string argument of the signal
// QV_CONNECT_MESSAGE (path /com/mellorin/QV, interface com.mellorin.QV) on the session bus. Every
// program that listens also hears its own posts; nothing is acknowledged or retried.
#include <QDateTime>
#include <QObject>
#include <QDBusMessage>
#include <QString>

// Kinds of message.
enum ConnectMessageType : qint64 {
    cmtUndefined = 0,
    cmtBuildRequest = 1,       // main application -> launcher; answered with 2
    cmtBuildReply = 2,         // launcher -> main application: "Build"
    cmtDataRequest = 3,        // either way; answered with 4
    cmtActiveData = 4,         // either way: "AgentState"
    cmtLaunchData = 5,         // main application -> launcher
    cmtStartParamsRequest = 6, // main application -> launcher; answered with 7
    cmtStartParams = 7,        // launcher -> main application
    cmtDebug = 8,              // main application -> anyone: "Text"; ignored by receivers
};

// Why the launcher started (or called) the main application.
enum LaunchingReason : qint64 {
    lrStatusMenu = 1,
    lrVolumeMount = 2,
    lrSchedule = 3,
};

// "SenderData"."ProgramType" of each program.
enum ConnectProgramType : qint64 {
    cptMainApplication = 1,
    cptLauncher = 2,
};
inline constexpr qint64 kQVConnectPromotionType = 4;
inline constexpr qint64 kQVConnectProtocolVersion = 1;

// Keys of a message.
inline constexpr const char* cnsConnectType = "Type";
inline constexpr const char* cnsConnectSenderData = "SenderData";
inline constexpr const char* cnsConnectProgramType = "ProgramType";
inline constexpr const char* cnsConnectPromotionType = "PromotionType";
inline constexpr const char* cnsConnectProtocolVersion = "ProtocolVersion";
inline constexpr const char* cnsConnectBuild = "Build";
inline constexpr const char* cnsConnectAgentState = "AgentState";
inline constexpr const char* cnsConnectMainAppWorkingPath = "MainAppWorkingPath";
inline constexpr const char* cnsConnectFirstProcessDate = "FirstProcessDate";
inline constexpr const char* cnsConnectStartOnMountVolumeIdArray = "StartOnMountVolumeIdArray";
inline constexpr const char* cnsConnectLaunchingReason = "LaunchingReason";
inline constexpr const char* cnsConnectStatusMenuSelectedItemTag = "StatusMenuSelectedItemTag";
inline constexpr const char* cnsConnectLastMountedVolume = "LastMountedVolume";
// Type 7: every watched volume mounted since the last answer (mount paths, oldest first), whatever
// the reason; "LastMountedVolume" names the newest of them for a main application that reads only it.
inline constexpr const char* cnsConnectMountedVolumes = "MountedVolumes";
inline constexpr const char* cnsConnectText = "Text";
// Keys of the "AgentState" object (messages and the main preferences alike).
inline constexpr const char* cnsAgentStateState = "State";
inline constexpr const char* cnsAgentStateModifyInterval = "ModifyInterval";
inline constexpr const char* cnsAgentStateScheduleResumeDate = "ScheduleResumeDate";

// The session-bus form of the notification.
inline constexpr const char* kQVConnectMessageName = "QV_CONNECT_MESSAGE";
inline constexpr const char* kQVConnectPath = "/com/mellorin/QV";
inline constexpr const char* kQVConnectInterface = "com.mellorin.QV";
// Bus names owned by each program; owning one keeps the program single-instance.
inline constexpr const char* kQVMainApplicationBusName = "com.mellorin.MellorinVessora";
inline constexpr const char* kQVLauncherBusName = "com.mellorin.MVRLauncher";

// A date as the text that travels in messages: "d MMM yyyy, HH:mm:ss" in the en-GB locale and the
// process's time zone, followed by the UTC offset ("+0100"), so that the hour repeated when daylight
// saving ends reads back as the instant it was. "None" for an invalid date and for 1970-01-01 00:00 UTC.
QString textFromDate(const QDateTime& date);
// The date of such a text (a text without offset is read as local time); invalid for an empty text or
// one that does not parse, "None" among them.
QDateTime dateFromText(const QString& text);

// The link over the session bus.
class LauncherConnect : public QObject {
    Q_OBJECT
public:
    explicit LauncherConnect(QObject* parent = nullptr);
    ~LauncherConnect() override;

    // True when a session bus can be reached.
    static bool isBusAvailable();
    // Sends the text as the signal's argument. False when there is no session bus or the send fails;
    // whether anybody listens is never known.
    static bool post(const QString& text);
    // Takes the program's bus name; false (with the reason) when another process owns it already or
    // there is no bus. The name is released when the process ends.
    static bool registerProgramName(const QString& busName, QString* error = nullptr);
    static void releaseProgramName(const QString& busName);

    // The unique name (":1.42") of the connection that owns the well-known name now; empty when
    // nobody does or there is no bus.
    static QString nameOwner(const QString& busName);
    // True when the sender (a unique name) is the connection that owns the well-known name now. A
    // message is taken only from its counterpart: whatever the text claims, any other connection of
    // the session could have written it.
    static bool isSentByOwnerOf(const QString& sender, const QString& busName);
    // The process id and user id behind the connection that owns the name, as the bus daemon knows
    // them (not what the process says of itself); false when nobody owns it.
    static bool nameOwnerProcess(const QString& busName, qint64* pid, qint64* uid);
    // This connection's own unique name.
    static QString uniqueName();

    // Starts listening; every text heard arrives through messageReceived on this object's thread.
    // False when there is no session bus.
    bool observe();
    void stopObserving();
    bool isObserving() const { return m_observing; }

signals:
    void messageReceived(const QString& text);
    // The same text with the unique bus name of the connection that sent it.
    void messageReceivedFrom(const QString& text, const QString& sender);

private slots:
    void onBusSignal(const QString& text, const QDBusMessage& message);

private:
    bool m_observing = false;
};
