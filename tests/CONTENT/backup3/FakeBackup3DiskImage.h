#pragma once
// A project image for tests: attached when it has content, and every tool operation answers that
// nothing was done. Tests override what they watch.
#include "IBackup3DiskImage.h"

#include <QString>
#include <QVariantMap>

struct FakeBackup3DiskImage : IBackup3DiskImage {
    QString content;
    bool encrypted = false;
    QVariantMap dict;

    QString mountedContentPath() const override { return content; }
    bool isEncrypted() const override { return encrypted; }
    QVariantMap saveToDict() const override { return dict; }
    bool activateForWrite(bool) override { return false; }
    bool deactivate() override { return true; }
    QString imagePathVerified(bool) const override { return {}; }
    QString fileName() const override { return {}; }
    QString currentPassword() const override { return {}; }
    qint32 detachDIWithWaiting(bool) override { return 1; }
    bool changeDIMaxSizeWithPasswordSizeInGBComment(const QString&, double, QString*) override { return false; }
    QString attachDIWithPasswordComment(const QString&, QString*) override { return {}; }
    bool getDISizeLimitsWithPasswordMinInGBCurInGBMaxInGBComment(const QString&, double*, double*, double*,
                                                                 QString*) override
    {
        return false;
    }
};
