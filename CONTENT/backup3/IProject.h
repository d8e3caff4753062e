#pragma once
// Base of every project kind (backup, archive, synchronisation and clone): two process cards, the
// administrator-rights flag, the extended-attribute mode, the full-automount and start-if-late flags,
// the run comment, the two temporary exclude files of a pass and the snapshot dictionary. It gives the
// default answers of the project interface that run controllers, the rsync option builder, the tool
// runners and the main window send to any project without knowing its kind, and it stores three keys
// in every project dictionary.
//
// Main thread only; no locks.
#include "ILocation.h"
#include "IProcController.h"
#include "IProcessCard.h"
#include "IRsyncOptionsProject.h"
#include "ProjectDictValues.h"
#include "RsyncExcludeRules.h"

#include "platform/MountInfo.h"
#include "platform/Process.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

// Keys that every project dictionary carries.
inline constexpr const char* cnsProjectSheduleProcessInSpecTimeOnly = "SheduleProcessInSpecTimeOnly";
inline constexpr const char* cnsProjectFullAutomount = "FullAutomount";
inline constexpr const char* cnsProjectProcessComment = "ProcessComment";

class IProject : public QObject, public IRsyncOptionsProject, public IProcControllerProject {
    Q_OBJECT
public:
    explicit IProject(QObject* parent = nullptr);
    ~IProject() override;

    // ---- Names for routed log lines (the kinds answer; none here). Invokable: the message router
    // reads them from any project it is handed.
    Q_INVOKABLE virtual QByteArray utf8Name() const { return QByteArray(); }
    Q_INVOKABLE virtual QByteArray utf8StringCode() const { return QByteArray(); }

    // ---- Administrator rights, attributes, automount
    bool isUseAdminPrivilegesForPass(qint64 pass) const override;
    virtual void setUseAdminPrivileges(bool use) { _useAdminPrivileges = use; }
    qint32 extendedAttrsProcessType() const override { return _extendedAttrsProcessType; }
    void setExtendedAttrsProcessType(qint32 type) { _extendedAttrsProcessType = type; }
    bool isFullAutomount() const { return _fullAutomount; }
    virtual void setFullAutomount(bool fullAutomount) { _fullAutomount = fullAutomount; }
    void setScheduleProcessStartIfLate(bool startIfLate) { _scheduleProcessStartIfLate = startIfLate; }
    bool isScheduleProcessStartIfLate() const { return _scheduleProcessStartIfLate; }

    // ---- Passes (the kinds answer; none here)
    virtual QString sourcePathForPass(qint64 pass) const;
    virtual QString destPathForPass(qint64 pass) const;
    virtual ILocationPtr sourceLocationForPass(qint64 pass) const;
    virtual ILocationPtr destLocationForPass(qint64 pass) const;

    // ---- Answers to the rsync option builder
    bool useBDI() const override { return false; }
    bool isOptionConsiderModDate() const override { return false; }
    bool isOptionDelete() const override { return false; }
    bool isExcludeAliases() const override { return false; }
    bool isSourceDoubleVolumeSystemForPass(qint64) const override { return false; }
    // The mount table's type of the file system that holds the pass's source and destination paths.
    QString sourceFileSystemTypeForPass(qint64 pass) const override;
    QString destFileSystemTypeForPass(qint64 pass) const override;
    bool isDestDiskImageForPass(qint64) const override { return useBDI() && !needRestore(); }
    qint32 synchronType() const override { return 0; }
    bool needRestore() const override { return false; }
    bool isFakeSuperKeptForPass(qint64) const override { return true; }
    bool isRestoreSourceHoldingOwnersForPass(qint64) const override { return true; }

    // ---- Cards
    IProcessCard* card() override { return _card.get(); }
    const IProcessCard* card() const { return _card.get(); }
    IProcessCard* wCard() { return _wCard.get(); }
    qint32 type() const { return _card->type(); }

    // ---- Messages (the kinds answer; nothing here)
    virtual void processMessageOptionsSender(const QString& message, qint64 options, QObject* sender);

    // APFS snapshots made for a run; empty until a kind adds some.
    QVariantMap& snapshots() { return _snapshots; }

    // ---- Temporary exclude files of a pass
    // YES when nothing is at the path or it was deleted.
    static bool removeFile(const QString& path);
    // Each given path that differs from the stored one replaces it; the file it replaces is deleted
    // first. A null path leaves its side as it is.
    void setExcludesTmpFileNameCustomSystem(const QString& customPath, const QString& systemPath);
    QString customExcludesTmpFileName() const { return _customExcludesTmpFileName; }
    QString systemExcludesTmpFileName() const { return _systemExcludesTmpFileName; }
    // Deletes the files of the sides asked for; a path is forgotten only when its file is gone.
    void removeExcludesTmpFileNameCustomSystem(bool custom, bool system);

