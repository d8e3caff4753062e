#include "IBackup.h"

#include "CBArchiveFileName.h"
#include "CBFileNameCodec.h"
#include "CBHardLinkRestore.h"
#include "CBackup.h"
#include "CBackupContainer.h"
#include "CBackupItem.h"
#include "IBackupPrompter.h"
#include "IProcessCard.h"
#include "MessageOptions.h"
#include "ProcessCardFlag.h"
#include "QVSharedCodes.h"

#include "platform/FileNameBytes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

namespace {

// Progress lines reach the status line at most about twice a second (31 ticks of 1/60 s).
constexpr qint64 kReportIntervalMs = 31 * 1000 / 60;
std::atomic<qint64> g_lastReportMs{-kReportIntervalMs};

qint64 monotonicMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.elapsed();
}

bool endsWith(const QString& line, const char* suffix) { return line.endsWith(QLatin1String(suffix)); }

// A name as tar's message quotes it, back to the name itself; null when it does not read back.
QString unquotedName(const QString& quoted)
{
    const std::optional<QByteArray> bytes = hardlinkrestore::decodeTarName(quoted.toUtf8());
    return bytes ? fileNameFromBytes(*bytes) : QString();
}

// A restore's notes of a file tar could not write ("tar: NAME: Cannot open: Permission denied",
// and its "Warning:" form), the file's name, its quoting undone (tar's messages escape a colon, a
// backslash, control bytes and bytes that are not UTF-8 in it).
QString unreadableName(const QString& line)
{
    static const char* const kLeftOut[] = {": Cannot open: Permission denied", ": socket ignored",
                                           ": File removed before we read it",
                                           ": Cannot stat: No such file or directory"};
    if (!line.startsWith(QLatin1String("tar: ")))
        return {};
    // The name ends at its first colon that tar did not escape.
    const QByteArray rest = line.mid(5).toUtf8();
    qsizetype consumed = 0;
    const std::optional<QByteArray> name = hardlinkrestore::decodeTarName(rest, true, &consumed);
    QByteArray tail = rest.mid(consumed);
    if (tail.startsWith(": Warning: "))
        tail.remove(0, 9);
    for (const char* suffix : kLeftOut) {
        if (name && tail == suffix)
            return fileNameFromBytes(*name);
    }
    // A tar that leaves colons as they are: the note's own text ends the name.
    for (const char* suffix : kLeftOut) {
        if (!endsWith(line, suffix))
            continue;
        QString quoted = line.mid(5, line.size() - 5 - int(std::strlen(suffix)));
        if (quoted.endsWith(QLatin1String(": Warning")))
            quoted.chop(9);
        return unquotedName(quoted);
    }
    return {};
}

// A build's note on a member tar left out of the archive or could not read whole: "tar: NAME: " and
// a reason, whatever the reason says ("Cannot open: ...", "Cannot stat: ...", "Read error ...",
// "File shrank ...", each also after "Warning: "). Its name, its quoting undone, when it is one the
// build listed; tar's notes on anything else (the archive, the list) are none of these. A file that
// changed while tar read it is archived as it was read.
QString leftOutMemberName(const QString& line, const std::function<bool(const QString&)>& listed)
{
    if (!line.startsWith(QLatin1String("tar: ")))
        return {};
    const QByteArray rest = line.mid(5).toUtf8();
    // tar escapes the colons of the name: the first colon and blank it left as they are ends it. A
    // tar that does not is read at each colon and blank in turn, up to the first listed name.
    for (qsizetype at = rest.indexOf(": "); at > 0; at = rest.indexOf(": ", at + 1)) {
        QByteArray reason = rest.mid(at + 2);
        if (reason.startsWith("Warning: "))
            reason.remove(0, 9);
        if (reason.isEmpty())
            continue;
        const std::optional<QByteArray> name = hardlinkrestore::decodeTarName(rest.left(at));
        if (!name)
            continue;
        const QString path = fileNameFromBytes(*name);
        if (!listed(path))
            continue;
        if (reason == "file changed as we read it")
            return {};
        return path;
    }
    return {};
}

