#pragma once
// What the driver of the outside disc-burning application needs of the desktop: where the
// application is installed, whether it runs, starting it with arguments, and running one of its
// scripts. On this system no such application exists (KilnarScriptRunner); tests put a fake here.
#include <QString>
#include <QStringList>
#include <QtGlobal>

// What running a script gave back.
struct KilnarScriptResult {
    enum class Kind {
        None,      // no result: the script could not be compiled or run
        Integer,   // a 32-bit number
        Other,     // a result of any other type (a text, a list, ...)
        Exception, // running it raised an exception
    };
    Kind kind = Kind::None;
    qint32 value = 0;
    QString errorDescription; // with None: the error the script engine reported
    QString exceptionName;    // with Exception
    QString exceptionReason;

    static KilnarScriptResult integer(qint32 v)
    {
        KilnarScriptResult r;
        r.kind = Kind::Integer;
        r.value = v;
        return r;
    }
};

class IKilnarScriptRunner {
public:
    virtual ~IKilnarScriptRunner() = default;
    // The application bundle with this identifier; empty when it is not installed.
    virtual QString applicationPathForIdentifier(const QString& bundleIdentifier) = 0;
    // Identifiers of the applications running now.
    virtual QStringList runningApplicationIdentifiers() = 0;
    // Opens the application with these arguments (an argument array, never a command line) and
    // waits up to timeLimitSeconds for it to answer; true when it did.
    virtual bool openApplication(const QString& bundleIdentifier, const QStringList& arguments,
                                 int timeLimitSeconds) = 0;
    // Starts the executable in the background; true when it started.
    virtual bool launchExecutable(const QString& path) = 0;
    // Compiles and runs a script as the real user.
    virtual KilnarScriptResult executeScript(const QString& source) = 0;
};
