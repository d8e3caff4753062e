/*
 * Lets a test of the option builder set a field and have the matching override return it, with the
 * same answer for every pass number. Two answers are worked out when their field is unset, and the
 * question about admin rights also records who asked, by pass.
 */
#pragma once
// A project that answers the rsync option builder's questions from plain fields. The defaults are a
// backup project without rights between two ext4 volumes, options off.
#include "IRsyncOptionsProject.h"

#include <QList>

#include <optional>

struct FakeRsyncProject : IRsyncOptionsProject {
    QString sourceFS = QStringLiteral("ext4");
    QString destFS = QStringLiteral("ext4");
    bool destDiskImage = false;
    bool admin = false;
    qint32 attrsMode = 0;
    bool excludeAliases = false;
    bool bdi = false;
    bool considerModDate = false;
    bool deleteOption = false;
    bool doubleVolume = false;
    qint32 kind = 0;
    bool restore = false;
    bool fakeSuperKept = true;
    bool restoreSourceOwners = true;

    // What trying the destination showed; unset: the file systems answer.
    std::optional<bool> hardLinksTried;
    // Unset differs from false: false says that the destination was tried and does not keep
    // attributes.
    std::optional<bool> attributesTried;

    // Mutable because the question is const. Pass numbers are added in the order asked, repeats
    // included, and nothing here clears the list, so a fake used twice holds both runs.
    mutable QList<qint64> adminPassesAsked;

    QString sourceFileSystemTypeForPass(qint64) const override { return sourceFS; }
    QString destFileSystemTypeForPass(qint64) const override { return destFS; }
    bool isDestDiskImageForPass(qint64) const override { return destDiskImage; }
    bool isUseAdminPrivilegesForPass(qint64 pass) const override
    {
        adminPassesAsked << pass;
        return admin;
    }
    qint32 extendedAttrsProcessType() const override { return attrsMode; }
    bool isExcludeAliases() const override { return excludeAliases; }
    bool useBDI() const override { return bdi; }
    bool isOptionConsiderModDate() const override { return considerModDate; }
    bool isOptionDelete() const override { return deleteOption; }
    bool isSourceDoubleVolumeSystemForPass(qint64) const override { return doubleVolume; }
    qint32 synchronType() const override { return kind; }
    bool needRestore() const override { return restore; }
    bool isFakeSuperKeptForPass(qint64) const override { return fakeSuperKept; }
    bool isRestoreSourceHoldingOwnersForPass(qint64) const override { return restoreSourceOwners; }
    bool isHardLinksKeptForPass(qint64 pass) const override
    {
        // A tried result wins over the file systems: with hardLinksTried set to false the answer
        // is false even where isMacSrcDestForPass() would say true. Only an unset field passes the
        // question on.
        return hardLinksTried ? *hardLinksTried : isMacSrcDestForPass(pass);
    }
    bool isExtendedAttributesKeptForPass(qint64 pass) const override
    {
        return attributesTried ? *attributesTried : isMacSrcDestForPass(pass);
    }
};