// Tools started by their full path name themselves by it ("/usr/bin/tar: ..."): the rules read
// the plain name.
QString withShortToolName(const QString& line)
{
    if (!line.startsWith(QLatin1Char('/')))
        return line;
    const qsizetype colon = line.indexOf(QLatin1String(": "));
    if (colon < 0)
        return line;
    const QString program = line.left(colon);
    if (program.contains(QLatin1Char(' ')))
        return line;
    static const char* const tools[] = {"tar", "gnutar", "gzip", "pigz", "split", "openssl", "qv3_cat"};
    const QString name = program.mid(program.lastIndexOf(QLatin1Char('/')) + 1);
    for (const char* tool : tools) {
        if (name == QLatin1String(tool))
            return (name == QLatin1String("gnutar") ? QStringLiteral("tar") : name) + line.mid(colon);
    }
    return line;
}

} // namespace

void IBackup::appendOutputFromTaskToolStdErrorGeneralTaskCode(const QByteArray& chunk, qint64 toolCode, bool stdError,
                                                             qint64 generalTaskCode)
{
    // The splitter's source block: at most 20000 bytes, NUL behind them; a 10000-byte work buffer.
    IUTF8Tool& splitter = stdError ? _errUtf8Tool : _outUtf8Tool;
    char* source = stdError ? _errSrcBuffer : _outSrcBuffer;
    const qint64 length = std::min<qint64>(chunk.size(), 20000);
    std::memcpy(source, chunk.constData(), size_t(length));
    source[length] = '\0';
    splitter.setSrcBuffer(source, length);
    if (!splitter.workBuffer())
        splitter.setWorkBuffer(stdError ? _errWorkBuffer : _outWorkBuffer, 10000);
    utilOutputProcess(splitter, toolCode, stdError, generalTaskCode);
}

void IBackup::utilOutputProcess(IUTF8Tool& splitter, qint64, bool stdError, qint64)
{
    while (splitter.getNextLine()) {
        if (!parseLine(splitter.workBuffer(), stdError))
            break;
    }
}

void IBackup::addWarning(qint64 delta)
{
    // Modulo arithmetic: a line taken back (-1) before the parser counts it (+1) nets 0.
    m_analitics.warningCount += quint64(delta);
}

bool IBackup::isToolDiagnostic(const QString& line) const
{
    static const char* const prefixes[] = {"tar: ", "gzip: ", "pigz: ", "split: ", "openssl: ", "qv3_cat: "};
    for (const char* prefix : prefixes) {
        if (line.startsWith(QLatin1String(prefix)))
            return true;
    }
    // openssl's error queue: "<thread id>:error:<code>:<library>:<function>:<reason>:<file>:<line>:".
    const qsizetype error = line.indexOf(QLatin1String(":error:"));
    return line == QLatin1String("bad decrypt") || line == QLatin1String("error writing output file")
        || line == QLatin1String("bad magic number") || (error > 0 && error <= 20);
}

bool IBackup::parseLine(const char* line, bool diagnostic)
{
    if (!line)
        return true;

    // Progress; a run without a size shows a sign of life.
    double position = m_fullNumberOfUnits > 0 ? m_processedUnits / m_fullNumberOfUnits * 100.0 : 0.0;
    if (position == 0)
        position = 1.0;
    setIndicatorPosition(position, true);

    if (diagnostic)
        return parseDiagnostic(line);
    if (*line && (m_currentOperation == cboBuilding || m_currentOperation == cboRestoring))
        parseListing(line);
    return true;
}

