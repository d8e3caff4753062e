// Reading a project from its catalogue files, writing them back, and removing them.
#include "CBackup.h"

#include "CBackupContainer.h"
#include "CBackupItem.h"
#include "CUDArch.h"

#include "IPathUtil.h"
#include "MessageOptions.h"
#include "QVLog.h"
#include "QVSharedCodes.h"
#include "RZKeychain.h"

#include "platform/AtomicFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace {

// Routes of the save and load lines.
constexpr qint64 kRunLine = 0x4761;
constexpr qint64 kLogLine = 0x4741;
constexpr qint64 kStatusText = 0x4021;
constexpr qint64 kStatusClear = 0x4022;
constexpr qint64 kReadFailure = 193;

class KeychainPasswordStore : public CBackup::PasswordStore {
public:
    bool exists(const QString& name, const QString& kind, const QString& account) override
    {
        return RZKeychain::checkForExistanceOfKeychainItemWithItemKindForUsername(name, kind, account);
    }
    bool remove(const QString& name, const QString& kind, const QString& account) override
    {
        return RZKeychain::deleteKeychainItemWithItemKindForUsername(name, kind, account);
    }
};

CBackup::PasswordStore*& installedStore()
{
    static CBackup::PasswordStore* store = nullptr;
    return store;
}

CBackup::PasswordStore& passwordStore()
{
    static KeychainPasswordStore keychain;
    CBackup::PasswordStore* store = installedStore();
    return store ? *store : keychain;
}

// A header of ours, of a version we can read.
bool headerAccepted(const CBackupFileHeader& header, quint32 kind)
{
    return header.magic() == cnsCatalogueMagic && header.kind() == kind && header.version() >= 1
           && header.version() <= cnsCatalogueWrittenVersion;
}

bool sameFolder(const QString& a, const QString& b)
{
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

} // namespace

void CBackup::setPasswordStore(PasswordStore* store) { installedStore() = store; }

void CBackup::noteSourceMissing()
{
    m_runStatus |= wesWarnings;
    ++m_warningCount;
}

void CBackup::countProgress()
{
    if (m_progressText.isEmpty())
        return;
    ++m_progressCount;
    // About twice a second, whichever project reports.
    static QElapsedTimer lastReport;
    if (!lastReport.isValid() || lastReport.elapsed() >= 31 * 1000 / 60) {
        lastReport.start();
        QString text = m_progressText;
        text.replace(QLatin1String("%lu"), QString::number(m_progressCount));
        m_runner->processMessage(text, 16417);
        m_runner->setIndicatorPosition(1.0, true);
    }
}

QString CBackup::backupsCataloguePath(const char* extension) const
{
    if (m_fileName.isEmpty())
        return {};
    return IPathUtil::getBackupsPath() + QLatin1Char('/') + m_fileName + QLatin1Char('.') + QLatin1String(extension);
}

// ---------------------------------------------------------------------------------------------
// Loading

bool CBackup::load(const QString& path, bool openedFromFile) { return loadFrom(path, openedFromFile, false); }

bool CBackup::loadTopContentLevel(const QString& path, bool openedFromFile) { return loadFrom(path, openedFromFile, true); }

