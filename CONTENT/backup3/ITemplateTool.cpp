/*
 * Loads a dictionary of templates from a property list and resolves each into a list of paths. The
 * constructors load and then register the object as the shared tool, so the tool made last is the
 * one shared() returns. templateContent starts with an entry's fixed paths and runs its rules in
 * order; a rule finds a path, expands it and then cuts it or looks for a data file inside it. A
 * rule that finds nothing is left out, and the others still count.
 */
#include "ITemplateTool.h"

#include "ICommon.h"
#include "IPathUtil.h"
#include "QVFormat.h"

#include "Bundle.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

ITemplateTool* g_sharedTool = nullptr;

// Only a leading "~" is replaced: "~/Music" becomes the home directory followed by "/Music", and
// other paths come back unchanged.
QString expandTilde(const QString& path)
{
    if (path.startsWith(QLatin1Char('~')))
        return IPathUtil::realHomeDirectory() + path.mid(1);
    return path;
}

} // namespace

ITemplateTool::ITemplateTool()
{
    load(platform::Bundle::main().resourcePath() + QStringLiteral("/TemplateContent.plist"));
    g_sharedTool = this;
}

ITemplateTool::ITemplateTool(const QString& templateFile)
{
    load(templateFile);
    g_sharedTool = this;
}

ITemplateTool::~ITemplateTool()
{
    // An older tool destroyed after a newer one was made must leave the newer one shared.
    if (g_sharedTool == this)
        g_sharedTool = nullptr;
}

ITemplateTool* ITemplateTool::shared()
{
    // The bundle's tool lives for the whole run.
    static ITemplateTool* fromBundle = nullptr;
    // With fromBundle set, this is reached when a later tool took the shared place and was then
    // destroyed; the bundle's tool is put back without loading again. The other branch needs no
    // assignment because the constructor sets g_sharedTool.
    if (!g_sharedTool) {
        if (fromBundle)
            g_sharedTool = fromBundle;
        else
            fromBundle = new ITemplateTool();
    }
    return g_sharedTool;
}

void ITemplateTool::load(const QString& file)
{
    // Cleared before the file is checked, so a missing or unreadable file leaves a tool without
    // templates.
    _templateContent.clear();
    _names.clear();
    QVariantMap dict;
    if (!QFileInfo(file).isFile() || !platform::PropertyList::readDictionary(file, &dict))
        return;
    // The old music application's place is gone on every system we run on.
    if (QVSystemVersion() >= 101500)
        dict.remove(QStringLiteral("iTunes"));
    _templateContent = dict;
    // Taken after the removal above, so names and content list the same entries; QVariantMap hands
    // out its keys sorted.
    _names = dict.keys();
}

QString ITemplateTool::templateIconName(const QString& name) const
{
    // An unknown name or an entry of another type passes through empty conversions and ends as an
    // empty string.
    return _templateContent.value(name).toMap().value(QStringLiteral("icon")).toString();
}

QVariant ITemplateTool::objectFromPlistFileNameForKey(const QString& path, const QString& key)
{
    // A path without "~" is not read at all; in templateContent such a rule ends with an empty
    // path and is skipped.
    if (!path.startsWith(QLatin1Char('~')))
        return QVariant();
    QVariantMap dict;
    const QString file = IPathUtil::realHomeDirectory() + path.mid(1);
    if (!QFileInfo(file).isFile() || !platform::PropertyList::readDictionary(file, &dict) || !dict.contains(key))
        return QVariant();
    return dict.value(key);
}

QString ITemplateTool::singleFileWithExtInFolder(const QString& extension, const QString& folder)
{
    if (!QFileInfo(folder).isDir())
        return QString();
    // The dot belongs to the match: for "db", "main.db" fits and "maindb" does not. Folders and
    // hidden entries count too.
    const QString suffix = QLatin1Char('.') + extension;
    QString found;
    for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (!name.endsWith(suffix))
            continue;
        // A second match settles the answer, so the rest of the folder is not looked at.
        if (!found.isEmpty())
            return QString();
        found = name;
    }
    return found;
}