bool IBackup::parseDiagnostic(const char* line)
{
    const QString text = withShortToolName(QString::fromUtf8(line));
    if (text.isEmpty())
        return true;
    if (fileNameInput2(text))
        return true;
    // A link asked for whose content the step did not extract: decided at the step's end.
    if (collectsHardLinks()) {
        if (const std::optional<QByteArray> link = hardlinkrestore::linkOfHardLinkMessage(text.toUtf8())) {
            m_heldLinkMessages.append({text, *link});
            return true;
        }
    }
    if (fatalErrors(text))
        return false;
    if (warnings(text)) {
        addWarning(1);
        return true;
    }
    // openssl's note on the older key derivations is no file.
    if (text.startsWith(QLatin1String("*** WARNING : deprecated key derivation used"))
        || text == QLatin1String("Using -iter or -pbkdf2 would be better."))
        return true;
    if (text.startsWith(QLatin1String("tar: Removing leading `")))
        return true;
    if (endsWith(text, "Unexpected EOF in archive")) {
        // Failed (fatalErrors), and counted as one unit of the run.
        ++m_tarFatalLines;
        m_processedUnits += 1;
        ++m_analitics.procFileCount;
        return true;
    }
    // Errors are decided by the tools' own messages and exit statuses, never by a file's name.
    const bool tolerated = text == QLatin1String("tar: Exiting with failure status due to previous errors");
    if (text.startsWith(QLatin1String("tar: ")) && !tolerated)
        ++m_tarFatalLines;
    processMessage(text, kOptRunLogWindowNow);
    return true;
}

namespace {

bool isListingBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The next field of a listing line as "%1127s" reads it: blanks skipped, then at most 1127 bytes
// up to the next blank.
std::string_view nextListingField(const char*& at)
{
    while (isListingBlank(*at))
        ++at;
    const char* begin = at;
    while (*at && !isListingBlank(*at) && at - begin < 1127)
        ++at;
    return {begin, size_t(at - begin)};
}

// Whether a field follows (the name: only that it is there counts).
bool listingFieldFollows(const char* at)
{
    while (isListingBlank(*at))
        ++at;
    return *at != 0;
}

// A whole number at the start of [at, end), as "%lu" reads it (blanks skipped, a sign taken, the
// largest value kept past the top, a minus counted modulo 2^64); at moves past it. One listing line
// holds four numbers: read here without the locale's and the library's general paths.
bool listingNumber(const char*& at, const char* end, unsigned long* value)
{
    constexpr unsigned long kTop = std::numeric_limits<unsigned long>::max();
    const char* p = at;
    while (p < end && isListingBlank(*p))
        ++p;
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '+' || *p == '-'))
        ++p;
    const char* digits = p;
    unsigned long number = 0;
    bool past = false;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        const unsigned long digit = static_cast<unsigned long>(*p - '0');
        if (number > (kTop - digit) / 10)
            past = true;
        else
            number = number * 10 + digit;
    }
    if (p == digits)
        return false;
    *value = past ? kTop : negative ? 0UL - number : number;
    at = p;
    return true;
}

// A listed date "YYYY-MM-DD" with a month and a day that can be.
bool isListingDate(std::string_view field)
{
    const char* at = field.data();
    const char* end = at + field.size();
    const auto dash = [&] { return at < end && *at++ == '-'; };
    unsigned long year = 0, month = 0, day = 0;
    return listingNumber(at, end, &year) && dash() && listingNumber(at, end, &month) && dash()
        && listingNumber(at, end, &day) && year != 0 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

} // namespace

void IBackup::parseListing(const char* line)
{
    // Mode, owner, size, date, time and the name, split as tar writes them; one line per member, so
    // this reads each field once, without a scan of the format.
    const char* at = line;
    const std::string attrs(nextListingField(at));
    int fields = attrs.empty() ? 0 : 1;
    unsigned long size = 0;
    std::string_view date, time;
    if (fields == 1 && !nextListingField(at).empty()) {
        fields = 2;
        if (listingNumber(at, at + std::strlen(at), &size)) {
            fields = 3;
            date = nextListingField(at);
            time = date.empty() ? std::string_view() : nextListingField(at);
            fields += date.empty() ? 0 : time.empty() ? 1 : listingFieldFollows(at) ? 3 : 2;
        }
    }
    // Devices and named pipes are members too.
    const bool special = attrs.size() >= 10 && std::strchr("cbp", attrs[0]);
    if (fields == 6 && (hasPrefixFileAttrsString(attrs.c_str()) || special)) {
        if (isListingDate(date)) {
            if (m_currentOperation == cboRestoring) {
                ++m_extractedMembers;
                if (attrs[0] == 'h')
                    noteListedLink(line);
            }
            m_processedUnits += 1;
            if (attrs[0] == 'd') {
                ++m_analitics.procFolderCount;
            } else {
                ++m_analitics.procFileCount;
                m_analitics.procSize += size;
                const qint64 now = monotonicMs();
                if (now - g_lastReportMs.load() >= kReportIntervalMs) {
                    g_lastReportMs = now;
                    processMessage(QString::fromUtf8(time.data() + time.size()), kOptBytesStatusNow);
                }
            }
            return;
        }
    }
    // Anything else tar lists ("Creating directory: ..." of a restore) is one unit.
    m_processedUnits += 1;
    if (line[0] == 'd')
        ++m_analitics.procFolderCount;
    else
        ++m_analitics.procFileCount;
}

