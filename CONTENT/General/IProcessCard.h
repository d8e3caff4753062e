#pragma once
// Run status of a project: eight independent sectors of flag bits (state, phase, reason, errors,
// warnings, task, analytic, ready), the process that currently works for the project, the access
// codes of its two locations and the results of its last analysis. The run controllers set and
// clear the flags; the panes read them to choose buttons, icons and texts.
//
// A card belongs to its project (the project's state on the main thread); other code holds it only
// for the length of a call. It is not copyable: setupFromCard() copies what a run needs.
#include "ProcessCardFlag.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <array>

// Keys of the analysis dictionary.
inline constexpr char ccnstAnalyzeString[] = "AnalyzeString";         // text shown to the user
inline constexpr char ccnstAnalyzeCode[] = "AnalyzeCode";             // number
inline constexpr char ccnstAnalyzeIcon[] = "AnalyzeIcon";             // image
inline constexpr char ccnstAnalyzeHelpAnchor[] = "AnalyzeHelpAnchor"; // help anchor text

// The process that currently works for a project; pid 0 when none.
struct ExecutiveProcess {
    quint64 pid = 0;
    QString pname;
};

class IProcessCard {
public:
    // All sectors 0, no executive process, empty analysis dictionary, type and access codes 0.
    IProcessCard();
    Q_DISABLE_COPY_MOVE(IProcessCard)

    // Kind of project that owns the card; set by the owner.
    qint32 type() const { return _type; }
    void setType(qint32 type) { _type = type; }

    // All sectors 0 and the executive process's pid 0; its name, the type, the access codes and the
    // analysis dictionary stay.
    void clear();
    // Copies the type and the eight sectors; executive process, access codes and analysis
    // dictionary stay.
    void setupFromCard(const IProcessCard& card);

    // The flag's sector becomes exactly the flag's value.
    void set(const ProcessCardFlag* flag);
    // ORs the flag's value into its sector.
    void add(const ProcessCardFlag* flag);
    // Clears the flag's bits in its sector.
    void remove(const ProcessCardFlag* flag);
    // For a value-0 flag: its sector is 0. Otherwise: the sector and the value share a bit.
    bool isFlag(const ProcessCardFlag* flag) const;
    // The sector equals the flag's value exactly.
    bool isOnlyFlag(const ProcessCardFlag* flag) const;

    // The same operations with a raw value and sector. A sector outside the eight is ignored (and a
    // null flag above does nothing and tests false).
    void setFlagToSector(qint64 value, ProcessCardSector sector);
    void addFlagToSector(qint64 value, ProcessCardSector sector);
    void removeFlagFromSector(qint64 value, ProcessCardSector sector);
    // The whole value of one sector; 0 for a sector outside the eight.
    qint64 sector(ProcessCardSector sector) const;

    void setExecutiveProcess(const ExecutiveProcess& process) { _executiveProcess = process; }
    ExecutiveProcess executiveProcess() const { return _executiveProcess; }

    // LocationAccess codes found by the last access test of the first and second location.
    void setFirstAccess(qint32 access) { _firstAccess = access; }
    void setSecondAccess(qint32 access) { _secondAccess = access; }
    qint32 firstAccess() const { return _firstAccess; }
    qint32 secondAccess() const { return _secondAccess; }

    // Analysis dictionary: an invalid QVariant when the key is absent. Storing does nothing for an
    // invalid value or a null key.
    QVariant aiObjectForKey(const QString& key) const;
    void aiSetObjectForKey(const QVariant& value, const QString& key);

    // True when the object is one of the registered flags.
    static bool isProcessCardFlag(const void* object);

    // Text form for the logs: per sector one line (line feed, label padded to 12, the sector's
    // value, the names of its set flags or its empty member), sectors in flag-table order.
    QString description() const;

private:
    static bool isValidSector(ProcessCardSector sector);

    qint32 _type = 0;
    std::array<qint64, kProcessCardSectorCount> _sector{};
    ExecutiveProcess _executiveProcess;
    qint32 _firstAccess = 0;
    qint32 _secondAccess = 0;
    QVariantMap _analyzeInfo;
};
