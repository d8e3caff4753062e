/*
 * Drives an outside disc-burning application with generated AppleScript. The caller sets the disc
 * name and adds files, which are held as one comma-separated text; steps() puts both into a fixed
 * list of scripts, and execute() runs them in order until one answers a code other than 0. Contact
 * with the application goes through m_runner and volume names come from m_lookup, so both can be
 * replaced. Whether the application was already running is noted before the first step, because
 * that decides whether its window is closed at the end.
 */
#include "CKilnarTool.h"

#include "KilnarScriptRunner.h"
#include "platform/MountTable.h"

#include <QDebug>
#include <QDir>

#include <exception>

namespace {

// Lines for the system log (the journal, or standard error).
void systemLog(const QString& text)
{
    qInfo().noquote() << text;
}

bool mountTableLookup(const QString& path, QString* mountPoint, QString* displayName)
{
    platform::MountTable table;
    platform::MountTable::ReadOptions options;
    // Only the mount point and the name are wanted, so sizes are not read.
    options.sizes = false;
    options.onlyHolding = path;
    if (!table.load(options))
        return false;
    const auto found = table.findContaining(path);
    if (!found)
        return false;
    *mountPoint = found->mountPoint;
    *displayName = found->displayName();
    return true;
}

} // namespace

// The runner is borrowed, not owned: one passed in must outlive the tool.
CKilnarTool::CKilnarTool(IKilnarScriptRunner* runner, VolumeLookup lookup)
    : m_runner(runner ? runner : &KilnarScriptRunner::shared())
    , m_lookup(lookup ? std::move(lookup) : VolumeLookup(mountTableLookup))
{
    setPathNames();
    m_status = m_fullExeName.isEmpty() ? kStatusNotInstalled : kStatusFound;
}

CKilnarTool& CKilnarTool::sharedKilnarTool()
{
    static CKilnarTool shared;
    return shared;
}

// Fills both paths or empties both. A bundle "/Apps/K.app" gives the executable
// "/Apps/K.app/Contents/MacOS/Kilnar Deluxe"; the constructor and launchKilnarTool() read an empty
// executable path as not installed.
void CKilnarTool::setPathNames()
{
    const QString bundle = m_runner->applicationPathForIdentifier(QString::fromLatin1(kBundleIdentifier));
    if (bundle.isEmpty()) {
        m_fullAppName.clear();
        m_fullExeName.clear();
        return;
    }
    m_fullAppName = bundle;
    m_fullExeName = bundle + QStringLiteral("/Contents/MacOS/") + QString::fromLatin1(kApplicationName);
}

void CKilnarTool::setBackupDiskName(const char* name)
{
    if (!name)
        return;
    m_discName = QString::fromUtf8(name);
}

// With a volume "Data" mounted at "/mnt/data", the path "/mnt/data/a/b.txt" leaves "/a/b.txt"
// below the mount and ends as "Data:a:b.txt".
QString CKilnarTool::hfsPathForPath(const QString& path) const
{
    QString result = path;
    if (path.startsWith(QLatin1Char('/'))) {
        QString mountPoint;
        QString volumeName;
        if (m_lookup(path, &mountPoint, &volumeName)) {
            const QString mount = QDir::cleanPath(mountPoint);
            QString below = mount == QLatin1String("/") ? path : path.mid(mount.size());
            // The mount point itself leaves nothing below it; the added slash makes the result
            // "Data:".
            if (!below.startsWith(QLatin1Char('/')))
                below.prepend(QLatin1Char('/'));
            result = volumeName + below;
        }
    }
    result.replace(QLatin1Char('/'), QLatin1Char(':'));
    return result;
}

