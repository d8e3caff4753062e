#pragma once
// Driver of the outside disc-burning application "Kilnar Deluxe": finds it, collects the files of
// the disc as a script alias list, and runs a fixed sequence of short steps (open the application,
// make a data disc, choose the file system, name the disc, add the files, write the disc), closing
// its window again when the application was not running before.
//
// Everything the desktop does for it goes through an IKilnarScriptRunner. On this system the
// application is never installed (status 6), so its disc destination is never offered.
#include "IKilnarScriptRunner.h"

#include <QString>
#include <QStringList>

#include <functional>

class CKilnarTool {
public:
    static constexpr const char* kBundleIdentifier = "com.calvera.Kilnar";
    static constexpr const char* kApplicationName = "Kilnar Deluxe";

    // Status codes.
    static constexpr int kStatusFound = 0;
    static constexpr int kStatusFailedStep = 2;
    static constexpr int kStatusNotInstalled = 6;

    // The volume that holds a path: its mount point and the name it is shown with. False when no
    // volume holds it.
    using VolumeLookup = std::function<bool(const QString& path, QString* mountPoint, QString* displayName)>;

    // One step of a burn: its name in the log, time limit, the code it answers on failure, and
    // the script it runs (empty for the step that opens the application).
    struct Step {
        QString name;
        int timeLimitSeconds = 0;
        int failureCode = 0;
        QString script;
    };

    // A null runner means this system's desktop; an empty lookup means the mount table.
    explicit CKilnarTool(IKilnarScriptRunner* runner = nullptr, VolumeLookup lookup = {});

    // The instance made at start-up; it serves the application's path.
    static CKilnarTool& sharedKilnarTool();

    int getStatus() const { return m_status; }
    QString getFullAppName() const { return m_fullAppName; }
    QString getFullExeName() const { return m_fullExeName; }
    QString backupDiskName() const { return m_discName; }
    QString fileList() const { return m_fileList; }
    bool wasLaunched() const { return m_launched; }

    // A null name changes nothing.
    void setBackupDiskName(const char* name);
    // Appends a file or folder (a path in UTF-8) to the disc's list; false only for a null path.
    bool addBackupFile(const char* path);
    // Runs the burn; true when every step answered 0.
    bool execute();
    bool isKilnarLaunched();
    // The number the script returns, or -1.
    int ASExecute(const QString& source);
    // Closes the application's front window without saving and clears the launched flag.
    void closeKilnarTool();
    // Starts the application's executable in the background unless it runs already.
    bool launchKilnarTool();

    // The steps of a burn with the texts of this tool.
    QList<Step> steps() const;
    // A text as a script string literal: in double quotes, backslash and double quote escaped.
    static QString scriptString(const QString& text);
    // The path as the application addresses it: "<volume name>:<path below the volume with ':'>".
    QString hfsPathForPath(const QString& path) const;

private:
    void setPathNames();
    int runStep(const Step& step);
    static QString wrapStep(const QString& body, int timeLimitSeconds, int failureCode);

    QString m_discName;
    QString m_fileList;
    QString m_fullExeName;
    QString m_fullAppName;
    int m_status = -1;
    bool m_launched = false;

    IKilnarScriptRunner* m_runner = nullptr;
    VolumeLookup m_lookup;
};