bool IBackup::collectsHardLinks() const
{
    return m_currentOperation == cboRestoring && !cmdVector.empty() && cmdVector.front().request
        && !cmdVector.front().mendsHardLinks;
}

void IBackup::noteListedLink(const char* line)
{
    if (!collectsHardLinks())
        return;
    const CBackupTaskDesc& step = cmdVector.front();
    QList<std::pair<QByteArray, QByteArray>> splits = hardlinkrestore::linkSplits(hardlinkrestore::listedName(line));
    // The link is a member asked for; a name that holds " link to " itself is told apart by the
    // catalogue, which knows both the link and its target.
    splits.removeIf([&](const std::pair<QByteArray, QByteArray>& split) {
        return std::none_of(step.request->cbegin(), step.request->cend(),
                            [&](const hardlinkrestore::RequestGroup& g) { return hardlinkrestore::isRequested(g, split.first); });
    });
    if (splits.size() > 1 && m_backup) {
        const bool longPath = CBackup::isArchiveFileLongPath(step.archiveLocation.name);
        splits.removeIf([&](const std::pair<QByteArray, QByteArray>& split) {
            return !m_backup->catalogueHoldsMember(fileNameFromBytes(split.first), longPath)
                || !m_backup->catalogueHoldsMember(fileNameFromBytes(split.second), longPath);
        });
    }
    if (splits.size() == 1)
        m_listedLinks.append(hardlinkrestore::LinkPair{splits.first().first, splits.first().second});
}

std::optional<CBackupTaskDesc> IBackup::hardLinkPass(const CBackupTaskDesc& step, bool stopped)
{
    const QList<std::pair<QString, QByteArray>> held = std::exchange(m_heldLinkMessages, {});
    const QList<hardlinkrestore::LinkPair> links = std::exchange(m_listedLinks, {});
    std::optional<CBackupTaskDesc> pass;
    hardlinkrestore::MendPlan plan;
    if (!stopped && step.request && !step.mendsHardLinks && !links.isEmpty() && m_backup)
        plan = hardlinkrestore::planMend(*step.request, links);
    const QStringList* tarStage = nullptr;
    if (!plan.isEmpty()) {
        pass.emplace(step.firstStageWithoutArchive, step.arguments2, step.arguments3, step.mainTaskIndex, toRestore,
                     step.processAttributes, step.index, step.archiveNameIndex, step.archiveLocation);
        tarStage = pass->stage(int(step.mainTaskIndex));
    }
    const qsizetype firstFolder = tarStage ? tarStage->indexOf(QStringLiteral("-C")) : -1;
    if (firstFolder > 0) {
        // tar as the step ran it, up to its folders and lists; then the renames, then a list of
        // the pass's members per folder, each extracted alone.
        QStringList arguments = tarStage->mid(0, firstFolder);
        bool ok = true;
        for (const QByteArray& expression : plan.expressions) {
            const QString argument = QStringLiteral("--transform=") + fileNameFromBytes(expression);
            ok = ok && platform::fileNameBytes(argument) == "--transform=" + expression;
            arguments << argument;
        }
        qint64 members = 0;
        for (const hardlinkrestore::MendGroup& group : plan.groups) {
            if (!ok)
                break;
            const QString list = CBackup::writeRestoreMemberList(group.members);
            ok = !list.isEmpty();
            if (ok) {
                m_backup->addTmpFile(list);
                arguments << QStringLiteral("-C") << group.folder << QStringLiteral("--no-recursion")
                          << QStringLiteral("-T") << list;
                members += group.members.size();
            }
        }
        if (ok) {
            *pass->stage(int(step.mainTaskIndex)) = arguments;
            pass->mendsHardLinks = true;
            pass->expectedMembers = members;
            if (!step.archivePassword().isEmpty())
                pass->setArchivePassword(step.archivePassword());
        } else {
            pass.reset();
        }
    } else {
        pass.reset();
    }
    // tar's message on a link the pass brings back is no error of the step; any other is.
    QList<QByteArray> mended;
    if (pass)
        for (const hardlinkrestore::LinkPair& link : plan.mended)
            mended << hardlinkrestore::memberPath(link.name);
    for (const auto& [text, link] : held) {
        if (mended.removeOne(hardlinkrestore::memberPath(link)))
            continue;
        ++m_tarFatalLines;
        processMessage(text, kOptRunLogWindowNow);
    }
    return pass;
}