QStringList ITemplateTool::templateContent(const QString& name, const Trace& trace, const Chooser& chooser) const
{
    if (!_templateContent.contains(name))
        return QStringList();
    const QVariantMap entry = _templateContent.value(name).toMap();
    // Fixed paths come first and keep their "~"; only paths found by rules are expanded here.
    QStringList result = entry.value(QStringLiteral("path")).toStringList();
    const QVariantList rules = entry.value(QStringLiteral("pathSource")).toList();
    for (const QVariant& value : rules) {
        const QVariantMap rule = value.toMap();
        const QVariant cutValue = rule.value(QStringLiteral("cutLastComponents"));
        // The type is checked because QVariant would also turn a text such as "2" into a number;
        // anything but a number counts as 0.
        const bool isNumber = cutValue.typeId() == QMetaType::Int || cutValue.typeId() == QMetaType::LongLong
                              || cutValue.typeId() == QMetaType::Double || cutValue.typeId() == QMetaType::UInt
                              || cutValue.typeId() == QMetaType::ULongLong;
        // The sign chooses the step: above zero cuts that many last components, below zero looks
        // for a data file in the folder, and zero keeps the path.
        const qint64 cut = isNumber ? cutValue.toLongLong() : 0;

        QString path;
        const QString plistPath = rule.value(QStringLiteral("plistPath")).toString();
        const QString plistKey = rule.value(QStringLiteral("plistKey")).toString();
        if (!plistPath.isEmpty() && !plistKey.isEmpty()) {
            const QVariant found = objectFromPlistFileNameForKey(plistPath, plistKey);
            // The value may be a text or a list whose first entry is one; otherwise the path stays
            // empty and the rule is skipped.
            if (found.typeId() == QMetaType::QString) {
                path = found.toString();
            } else if (found.typeId() == QMetaType::QVariantList) {
                const QVariantList list = found.toList();
                if (!list.isEmpty() && list.first().typeId() == QMetaType::QString)
                    path = list.first().toString();
            }
        } else {
            path = rule.value(QStringLiteral("folderPath")).toString();
        }
        if (path.isEmpty())
            continue;
        if (path.startsWith(QLatin1String("file://localhost")) || path.startsWith(QLatin1String("file:///")))
            path = QUrl(path).path();
        path = expandTilde(path);
        if (cut > 0) {
            QStringList parts = path.split(QLatin1Char('/'));
            // "/a/b/c" splits into "", "a", "b" and "c", so a cut of 2 leaves "/a". One part is
            // always kept; a cut of 5 leaves just the empty one, which becomes "/" below.
            for (qint64 i = 0; i < cut && parts.size() > 1; ++i)
                parts.removeLast();
            path = parts.join(QLatin1Char('/'));
            if (path.isEmpty())
                path = QStringLiteral("/");
        } else if (cut < 0) {
            // Only the mask's suffix is used: "*.db" gives "db".
            const QString extension = QFileInfo(rule.value(QStringLiteral("fileMask")).toString()).suffix();
            const QString file = singleFileWithExtInFolder(extension, path);
            if (!file.isEmpty()) {
                path = path + QLatin1Char('/') + file;
            } else {
                // Without a chooser, or when it returns no path, the rule adds nothing.
                if (!chooser)
                    continue;
                IBackup3OpenPanelRequest request;
                const QString prompt = rule.value(QStringLiteral("filePrompt")).toString();
                request.prompt = prompt.isEmpty()
                                     ? QVLocalized("Choose datafile for %@").replace(QLatin1String("%@"), name)
                                     : QVLocalized(prompt);
                request.buttonTitle = QVLocalized("Choose");
                request.startPath = path;
                request.directories = false;
                request.files = true;
                request.fileTypes = QStringList{extension};
                const QStringList chosen = chooser(request);
                if (chosen.isEmpty())
                    continue;
                path = chosen.first();
            }
        }
        result.append(path);
        if (trace)
            trace(QStringLiteral("Template %1:  looking for <%2>").arg(name, path));
    }
    return result;
}

qint64 ITemplateTool::templateContentCount(const QString& name) const
{
    // Rules are not counted, so this is the upper bound for the index of
    // templateContentContentIndex.
    return _templateContent.value(name).toMap().value(QStringLiteral("path")).toList().size();
}

QString ITemplateTool::templateContentContentIndex(const QString& name, qint64 index) const
{
    // An index out of range gives an empty string, which expandTilde returns as it is.
    return expandTilde(_templateContent.value(name).toMap().value(QStringLiteral("path")).toStringList().value(index));
}