bool CBackup::loadFrom(const QString& path, bool openedFromFile, bool topLevelOnly)
{
    if (path.isEmpty())
        return false;
    bool ok = false;
    // What is wrong with a file that exists but cannot be read whole; empty when it was not read.
    QString damage;
    // The list's entry of a damaged catalogue knows nothing good of its files: it takes nothing of
    // them until they read whole, so a record read in part never names, schedules or runs it.
    bool readWhole = true;
    if (m_loadLevel == cbllNew && isCatalogueDamaged()) {
        CBackup probe(m_name);
        probe.m_runner = std::make_shared<CBackupRunnerLink>();
        readWhole = probe.loadFrom(path, false, topLevelOnly);
        damage = probe.m_catalogueDamage;
    }
    if (readWhole) {
        // Reading inserts items, with event passes between the records.
        const TreeChange change(*this, false);
        CUDArch catalogue(path, CUDArch::modeRead);
        CBackupFileHeader header;
        if (!catalogue.isOpen()) {
            ok = false;
            if (QFileInfo::exists(path))
                damage = QFileInfo(path).fileName() + QStringLiteral(": cannot be opened");
        } else if (!header.load(catalogue) || !headerAccepted(header, cnsCatalogueKindBIN)) {
            qWarning("Warning: Project file have not correct signature. It's not loaded.");
            qWarning("%s", qPrintable(path));
            catalogue.Abort();
            damage = QFileInfo(path).fileName() + QStringLiteral(": not a catalogue of a version this program reads");
        } else {
            m_catalogueVersion = header.version();
            m_oldFormat = header.version() < 14;
            try {
                serialize(catalogue, topLevelOnly);
                ok = true;
            } catch (const CUDArchDamaged& error) {
                catalogue.Abort();
                damage = QFileInfo(path).fileName() + QStringLiteral(": ") + QString::fromLatin1(error.what);
            }
            if (ok && header.version() >= 14) {
                ok = false;
                const QString headerPath = CBackupContainer::QVProjectHeaderFileName(path);
                CUDArch headerFile(headerPath, CUDArch::modeReadHeader);
                CBackupFileHeader projectHeader;
                if (headerFile.isOpen() && projectHeader.load(headerFile)
                    && headerAccepted(projectHeader, cnsCatalogueKindHDR)) {
                    try {
                        serialize(headerFile, topLevelOnly);
                        ok = true;
                    } catch (const CUDArchDamaged& error) {
                        headerFile.Abort();
                        damage = QFileInfo(headerPath).fileName() + QStringLiteral(": ") + QString::fromLatin1(error.what);
                    }
                } else {
                    damage = QFileInfo(headerPath).fileName() + QStringLiteral(": missing or not a project header");
                }
            }
        }
        // What was read before the damage is never used in part.
        if (!ok)
            removeAllItems();
    }
    if (!ok) {
        if (!damage.isEmpty())
            m_catalogueDamage = damage;
        else if (QFileInfo::exists(path))
            m_catalogueDamage = QFileInfo(path).fileName() + QStringLiteral(": cannot be read");
        m_runner->processMessage(QStringLiteral("Can't read backup info file \"%1\" properly").arg(QFileInfo(path).fileName()),
                                 kReadFailure);
        m_runner->registerExternalChange(becItemsChanged);
        return false;
    }
    m_catalogueDamage.clear();
    if (openedFromFile) {
        const QFileInfo file(path);
        QString folder = file.absolutePath();
        if (QFileInfo(folder).fileName() == m_name)
            folder = QFileInfo(folder).absolutePath();
        if (!folder.isEmpty())
            setDestPath(folder);
    }
    m_changed = openedFromFile;
    m_contentChanged = openedFromFile;
    m_loadLevel = topLevelOnly ? cbllTopLevel : cbllFull;
    if (!topLevelOnly)
        setLegacyHistory(this);
    m_runner->registerExternalChange(becCatalogueLoaded);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Saving

bool CBackup::saveTo(const QString& path, bool quiet)
{
    m_lastSaveWroteCatalogue = false;
    if (path.isEmpty())
        return false;
    // A damaged catalogue's tree is not the project's: nothing is written over its files, or elsewhere.
    if (isCatalogueDamaged()) {
        m_runner->processMessage(QStringLiteral("Can't write backup info file \"%1\": %2")
                                     .arg(QFileInfo(path).fileName(), m_catalogueDamage),
                                 kLogLine);
        return false;
    }
    if (!quiet)
        m_runner->processMessage(QStringLiteral("Content data saving..."), kRunLine);
    m_runner->setInProcess(true, cboSaving);

    bool catalogueWritten = false;
    // A tree read to its top level only would replace the whole catalogue with its sources alone
    // (and lose their history): such a project writes its header alone.
    const bool headerOnly = m_loadLevel == cbllTopLevel;
    if (!headerOnly) {
        CUDArch catalogue(path, CUDArch::modeWrite);
        // The header beside it is written next: one sync of the folder, after both, serves both.
        catalogue.setFolderSyncLater(true);
        if (catalogue.isOpen() && CBackupFileHeader().save(catalogue)) {
            serialize(catalogue, false);
            catalogueWritten = catalogue.Close();
        } else {
            catalogue.Abort();
        }
    }
    if (catalogueWritten)
        CBackupContainer::setNormalOwnerToFiles(path, false);
    m_lastSaveWroteCatalogue = catalogueWritten;

    bool result = false;
    if (catalogueWritten || quiet || headerOnly) {
        const QString headerPath = CBackupContainer::QVProjectHeaderFileName(path);
        CUDArch headerFile(headerPath, CUDArch::modeWriteHeader);
        if (headerFile.isOpen()
            && CBackupFileHeader(cnsCatalogueMagic, cnsCatalogueKindHDR, cnsCatalogueWrittenVersion).save(headerFile)) {
            serialize(headerFile, false);
            result = headerFile.Close();
        } else {
            headerFile.Abort();
        }
        if (result) {
            CBackupContainer::setNormalOwnerToFiles(headerPath, false);
            m_oldFormat = false;
            m_catalogueVersion = cnsCatalogueWrittenVersion;
        }
    }
    // The catalogue's folder is synced now unless the header's write, in the same folder, did it.
    if (catalogueWritten && (!result || QFileInfo(path).isSymLink()
                             || QFileInfo(CBackupContainer::QVProjectHeaderFileName(path)).isSymLink()))
        platform::AtomicFile::syncFolderOf(path);
    if (!result || (!catalogueWritten && !headerOnly))
        m_runner->processMessage(
            QStringLiteral("Can't write backup info file \"%1\" properly").arg(QFileInfo(path).fileName()), kLogLine);

    m_runner->setInProcess(false, cboSaving);
    // The content mark goes only once the catalogue that holds the content is on disk.
    if (catalogueWritten)
        m_contentChanged = false;
    m_runner->processMessage(m_runner->isReadyForInterface() ? QStringLiteral("Ready") : m_runner->lastStatusString(),
                             kStatusText);
    return result;
}

bool CBackup::save()
{
    if (m_name.isEmpty() || m_fileName.isEmpty())
        return false;
    CBackupContainer::checkCreateAppSupportPath();
    const bool saved = saveTo(backupsCataloguePath(), false);
    if (saved && m_lastSaveWroteCatalogue) {
        delSameAltFormatBif();
        m_contentChanged = false;
    }
    return saved && m_lastSaveWroteCatalogue;
}

bool CBackup::saveProperties()
{
    if (m_name.isEmpty() || m_fileName.isEmpty())
        return false;
    CBackupContainer::checkCreateAppSupportPath();
    const bool saved = saveTo(backupsCataloguePath(), true);
    if (saved) {
        if (m_lastSaveWroteCatalogue)
            delSameAltFormatBif();
        m_changed = false;
    }
    return saved;
}

bool CBackup::reload()
{
    if (m_name.isEmpty())
        return false;
    const QString path = backupsCataloguePath();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    m_runner->setInProcess(true, cboReadingListing);
    m_runner->processMessage(QStringLiteral("Reload content data..."), kRunLine);
    // Reading a whole catalogue is long work on the main thread: the line shows first. A tick of the
    // queue served here starts nothing beside the run that reads (it is counted as running), and the
    // pump makes no pass inside a tool's output or end.
    QVProcessEvents();
    setRefreshProcessText(QStringLiteral("Importing file list: %lu items processed"));
    bool result = false;
    {
        const TreeChange change(*this, false);
        removeAllItems();
        result = load(path, false);
    }
    m_runner->setInProcess(false, cboReadingListing);
    m_runner->registerExternalChange(becItemsChanged);
    m_runner->processMessage(QString(), kStatusClear);
    setRefreshProcessText(QString());
    return result;
}

bool CBackup::refuseDamagedCatalogue()
{
    if (!isCatalogueDamaged())
        return false;
    m_runner->processMessage(QStringLiteral("The catalogue of project \"%1\" is damaged (%2); nothing is built or restored until it can be read whole")
                                 .arg(m_name, m_catalogueDamage) + QLatin1Char('\n'),
                             kRunLine);
    return true;
}

std::unique_ptr<CBackup> CBackup::damagedCatalogueEntry(const QString& path, const QString& damage)
{
    const QString fileName = QFileInfo(path).completeBaseName();
    QString name = fileName;
    QString uuid;
    const qsizetype cut = fileName.lastIndexOf(QLatin1Char('_'));
    if (cut > 0 && !QUuid::fromString(QStringView(fileName).mid(cut + 1)).isNull()) {
        name = fileName.left(cut);
        uuid = fileName.mid(cut + 1);
    }
    // The header beside the catalogue is a file of its own: when it reads whole, it still names the
    // project as the user named it, so several damaged projects can be told apart.
    const QString headerPath = CBackupContainer::QVProjectHeaderFileName(path);
    CUDArch headerFile(headerPath, CUDArch::modeReadHeader);
    CBackupFileHeader header;
    if (headerFile.isOpen() && header.load(headerFile) && headerAccepted(header, cnsCatalogueKindHDR)
        && header.version() >= 14) {
        CBackup probe(name);
        probe.m_runner = std::make_shared<CBackupRunnerLink>();
        try {
            probe.serialize(headerFile, true);
            if (!probe.m_name.isEmpty())
                name = probe.m_name;
        } catch (const CUDArchDamaged&) {
            headerFile.Abort();
        }
    }
    auto project = std::make_unique<CBackup>(name);
    project->m_fileName = fileName;
    if (!uuid.isEmpty())
        project->m_uuid = uuid;
    project->m_cataloguePath = path;
    project->m_catalogueDamage = damage;
    project->m_changed = false;
    project->m_contentChanged = false;
    return project;
}

void CBackup::delSameAltFormatBif()
{
    const QString bif = backupsCataloguePath("bif");
    if (bif.isEmpty() || !QFileInfo::exists(bif))
        return;
    QFile::remove(backupsCataloguePath("bifx"));
}

void CBackup::close()
{
    const QString backups = IPathUtil::getBackupsPath();
    // Only files of the Backups folder go: a catalogue opened from elsewhere stays where it is.
    QString catalogue = backupsCataloguePath();
    if (!m_cataloguePath.isEmpty() && sameFolder(QFileInfo(m_cataloguePath).absolutePath(), backups))
        catalogue = m_cataloguePath;
    if (!catalogue.isEmpty()) {
        QFile::remove(catalogue);
        QFile::remove(CBackupContainer::QVProjectHeaderFileName(catalogue));
    }
    QFile::remove(buildLockPath());
    QFile::remove(buildRecordPath());
    deleteKeychain();
}

void CBackup::deleteKeychain()
{
    const QString name = RZKeychain::projectPasswordItemName(m_name);
    const QString kind = QLatin1String(cnsPasswordForBackupProject);
    PasswordStore& store = passwordStore();
    if (!m_uuid.isEmpty() && store.exists(name, kind, m_uuid))
        store.remove(name, kind, m_uuid);
}
