/*
 * Turns a project's settings into the text a run tool is started with, and reads values out of
 * such JSON trees. A card picks a template name, the template's text is parsed into a tree the
 * caller owns, initParamsForProject fills that tree from the project and the Inputs, and
 * writeProgramFile prints it to a private file. Exclude lists take a similar path from a property
 * list into files of their own, whose names can enter the program as members. The fill passes over
 * sections the template lacks, so the template decides which of them a tool gets.
 */
#include "QVProcProgram.h"

#include "ILocationVolumeSource.h"
#include "ISynchron.h"
#include "VolumeBaseItem.h"

#include "platform/Bundle.h"
#include "platform/PrivateTemp.h"
#include "platform/PropertyList.h"

#include <QFile>
#include <QVariantMap>

#include <cerrno>
#include <cstring>
#include <strings.h>
#include <unistd.h>

namespace {

constexpr const char* kInterfaceDataList = "Phases:InitParams:InterfaceDataList";
// What every rsync clone keeps (links, owners, times, hard links, ACLs and extended attributes, one
// volume only), when the template names nothing.
constexpr const char* kCloneBaseOptions = "-aHAXx --numeric-ids --info=progress2";
// Key paths longer than this are refused.
constexpr size_t kMaxKeyPath = 1999;

void addString(cJSON* object, const char* name, const QString& value)
{
    // A null string leaves the member out altogether, while an empty one that is not null is
    // written as "".
    if (object && !value.isNull())
        cJSON_AddStringToObject(object, name, value.toUtf8().constData());
}

cJSON* objectAt(cJSON* program, const QString& path)
{
    // A path that leads to a string or a number counts as missing, so callers add members only to
    // a real object.
    cJSON* node = get_param_item(program, path.toUtf8().constData());
    return cJSON_IsObject(node) ? node : nullptr;
}

// The location a run reads or writes: for a disk-image location, the mounted image's content; none
// when the image is not mounted.
ILocationPtr runLocation(const ILocationPtr& location, bool* missingMount)
{
    // A missing location is handed back as it is and does not raise the flag; only an image
    // without a mount point does.
    if (!location || !location->isBDI())
        return location;
    const auto image = location->getBDI();
    const QString mountPoint = image ? image->mountedContentPath() : QString();
    if (mountPoint.isEmpty()) {
        *missingMount = true;
        return {};
    }
    ILocationPtr content = ILocation::create();
    content->setupWithPath(mountPoint);
    return content;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// JSON helpers

cJSON* get_param_item(cJSON* node, const char* path)
{
    if (!node || !path || !*path)
        return node;
    if (std::strlen(path) > kMaxKeyPath)
        return nullptr;
    cJSON* current = node;
    const char* key = path;
    while (current) {
        const char* end = std::strchr(key, ':');
        // For "Phases:InitParams" the first key is 6 characters long. The length is compared
        // before the text, so a member "Phase" or "PhasesOld" does not match.
        const size_t length = end ? size_t(end - key) : std::strlen(key);
        cJSON* found = nullptr;
        for (cJSON* child = current->child; child; child = child->next) {
            if (child->string && std::strlen(child->string) == length && strncasecmp(child->string, key, length) == 0) {
                found = child;
                break;
            }
        }
        current = found;
        if (!end)
            break;
        key = end + 1;
    }
    return current;
}

cJSON* setStringToObject(cJSON* object, const char* name, const char* value)
{
    if (!cJSON_IsObject(object) || !name)
        return object;
    // The older member is looked up before the new one is appended; afterwards the search would
    // find the new one and delete it.
    cJSON* older = nullptr;
    for (cJSON* child = object->child; child; child = child->next)
        if (child->string && strcasecmp(child->string, name) == 0)
            older = child;
    // cJSON copies the value here, before the older member is deleted, so the value may point into
    // that member's own text.
    cJSON_AddStringToObject(object, name, value ? value : "");
    if (older)
        cJSON_Delete(cJSON_DetachItemViaPointer(object, older));
    return object;
}

qint64 paramInt(cJSON* node, const char* path, qint64 defaultValue)
{
    const cJSON* item = get_param_item(node, path);
    // valueint is an int that cJSON clamps when it parses: 3000000000 comes back as 2147483647,
    // while paramFloat gives the full number.
    return cJSON_IsNumber(item) ? qint64(item->valueint) : defaultValue;
}

double paramFloat(cJSON* node, const char* path, double defaultValue)
{
    const cJSON* item = get_param_item(node, path);
    return cJSON_IsNumber(item) ? item->valuedouble : defaultValue;
}

bool paramBool(cJSON* node, const char* path, bool defaultValue)
{
    const cJSON* item = get_param_item(node, path);
    return cJSON_IsBool(item) ? cJSON_IsTrue(item) : defaultValue;
}

const char* paramString(cJSON* node, const char* path, const char* defaultValue)
{
    const cJSON* item = get_param_item(node, path);
    // The text belongs to the tree and is gone once its node is deleted or replaced.
    return cJSON_IsString(item) ? item->valuestring : defaultValue;
}

// ---------------------------------------------------------------------------------------------
// Templates

QString QVProcProgram::templateNameForCard(const IProcessCard& card)
{
    // The card's type is the opposite of the project's kind: 1 a synchronisation, 0 a clone.
    if (card.type() == 1)
        return QString::fromLatin1(kSynchronize);
    if (card.type() != 0)
        return {};
    // The order matters when several flags are set: ASR wins over the rsync flags, and a card with
    // none of the three gets the system clone.
    if (card.isFlag(TC_SYS2_FULL_ASR))
        return QString::fromLatin1(kCloneASR);
    if (card.isFlag(TC_SYS2_DATA_RSYNC) || card.isFlag(TC_NOSYS_RSYNC))
        return QString::fromLatin1(kCloneRSYNC);
    return QString::fromLatin1(kCloneRSYNCSys);
}

QString QVProcProgram::programTemplateForKey(const QString& name)
{
    const QString file = platform::Bundle::main().pathForResource(QStringLiteral("TemplateProc.plist"));
    QVariantMap templates;
    if (name.isEmpty() || file.isEmpty() || !platform::PropertyList::readDictionary(file, &templates))
        return {};
    return templates.value(name).toString();
}

CJSONPtr QVProcProgram::programFromTemplate(const QString& text)
{
    // Minify rewrites the text in place, so it needs a buffer of its own; it also strips comments,
    // which the parser would refuse.
    QByteArray buffer = text.toUtf8();
    cJSON_Minify(buffer.data());
    CJSONPtr program(cJSON_Parse(buffer.constData()));
    if (!cJSON_IsObject(program.get()))
        return {};
    return program;
}

// ---------------------------------------------------------------------------------------------
// Filling

QString QVProcProgram::cloneOptions(const QString& templateOptions, const ISynchron& project)
{
    // The template says how a clone copies; whether it deletes, compares dates or leaves links out
    // is the project's choice, as in the clone pipeline.
    QStringList options;
    // Each word is tested alone, and the prefix takes in forms such as --delete-after. With links
    // left out and deletion on, but dates not considered, "-aHAXx --delete-after -u" becomes
    // "-aHAXx --no-links --delete".
    for (const QString& option : templateOptions.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (!option.startsWith(QLatin1String("--delete")) && option != QLatin1String("-u")
            && option != QLatin1String("--update"))
            options << option;
    if (project.isOptionConsiderModDate())
        options << QStringLiteral("-u");
    if (project.isExcludeAliases())
        options << QStringLiteral("--no-links");
    if (project.isOptionDelete())
        options << QStringLiteral("--delete");
    return options.join(QLatin1Char(' '));
}

bool QVProcProgram::initParamsForProject(ISynchron* project, const QString& programName, cJSON* program, cJSON*,
                                         const Inputs& inputs)
{
    if (!project || !program)
        return false;
    const QString list = QString::fromLatin1(kInterfaceDataList);
    // Null when the template lacks the section; addString then does nothing, and the steps below
    // that use it directly test for null themselves.
    cJSON* interfaceData = objectAt(program, list);
    const QString rsync = inputs.resourcesPath + QStringLiteral("/rsync3");

    // A synchronisation returns from inside this block, so the card, image and volume steps below
    // are for clones alone.
    if (programName == QLatin1String(kSynchronize)) {
        const ILocationPtr source = project->sourceLocationForPass(0);
        const ILocationPtr dest = project->destLocationForPass(0);
        addString(objectAt(program, list + QStringLiteral(":DestFolder")), "Path",
                  dest ? dest->getFullPath() : QString());
        addString(objectAt(program, list + QStringLiteral(":SourceFolder")), "Path",
                  source ? source->getFullPath() : QString());
        addString(interfaceData, "toolPath", rsync);
        addString(interfaceData, "Params", inputs.syncOptions.join(QLatin1Char(' ')));
        if (project->saveSystemExcludesIntoTmpFileForPass(0))
            addString(interfaceData, "exFile1Path",
                      QStringLiteral("NOE::--exclude-from=\"%1\" ").arg(project->systemExcludesTmpFileName()));
        QStringList rules = project->switchExcludeArguments();
        if (project->saveCustomExcludesIntoTmpFileForPass(-1)) {
            addString(interfaceData, "exFile2Path",
                      QStringLiteral("NOE::--exclude-from=\"%1\" ").arg(project->customExcludesTmpFileName()));
            rules << project->customExcludesArguments();
        }
        // The rules that no file holds (and the protection of the paths left out), so that the
        // tool's run leaves out exactly what a direct run leaves out.
        if (interfaceData && !rules.isEmpty()) {
            // Built only when there is an object to take it: the array belongs to interfaceData
            // once added, and nothing else here would free it.
            cJSON* array = cJSON_CreateArray();
            for (const QString& rule : std::as_const(rules))
                cJSON_AddItemToArray(array, cJSON_CreateString(rule.toUtf8().constData()));
            // A list from the template gives way to this one; adding alone would leave two members
            // of the name.
            cJSON_DeleteItemFromObject(interfaceData, "exArgs");
            cJSON_AddItemToObject(interfaceData, "exArgs", array);
        }
        return true;
    }

    IProcessCard& card = *project->card();
    // The card is changed before the mount check, so this task is gone from it even when the
    // answer is false.
    card.remove(taskSnapshots);
    bool missingMount = false;
    // Both sides share one flag that runLocation can raise but does not clear, so one image
    // without a mount point is enough to refuse the run.
    const ILocationPtr source = runLocation(project->firstLocation(), &missingMount);
    const ILocationPtr dest = runLocation(project->secondLocation(), &missingMount);
    if (missingMount)
        return false;

    const auto source_ = ILocationVolumeSource::shared();
    if (cJSON* destVolume = objectAt(program, list + QStringLiteral(":DestVolume")); destVolume && dest) {
        addString(destVolume, "device", dest->getBSDName());
        const auto item = source_ ? source_->itemWithLocation(*dest) : std::nullopt;
        if (item && !item->groupPartner.isEmpty())
            addString(destVolume, "device2", item->groupPartner);
        addString(destVolume, "name", dest->getDisplayName());
        addString(destVolume, "mountPoint", dest->getMountPoint());
    }
    if (cJSON* sourceVolume = objectAt(program, list + QStringLiteral(":SourceVolume")); sourceVolume && source) {
        addString(sourceVolume, "mountPoint", source->getMountPoint());
        addString(sourceVolume, "device", source->getBSDName());
        addString(sourceVolume, "name", source->getDisplayName());
        // A source present by a snapshot, or a system clone, goes without this member.
        if (!source->isPresentBySnapshot() && programName != QLatin1String(kCloneRSYNCSys))
            addString(sourceVolume, "mountAfterCloning", QStringLiteral("true"));
    }
    if (programName == QLatin1String(kCloneRSYNC) || programName == QLatin1String(kCloneRSYNCSys)) {
        addString(interfaceData, "toolPath", rsync);
        // The template may already hold Options, and a lookup takes the first member of a name, so
        // the value is replaced and not just appended. Without one, kCloneBaseOptions is the
        // start.
        if (interfaceData)
            setStringToObject(interfaceData, "Options",
                              cloneOptions(QString::fromUtf8(paramString(interfaceData, "Options", kCloneBaseOptions)),
                                           *project)
                                  .toUtf8()
                                  .constData());
        if (!inputs.cloneSystemExcludes.isEmpty())
            addString(interfaceData, "exFile1Path", inputs.cloneSystemExcludes);
        QString custom;
        if (project->saveCustomExcludesIntoTmpFileForPass(-1)) {
            custom = project->customExcludesTmpFileName();
            addString(interfaceData, "exFile2Path", QStringLiteral("NOE:: --exclude-from=\"%1\" ").arg(custom));
        }
        project->setExcludesTmpFileNameCustomSystem(custom, inputs.cloneSystemExcludes);
    }
    // Reached by the ASR program as well as the rsync ones; here only the card's flag keeps the
    // member out.
    if (!card.isFlag(TC_SYS_RSYNC))
        addString(interfaceData, "APFSPreparePath", inputs.resourcesPath + QStringLiteral("/qv3_apfs_preparer"));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Files and arguments

namespace {

// Writes the bytes through the descriptor, syncs and closes it; false (and the file removed) on failure.
bool writeNewFile(int fd, const QByteArray& text, const QString& path)
{
    // write may take only a part of the bytes, so the loop goes on from where it stopped: 4096 of
    // 10000 taken leaves 5904 for the next call.
    qsizetype written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + written, size_t(text.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        // An error, or a write that takes nothing, ends the loop short, and the size test below
        // turns that into a failure.
        if (n <= 0)
            break;
        written += n;
    }
    // The file counts only when all the bytes are written and synced. The descriptor is closed in
    // either case, so callers must not use it again.
    const bool synced = written == text.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!synced)
        QFile::remove(path);
    return synced;
}

} // namespace

QString QVProcProgram::paramsTextForKey(const QString& key)
{
    const QString file = platform::Bundle::main().pathForResource(QStringLiteral("ParamProc.plist"));
    QVariantMap params;
    if (file.isEmpty() || !platform::PropertyList::readDictionary(file, &params))
        return {};
    return params.value(key).toString();
}

QString QVProcProgram::tempFileWithParamsForKey(const QString& key, const QString& suffix)
{
    return tempFileWithText(paramsTextForKey(key), suffix);
}

QString QVProcProgram::tempFileWithText(const QString& text, const QString& suffix)
{
    if (text.isEmpty())
        return {};
    QString path;
    const int fd = platform::PrivateTemp::makeFile(QStringLiteral("qvparams."), suffix, &path);
    // writeNewFile takes over the descriptor and removes the file on failure, so there is nothing
    // to close or remove here.
    if (fd < 0 || !writeNewFile(fd, text.toUtf8(), path))
        return {};
    return path;
}

bool QVProcProgram::isLostFoundOfFileSystem(const ISynchron& project)
{
    // Only the ext file systems make a "lost+found" of their own; on any other a folder of that
    // name is the user's.
    const QStringList ext{QStringLiteral("ext2"), QStringLiteral("ext3"), QStringLiteral("ext4")};
    const QString fileSystem = IProject::fileSystemTypeForPath(project.firstFolder());
    // A known type settles it, ext or not; the volume table is asked only when the mount table
    // names none.
    if (!fileSystem.isEmpty())
        return ext.contains(fileSystem);
    const ILocationPtr source = project.firstLocation();
    const qint32 known = source ? source->volumeFS() : 0;
    return known == vfsExt2 || known == vfsExt3 || known == vfsExt4;
}

QString QVProcProgram::cloneSystemExcludesFile(const ISynchron& project, const QString& key)
{
    const QString suffix = QStringLiteral(".system.txt");
    const QString lostFound = QStringLiteral("/lost+found");
    const bool leavesOutLostFound = isLostFoundOfFileSystem(project);
    // The system's own list fits the volume the system runs from; any other volume holds data
    // only, and its folders of those names are the user's.
    const ILocationPtr source = project.firstLocation();
    if (source && source->getMountPoint() == QLatin1String("/")) {
        QStringList rows = paramsTextForKey(key).split(QLatin1Char('\n'));
        // Only a row that is exactly "/lost+found" goes: on btrfs the rows /proc, /lost+found,
        // /sys become /proc, /sys.
        if (!leavesOutLostFound)
            rows.removeAll(lostFound);
        return tempFileWithText(rows.join(QLatin1Char('\n')), suffix);
    }
    return leavesOutLostFound ? tempFileWithText(lostFound + QLatin1Char('\n'), suffix) : QString();
}

QString QVProcProgram::writeProgramFile(cJSON* program, const QString& programName, QString* error)
{
    // cJSON_Print hands over a buffer of its own, which must go back through cJSON_free; a null
    // program is treated like a failed print.
    char* printed = program ? cJSON_Print(program) : nullptr;
    if (!printed) {
        if (error)
            *error = QStringLiteral("The program could not be printed");
        return {};
    }
    // A copy, so the printed buffer can be freed before the file work, whose early returns would
    // otherwise each have to free it.
    const QByteArray text(printed);
    cJSON_free(printed);

    QString path;
    const QString suffix = programName == QLatin1String(kSynchronize) ? QStringLiteral(".txt") : QString();
    // mkstemp: a new name, O_EXCL, mode 0600, inside our private folder.
    const int fd = platform::PrivateTemp::makeFile(QStringLiteral("qvproc."), suffix, &path, error);
    if (fd < 0)
        return {};
    if (!writeNewFile(fd, text, path)) {
        if (error)
            *error = QStringLiteral("The program file could not be written: %1").arg(path);
        return {};
    }
    return path;
}

QStringList QVProcProgram::startArguments(cJSON* startParams)
{
    char* printed = startParams ? cJSON_Print(startParams) : nullptr;
    if (!printed)
        return {};
    const QString text = QString::fromUtf8(printed);
    cJSON_free(printed);
    if (text == QLatin1String("\n{\n}"))
        return {};
    // The whole text is one element, spaces and line breaks included, so it forms a single
    // argument.
    return {text};
}