    // ---- System exclude list
    // Kind of the system list (see IPathUtil::systemExcludeListWithType).
    virtual qint32 systemExcludeListType() const { return 0; }
    // The system rows that concern a source path, as full paths (rows that are no path stay as they
    // are). NO, and the loaded system list dropped, when the path is not on the system volume.
    bool prepareSystemExcludeListForPathResultList(const QString& path, QStringList* resultList);
    // Writes the rules of the pass's source into a new private temporary file, which becomes the
    // system exclude file; YES when at least one rule was written.
    virtual bool saveSystemExcludesIntoTmpFileForPass(qint64 pass);
    // The kinds write their own list; NO here.
    virtual bool saveCustomExcludesIntoTmpFileForPass(qint64 pass);
    // Rules that cannot be a line of the custom exclude file, for the command line.
    QStringList customExcludesArguments() const { return _customExcludesArguments; }
    // The system volume: the root file system, or a volume the table knows as a system volume.
    static bool isSystemVolumeLocation(const ILocation& location);

    virtual qint32 getReady() { return 0; }
    virtual bool analyzeGeneralCondition() { return false; }

    // ---- Stored form: the three base keys (the kinds call these last)
    // The save ends by putting back the kept fields of the entry (below).
    virtual void saveToDict(QVariantMap& dict) const;
    virtual bool loadFromDict(const QVariantMap& dict);

    // ---- Fields of the stored entry that this program cannot read. Each goes back into the list as
    // it came for as long as the project's own value for it is still the one the load left; a value
    // set since then (by the user, by a run) is written instead.
    struct KeptStoredField {
        QStringList path;   // key path in the entry ("Schedule", "WeekDay")
        QVariant stored;    // as the entry holds it
        QVariant loadedForm; // what the save wrote for it right after the load; invalid: nothing
        QString why;
    };
    // Keeps, in place of those kept so far, the fields of the entry whose value is there but is not
    // of the kind they are read as (the kinds' own tables with the base keys).
    void keepUnreadableStoredFields(const QVariantMap& dict, const QList<ProjectDictValues::Field>& fields);
    // Keeps these fields of the entry as they are stored, whatever they hold (fields that are not
    // there are not kept).
    void keepStoredFields(const QVariantMap& dict, const QList<QStringList>& paths, const QString& why);
    const QList<KeptStoredField>& keptStoredFields() const { return _keptStoredFields; }
    // The base keys and the kinds they are read as.
    static QList<ProjectDictValues::Field> baseStoredFields();

    // ---- Stopping the working tool
    // The tool started for the project's run, set by the run engine that owns it (cleared when the
    // run drops it). Only this handle is ever signalled.
    void setWorkingProcess(std::weak_ptr<platform::Process> process) { _workingProcess = std::move(process); }
    std::weak_ptr<platform::Process> workingProcess() const { return _workingProcess; }
    // Asks the working tool and its process group to end: as the user through our own handle, or,
    // for a project with administrator rights while we are not root, by a privileged kill of that
    // group. YES when the request went out.
    bool killProcInSystem();

    // ---- Content view and run comment
    bool isNeedExpanAllContent() { return isNeedExpanAllContentWithToggle(true); }
    bool isNeedExpanAllContentWithToggle(bool toggle);
    bool needProcessComment() const { return _needProcessComment; }
    void setNeedProcessComment(bool need) { _needProcessComment = need; }
    QString processComment() const { return _processComment; }
    void setProcessComment(const QString& comment) { _processComment = comment; }

    // The mount that holds the path as the live mount table names it (read without sizes or
    // devices); none when the table cannot be read or the path is empty.
    static std::optional<platform::MountInfo> mountHoldingPath(const QString& path);
    // The mount table's file-system type of the volume that holds the path; empty when unknown.
    static QString fileSystemTypeForPath(const QString& path);

protected:
    // Writes the rules into a new private temporary file, which becomes the custom exclude file, and
    // keeps the rules that cannot be a line as customExcludesArguments(); YES when the pass has at
    // least one rule. Without rules, or when the file cannot be written, no custom file remains.
    bool saveCustomExcludeRules(const RsyncExcludeRules::Rules& rules);

    // The filter of one system row for a source (P below the mount point M); false to skip it.
    // *matched tells whether the row was rewritten for the source (in *rest, the part after P).
    static bool filterSystemRow(const QString& row, const QString& belowMountPoint, bool rootVolume,
                                bool* matched, QString* rest);

    bool _useAdminPrivileges = true;
    QString _customExcludesTmpFileName;
    QString _systemExcludesTmpFileName;
    std::unique_ptr<IProcessCard> _card;
    std::unique_ptr<IProcessCard> _wCard;
    bool _scheduleProcessStartIfLate = true;
    QVariantMap _snapshots;
    qint32 _extendedAttrsProcessType = 0;
    bool _fullAutomount = false;
    bool _contentViewExpandAll = false;
    bool _needProcessComment = false;
    QString _processComment;
    QStringList _customExcludesArguments;

private:
    void keepField(const QVariantMap& dict, const QStringList& path, const QString& why);

    std::weak_ptr<platform::Process> _workingProcess;
    QList<KeptStoredField> _keptStoredFields;
    // While the own form of the kept fields is taken, the save puts nothing back.
    mutable bool _keptStoredFieldsHeld = false;
};
