#pragma once
// The desktop of this system for the outside disc-burning application: it is never installed and
// no script of it can run, so its disc destination is never offered.
#include "IKilnarScriptRunner.h"

class KilnarScriptRunner : public IKilnarScriptRunner {
public:
    static KilnarScriptRunner& shared();

    QString applicationPathForIdentifier(const QString& bundleIdentifier) override;
    QStringList runningApplicationIdentifiers() override;
    bool openApplication(const QString& bundleIdentifier, const QStringList& arguments, int timeLimitSeconds) override;
    bool launchExecutable(const QString& path) override;
    KilnarScriptResult executeScript(const QString& source) override;
};