bool IBackup::hasPrefixFileAttrsString(const char* text)
{
    if (!text || std::strlen(text) < 3)
        return false;
    if (!std::strchr("-dhl", text[0]))
        return false;
    return (text[1] == 'r' || text[1] == '-') && (text[2] == 'w' || text[2] == '-');
}

bool IBackup::fatalErrors(const QString& line)
{
    auto finishing = [this] {
        if (IProcessCard* c = card()) {
            c->set(phaseFinishing);
            c->set(reasonTerminatedByErrors);
        }
    };
    if (endsWith(line, "not in gzip format")) {
        // Stopped, and failed: nothing of such an archive can be read.
        firstStepStatus() |= wesErrors;
        ++m_tarFatalLines;
        processMessage(tr("ERROR: Data not in gzip format"), kOptRunLogWindowNow);
        stopStepOnMainThread();
        return true;
    }
    if (endsWith(line, "Cannot write: Broken pipe")) {
        firstStepStatus() |= wesErrors;
        ++m_tarFatalLines;
        processMessage(tr("ERROR: tar: Cannot write: Broken pipe"), kOptRunLogWindowNow);
        finishing();
        return true;
    }
    if (endsWith(line, "Unexpected EOF in archive")) {
        firstStepStatus() |= wesErrors;
        processMessage(tr("ERROR: Unexpected EOF in archive"), kOptRunLogWindowNow);
        finishing();
        return false;
    }
    if (line == QLatin1String("bad decrypt")) {
        firstStepStatus() |= wesErrors;
        processMessage(tr("ERROR: The archive could not be decrypted (wrong password?)"), kOptRunLogWindowNow);
        return true;
    }
    if (endsWith(line, "exiting now")) {
        firstStepStatus() |= wesErrors;
        ++m_tarFatalLines;
        processMessage(line, kOptRunLogWindowNow);
        stopStepOnMainThread();
        return true;
    }
    return false;
}

bool IBackup::warnings(const QString& line)
{
    static const char kNotFound[] = ": Not found in archive";
    constexpr qsizetype kNotFoundLength = sizeof kNotFound - 1;
    if (endsWith(line, kNotFound)) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'), 1);
        const QString rest = colon < 0 ? QString() : line.mid(colon + 1);
        if (rest.size() > kNotFoundLength) {
            const QString item = rest.left(rest.size() - kNotFoundLength);
            // The "._" companions are asked for in case the archive has them.
            const QString name = unquotedName(item.trimmed());
            if (QFileInfo(name.isNull() ? item : name).fileName().startsWith(QLatin1String("._"))) {
                addWarning(-1);
                return true;
            }
            processMessage(rest, kOptRunFullLogNow);
            // A step of a chain decides at its end whether that was a warning.
            if (m_currentOperation == cboRestoring && !cmdVector.empty()
                && (cmdVector.front().processAttributes & kTaskOfChain))
                ++m_membersNotFound;
            else
                firstStepStatus() |= wesWarnings;
            return true;
        }
        addWarning(-1);
        return true;
    }
    if (endsWith(line, "Error exit delayed from previous errors")
        || endsWith(line, "Exiting with failure status due to previous errors")) {
        addWarning(-1);
        return true;
    }
    const QString unreadable = m_currentOperation == cboBuilding
        ? leftOutMemberName(line, [this](const QString& path) { return isListedMember(path); })
        : unreadableName(line);
    if (!unreadable.isEmpty()) {
        // Left out of the archive: it must not be marked as archived.
        m_unreadablePaths << unreadable;
        // A socket is never archived, by design: no warning of the run.
        if (!endsWith(line, ": socket ignored"))
            firstStepStatus() |= wesWarnings;
        processMessage(line, kOptRunLogWindowNow);
        return true;
    }
    return false;
}

