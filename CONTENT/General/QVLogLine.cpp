/*
 * Builds one log line as bytes from a text, option bits, a sender description and a time, and
 * works out that description from a QObject. routedLine passes the text through shownText, puts a
 * head before it and cuts the whole with utf8Prefix, which makes the other cuts too.
 * describeSender asks the installed describer or, when none is set, a default that reads the
 * sender through Qt's meta-object system, so no sender class needs including here. The describer
 * slot is the shared state, guarded by its own mutex.
 */
#include "QVLogLine.h"

#include "ICommon.h"
#include "MessageOptions.h"

#include <QMetaMethod>
#include <QMutex>

namespace {

struct Describer {
    QMutex lock;
    QVLogLine::SenderDescriber describer;
};

// A function-local static is built on first use, so the slot is ready even for a call made while
// other globals are still being initialised.
Describer& describerSlot()
{
    static Describer slot;
    return slot;
}

bool hasInvokable(const QObject* object, const char* signature)
{
    return object->metaObject()->indexOfMethod(signature) >= 0;
}

QString invokeTextGetter(QObject* object, const char* name, const char* signature)
{
    QString value;
    // The lookup comes first so that a sender without the getter simply yields an empty value;
    // invokeMethod would print a warning. The direct connection runs the getter in the calling
    // thread, so value is filled on return.
    if (hasInvokable(object, signature))
        QMetaObject::invokeMethod(object, name, Qt::DirectConnection, Q_RETURN_ARG(QString, value));
    return value;
}

QByteArray invokeBytesGetter(QObject* object, const char* name, const char* signature)
{
    QByteArray value;
    if (hasInvokable(object, signature))
        QMetaObject::invokeMethod(object, name, Qt::DirectConnection, Q_RETURN_ARG(QByteArray, value));
    return value;
}

RouterSender defaultDescriber(QObject* sender)
{
    RouterSender project;
    if (!sender)
        return project;
    project.isArchiveRunner = sender->inherits("IBackup");
    // A sender that inherits only "IBackup" counts as a project as well.
    project.isProject = project.isArchiveRunner || sender->inherits("IProject");
    if (!project.isProject)
        return project;
    project.name = invokeTextGetter(sender, "name", "name()");
    project.utf8Name = invokeBytesGetter(sender, "utf8Name", "utf8Name()");
    // The two names stand in for each other: a sender with only name() gets its UTF-8 form here,
    // one with only utf8Name() gets its name below. hasBackup tests the name, so it has to come
    // after both steps.
    if (project.utf8Name.isEmpty())
        project.utf8Name = project.name.toUtf8();
    if (project.name.isEmpty())
        project.name = QString::fromUtf8(project.utf8Name);
    project.utf8StringCode = invokeBytesGetter(sender, "utf8StringCode", "utf8StringCode()");
    project.hasBackup = project.isArchiveRunner && !project.name.isEmpty();
    return project;
}

} // namespace

QByteArray QVLogLine::utf8Prefix(const QByteArray& bytes, qsizetype max)
{
    if (max <= 0)
        return {};
    if (bytes.size() <= max)
        return bytes;
    // Here size is greater than max, so at(cut) stays in range. With bytes 61 C3 A9 and max 2,
    // at(2) is the continuation byte A9, cut drops to 1, at(1) is the lead byte C3, and only 61 is
    // kept.
    qsizetype cut = max;
    // The first byte left out continues a character: leave out that whole character.
    while (cut > 0 && (static_cast<unsigned char>(bytes.at(cut)) & 0xC0) == 0x80)
        --cut;
    return bytes.left(cut);
}

QByteArray QVLogLine::shownText(const QByteArray& text)
{
    // Cutting first means the dot test sees the end that is shown. "Done." becomes "Done", while
    // "Wait.." and "Wait..." keep all their dots.
    QByteArray shown = utf8Prefix(text, kTextBufferSize - 1);
    if (shown.endsWith('.') && !shown.endsWith(".."))
        shown.chop(1);
    return shown;
}

QByteArray QVLogLine::routedLine(const QByteArray& text, qint64 options, const RouterSender& project,
                                 const QDateTime& now)
{
    const QByteArray body = shownText(text);

    QByteArray head;
    if (options & moBanner) {
        head = ">>>>>>>>>>>   ";
    } else {
        if (options & moTab)
            head += '\t';
        if (options & moTime)
            head += utf8Prefix(ICommon::generalUTF8StringFromDateTime(now), kTimeBufferSize - 1);
        // The 3 reserves room for two quotes and a space: at most 2044 name bytes plus 3 make
        // 2047.
        if (project.isProject && (options & (moLogWindow | moProjectName))) {
            // The quotes stay whole however long the name is.
            head += '"' + utf8Prefix(project.utf8Name, kNameBufferSize - 1 - 3) + "\" ";
        }
        if (project.isProject && (options & moProjectCode))
            head += utf8Prefix(project.utf8StringCode, kNameBufferSize - 1);
    }
    // The line ends with its line feed even when it had to be cut.
    return utf8Prefix(head + body, kLineBufferSize - 2) + '\n';
}

void QVLogLine::setSenderDescriber(SenderDescriber describer)
{
    QMutexLocker lock(&describerSlot().lock);
    describerSlot().describer = std::move(describer);
}

RouterSender QVLogLine::describeSender(QObject* sender)
{
    if (!sender)
        return {};
    SenderDescriber describer;
    {
        QMutexLocker lock(&describerSlot().lock);
        // Only the copy is made under the lock. The describer then runs unlocked, so it may itself
        // call setSenderDescriber without deadlocking on the non-recursive mutex.
        describer = describerSlot().describer;
    }
    return describer ? describer(sender) : defaultDescriber(sender);
}
