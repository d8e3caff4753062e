#pragma once
// The APFS preparer: "qv3_apfs_preparer <source mount point> <destination mount point> [mode]".
// It gives the destination container's Preboot and Recovery volumes the per-volume folders of the
// source system; "SourceDoubleVolume" first finds or builds the destination's volume group,
// "CleanVolume" empties the destination's container instead. It reports on standard output in lines
// "d3or_<level>: <text>" (d detail, e error, i information, o command succeeded, p phase).
//
// Device names are read from the system and matched as whole tokens; the mount folders are made
// inside a new private folder, and only what was made is removed. The exit status is 0 only when the
// preparation succeeded.
#include "ApfsPreparerHost.h"

#include <QString>
#include <QStringList>

class ApfsPreparer {
public:
    explicit ApfsPreparer(ApfsPreparerHost& host);

    int run(const QStringList& arguments);

    // The device's container: "disk" and the first number of the name; empty when none.
    static QString containerForVolume(const QString& device);
    // The line holds the device as a whole token.
    static bool lineNamesDevice(const QString& line, const QString& device);

private:
    enum Role { Preboot, Recovery };
    struct Stage {
        Role role;
        quint32 notFoundBit;
        quint32 copiedBit;
    };

    void report(char level, const QString& text);
    // A command; "o" with its title on success, one "e" line otherwise. *error gets the error text.
    bool command(const QStringList& arguments, const QString& title, QString* error = nullptr);
    bool copyContent(const QString& sourceFolder, const QString& destFolder, const QString& title);
    // Role lines of the container's volumes ("... (Preboot)").
    QStringList roleLines(const QString& container);
    QString roleOf(const QStringList& lines, const QString& device) const;
    // The first volume s1..s127 of the container with the role; empty when none.
    QString findRole(const QString& container, const QString& roleName);
    bool findAndMount(Role role, const QString& device, const QString& folder, quint32* state, const QString& title);
    bool createAndMount(Role role, const QString& device, const QString& folder, quint32* state, const QString& title);
    bool mountVolume(const QString& device, const QString& folder, const QString& title);
    void stage(const Stage& stage);
    bool findDestinationGroup(QString* system, QString* data);
    bool createDestinationGroup(QString* system, QString* data);
    int cleanContainer();
    bool ensureFolder(const QString& path);

    ApfsPreparerHost& m_host;
    QString m_srcMount, m_dstMount;
    QString m_srcDevice, m_dstDevice;
    quint32 m_srcState = 0;
    quint32 m_dstState = 0;
    QString m_workFolder, m_srcMp, m_dstMp;
    QStringList m_madeFolders;
    bool m_recoverySourceChecked = false;
};