bool IBackup::isListedMember(const QString& path) const
{
    const CBackupItem* item = m_backup ? m_backup->itemAtAbsolutePath(path) : nullptr;
    return item && item->m_includedToStream;
}

bool IBackup::fileNameInput2(const QString& line)
{
    // The cat tool asks on its own channel (catToolMessage): a line of the merged output, whatever it
    // says, is never a request. Its dialogue texts, should one stray here, are not files.
    return line.startsWith(QLatin1String("qv3_cat::"));
}

void IBackup::catToolMessage(const QByteArray& text)
{
    static const QByteArray kCannotOpen = QByteArrayLiteral("qv3_cat:: error_can_not_open_file ");
    if (text == "qv3_cat::input_file_name") {
        sendFileNameToQV3Cat();
        return;
    }
    if (text.startsWith(kCannotOpen)) {
        firstStepStatus() |= wesErrors;
        processMessage(tr("ERROR: The backup volume \"%1\" cannot be read").arg(QFile::decodeName(text.mid(kCannotOpen.size()))),
                       kOptRunLogWindowNow);
    }
}

QString IBackup::getNextSplitedArcFileName()
{
    if (m_splitedArcCount == 0)
        return QStringLiteral("-");
    const long n = m_splitedArcIndex++;
    if (n >= m_splitedArcCount)
        return QStringLiteral("-");
    if (cmdVector.empty())
        return {};
    CBackupTaskDesc& step = cmdVector.front();
    const QStringList* first = step.stage(0);
    if (!first || first->size() < 2)
        return {};
    const QString volume = CBackupContainer::getMultivolumeArchiveExtensionByNumber(n, 3);
    const QString expected = withoutLastExtension(first->at(1)) + QLatin1Char('.') + volume;
    const QString fileName = QFileInfo(expected).fileName();
    const QString alternative =
        step.splitPartFolder.isEmpty() ? QString() : QDir(step.splitPartFolder).filePath(fileName);

    QString answer;
    if (QFileInfo(expected).isFile()) {
        answer = expected;
    } else if (!alternative.isEmpty() && QFileInfo(alternative).isFile()) {
        answer = alternative;
    } else {
        IBackupPrompter* prompter = IBackupPrompter::shared();
        if (!prompter)
            return {};
        IBackupPrompter::OpenRequest request;
        request.fileName = expected;
        request.notFoundText = tr("The backup volume \"%1\" not found. Please specify a new location.").arg(fileName);
        request.prompt = tr("Specify the location of the backup volume \"%1\":").arg(fileName);
        request.buttonTitle = tr("Choose");
        request.startFolder =
            step.splitPartFolder.isEmpty() ? QFileInfo(expected).absolutePath() : step.splitPartFolder;
        const IBackupPrompter::OpenAnswer chosen = prompter->chooseVolumeFolder(request);
        if (chosen.answer != IBackupPrompter::Answer::Chosen || chosen.path.isEmpty())
            return {};
        answer = QFileInfo(chosen.path).isDir() ? QDir(chosen.path).filePath(fileName) : chosen.path;
    }
    // The dialog may have ended the step meanwhile.
    if (!answer.isEmpty() && !cmdVector.empty())
        cmdVector.front().splitPartFolder = QFileInfo(answer).absolutePath();
    return answer;
}

bool IBackup::sendFileNameToQV3Cat()
{
    const QString name = getNextSplitedArcFileName();
    if (!name.isNull() && name != QLatin1String("-"))
        processMessage(tr("Backup volume \"%1\" is restoring...").arg(name), kOptRunStatusLogNow);
    if (name.isNull()) {
        if (m_tarTask)
            m_tarTask->answerCatTool(QStringLiteral("-"));
        firstStepStatus() |= wesErrors;
        stopStepOnMainThread();
        return true;
    }
    if (m_tarTask)
        m_tarTask->answerCatTool(name);
    return true;
}
