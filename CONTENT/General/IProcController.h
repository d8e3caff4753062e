#pragma once
// Process controller: what every rsync run of the program shares.
#include <QStringList>
#include <QtGlobal>

class IRsyncOptionsProject;

class IProcController {
public:
    // Appends the common rsync options of the project's pass to the caller's argument array, which
    // already holds the tool (and, for an analysis, "-n"); the caller appends its exclusions, the
    // hard-link folder and the two folders behind them. Never fails towards the caller: a missing
    // array or project leaves a console line and appends nothing.
    static void rsyncOptionsForProjectPassNeedStatictics(QStringList* options, const IRsyncOptionsProject* project,
                                                         qint64 pass, bool needStatictics);
};
