#pragma once
// One step of an archive run: up to three tool stages (tar, then openssl and split when building;
// the cat tool or openssl, then tar when restoring), what the step is for and where its archive
// lives. The archive password, when the step needs one, travels with the step and only ever reaches
// openssl over a private descriptor; it is wiped when the step is dropped.
#include "CBArchivePath.h"
#include "CBHardLinkRestore.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// What a step does.
enum TaskOperation : int {
    toNone = 0,
    toBuild = 1,
    toReadListing = 2,
    toRestore = 3,
    toBuildRsrcFork = 4,
    toRestoreRsrcFork = 5,
};

// Flags of a step.
inline constexpr quint8 kTaskLastOfGroup = 2;
// A restore step of an incremental chain.
inline constexpr quint8 kTaskOfChain = 1;

class CBackupTaskDesc {
public:
    CBackupTaskDesc() = default;
    // A missing stage is nullopt.
    CBackupTaskDesc(std::optional<QStringList> arguments1, std::optional<QStringList> arguments2,
                    std::optional<QStringList> arguments3, long mainTaskIndex, int operation, quint8 processAttributes,
                    long index, long archiveNameIndex, const CBArchivePath& archiveLocation = CBArchivePath());
    CBackupTaskDesc(const CBackupTaskDesc& other) = default;
    CBackupTaskDesc& operator=(const CBackupTaskDesc& other) = default;
    CBackupTaskDesc(CBackupTaskDesc&& other) noexcept;
    CBackupTaskDesc& operator=(CBackupTaskDesc&& other) noexcept;
    ~CBackupTaskDesc();

    quint8 status = 0; // ProcessStatus bits collected during the step
    std::optional<QStringList> arguments1;
    std::optional<QStringList> arguments2;
    std::optional<QStringList> arguments3;
    long mainTaskIndex = 0;
    quint8 processAttributes = 0;
    long index = 0;
    long volumeNumber = 0;
    int operation = toNone;
    QString splitPartFolder;
    long archiveNameIndex = 0;
    CBArchivePath archiveLocation;
    // A restore step: the members its tar must extract at least (the catalogue's items of the
    // archive that were asked for); -1 when unknown.
    qint64 expectedMembers = -1;
    // A restore step of members the user chose: what its tar was asked for, folder by folder. A
    // name of a hard-linked file asked for without the name that holds its content is then brought
    // back by a second pass (mendsHardLinks), which the step hands its status to.
    std::shared_ptr<const QList<hardlinkrestore::RequestGroup>> request;
    bool mendsHardLinks = false;
    // The first stage as it was before the archive's name went into it.
    std::optional<QStringList> firstStageWithoutArchive;

    // The password for the openssl stage; empty for none.
    const QByteArray& archivePassword() const { return m_archivePassword; }
    void setArchivePassword(const QByteArray& password);
    // Wipes the password.
    void dropArchivePassword();

    // Stage i (0..2); nullptr when absent.
    const QStringList* stage(int i) const;
    QStringList* stage(int i);

private:
    QByteArray m_archivePassword;
};