QString CKilnarTool::scriptString(const QString& text)
{
    QString escaped = text;
    // Backslashes go first; otherwise those added in front of the quotes would be doubled too.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

bool CKilnarTool::addBackupFile(const char* path)
{
    if (!path)
        return false;
    const QString hfs = hfsPathForPath(QString::fromUtf8(path));
    // The separator goes in front of each entry but the first, so the text can stand between the
    // braces of a script list as it is. A path added twice is listed twice.
    if (!m_fileList.isEmpty())
        m_fileList += QLatin1Char(',');
    m_fileList += scriptString(hfs) + QStringLiteral(" as alias");
    return true;
}

// Any script error, an expired timeout included, makes the script return the failure code;
// otherwise it returns 0. The body must end with a line break, because the "end timeout" line
// follows it directly.
QString CKilnarTool::wrapStep(const QString& body, int timeLimitSeconds, int failureCode)
{
    return QStringLiteral("try\n\twith timeout of %1 seconds\n%2\tend timeout\non error\n\treturn %3\nend try\nreturn 0\n")
        .arg(timeLimitSeconds)
        .arg(body)
        .arg(failureCode);
}

QList<CKilnarTool::Step> CKilnarTool::steps() const
{
    const QString app = scriptString(QString::fromLatin1(kApplicationName));
    auto tell = [&app](const QString& lines) {
        return QStringLiteral("\t\ttell application ") + app + QLatin1Char('\n') + lines + QStringLiteral("\t\tend tell\n");
    };
    // The order matters: the second step makes the disc that the later ones address as the current
    // disc, and writing has to come last.
    QList<Step> list;
    // The empty script tells runStep() to open the application; its failure code equals
    // kStatusNotInstalled.
    list.append({QStringLiteral("nsTellKilnarToActivate"), 13, 6, QString()});
    list.append({QStringLiteral("nsTellKilnarToMakeNewDataDisc"), 30, 2,
                 wrapStep(tell(QStringLiteral("\t\t\tmake new Data disc\n")), 30, 2)});
    list.append({QStringLiteral("nsTellKilnarToSetFileSystemType"), 25, 2,
                 wrapStep(tell(QStringLiteral("\t\t\tset file system type of current disc to Mac OS Extended\n")), 25, 2)});
    list.append({QStringLiteral("nsTellKilnarToSetNameOfDisc"), 25, 2,
                 wrapStep(tell(QStringLiteral("\t\t\tset name of current disc to ") + scriptString(m_discName)
                               + QLatin1Char('\n')),
                          25, 2)});
    list.append({QStringLiteral("nsTellKilnarToAddItems"), 60, 2,
                 wrapStep(QStringLiteral("\t\tset filelist to {") + m_fileList + QStringLiteral("}\n")
                              + tell(QStringLiteral("\t\t\tadd to current disc items filelist\n")),
                          60, 2)});
    // Writing gets by far the longest limit, 30000 seconds or 8 hours 20 minutes.
    list.append({QStringLiteral("nsTellKilnarToWriteDisc"), 30000, 2,
                 wrapStep(tell(QStringLiteral("\t\t\twrite current disc without asynchronous completion\n")), 30000, 2)});
    return list;
}

// An integer answer passes through unchanged; a different kind of answer, an error or an exception
// is logged or mapped to -1, so nothing thrown by the runner reaches the caller.
int CKilnarTool::ASExecute(const QString& source)
{
    int result = -1;
    try {
        const KilnarScriptResult answer = m_runner->executeScript(source);
        switch (answer.kind) {
        case KilnarScriptResult::Kind::Integer:
            result = answer.value;
            break;
        case KilnarScriptResult::Kind::Other:
            result = -1;
            break;
        case KilnarScriptResult::Kind::None:
            systemLog(QStringLiteral("NSAppleScript executeAndReturnError: ") + answer.errorDescription);
            result = -1;
            break;
        case KilnarScriptResult::Kind::Exception:
            systemLog(QStringLiteral("CKilnarTool::ASExecute() : Caught %1: %2")
                          .arg(answer.exceptionName, answer.exceptionReason));
            result = -1;
            break;
        }
    } catch (const std::exception& e) {
        systemLog(QStringLiteral("CKilnarTool::ASExecute() : Caught std::exception: ") + QString::fromUtf8(e.what()));
        result = -1;
    } catch (...) {
        systemLog(QStringLiteral("CKilnarTool::ASExecute() : Caught unknown exception"));
        result = -1;
    }
    systemLog(QStringLiteral("iRes = %1").arg(result));
    return result;
}

int CKilnarTool::runStep(const Step& step)
{
    if (step.script.isEmpty()) {
        // The application is opened with an argument array, never through a command line.
        return m_runner->openApplication(QString::fromLatin1(kBundleIdentifier), {QStringLiteral("-noassistant")},
                                         step.timeLimitSeconds)
            ? 0
            : step.failureCode;
    }
    const int answer = ASExecute(step.script);
    return answer;
}

bool CKilnarTool::isKilnarLaunched()
{
    return m_runner->runningApplicationIdentifiers().contains(QString::fromLatin1(kBundleIdentifier));
}

bool CKilnarTool::execute()
{
    // Must be read before the loop, since the first step itself opens the application.
    m_launched = isKilnarLaunched();
    int code = 0;
    try {
        for (const Step& step : steps()) {
            // The file list and its script are logged before this step runs, so they are on record
            // even if it fails.
            if (step.name == QLatin1String("nsTellKilnarToAddItems")) {
                systemLog(QStringLiteral("string ") + m_fileList);
                systemLog(QStringLiteral("appScript \n") + step.script);
            }
            code = runStep(step);
            if (code != 0) {
                systemLog(QStringLiteral("CKilnarTool::%1 :%2").arg(step.name).arg(code));
                break;
            }
        }
    } catch (const std::exception& e) {
        systemLog(QStringLiteral("CKilnarTool::execute() : Caught std::exception: ") + QString::fromUtf8(e.what()));
        code = -1;
    } catch (...) {
        systemLog(QStringLiteral("CKilnarTool::execute() : Caught unknown exception"));
        code = -1;
    }
    // Done after a failed step as well as after a success. An application that was already running
    // keeps its window.
    if (!m_launched)
        closeKilnarTool();
    // Negative codes all become -1 while a step's positive code is kept: a failed write leaves 2,
    // a failed opening 6.
    m_status = code < 0 ? -1 : code;
    return code == 0;
}

void CKilnarTool::closeKilnarTool()
{
    const QString script = wrapStep(QStringLiteral("\t\ttell application ") + scriptString(QString::fromLatin1(kApplicationName))
                                        + QStringLiteral("\n\t\t\tclose front window without saving\n\t\tend tell\n"),
                                    25, 2);
    // The script's answer is ignored; a failed closing does not change the result of the burn.
    try {
        ASExecute(script);
    } catch (...) {
        systemLog(QStringLiteral("CKilnarTool::closeKilnarTool() : Caught unknown exception"));
    }
    m_launched = false;
}

bool CKilnarTool::launchKilnarTool()
{
    if (isKilnarLaunched())
        return true;
    if (m_fullExeName.isEmpty())
        return false;
    return m_runner->launchExecutable(m_fullExeName);
}
