/*
 * Answers every question with an empty value and every launch request with false, without looking
 * at the arguments or starting anything.
 */
#include "KilnarScriptRunner.h"

KilnarScriptRunner& KilnarScriptRunner::shared()
{
    static KilnarScriptRunner runner;
    return runner;
}

QString KilnarScriptRunner::applicationPathForIdentifier(const QString&)
{
    return QString();
}

QStringList KilnarScriptRunner::runningApplicationIdentifiers()
{
    return {};
}

bool KilnarScriptRunner::openApplication(const QString&, const QStringList&, int)
{
    return false;
}

bool KilnarScriptRunner::launchExecutable(const QString&)
{
    return false;
}

KilnarScriptResult KilnarScriptRunner::executeScript(const QString&)
{
    KilnarScriptResult result;
    // The error text is all that is set; whatever else the result holds keeps its default.
    result.errorDescription = QStringLiteral("Scripts of other applications cannot run on this system");
    return result;
}
