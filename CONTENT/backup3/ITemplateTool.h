#pragma once
// Content templates: named lists of the places where well-known applications keep their data, read
// from the bundle's resource "TemplateContent.plist", and resolved into paths for the "Apps Data+"
// menu of the backup pane. A template holds fixed paths ("path", a leading "~" is the user's home)
// and rules ("pathSource") that find one more path each: a value of another property list, a fixed
// folder, a number of last components cut off, or the one data file of an extension in a folder
// (asked with an open panel when there is not exactly one).
//
// Main thread only.
#include "IBackup3PaneView.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>

class ITemplateTool {
public:
    // Loads "TemplateContent.plist" of the bundle's resources; becomes the shared tool.
    ITemplateTool();
    // Loads the given file instead (tests).
    explicit ITemplateTool(const QString& templateFile);
    ~ITemplateTool();
    // The tool made last; made from the bundle on first use when none was.
    static ITemplateTool* shared();

    qint64 count() const { return _names.size(); }
    // The template name at that place (the order the file lists them in, by name).
    QString templateName(qint64 index) const { return _names.value(index); }
    // The entry's "icon": the name of an image resource of the bundle; none when there is none.
    QString templateIconName(const QString& name) const;
    // Where each rule's trace line goes ("Template %@:  looking for <%@>").
    using Trace = std::function<void(const QString& line)>;
    // The open panel of a data-file rule that found no single file: the chosen paths.
    using Chooser = std::function<QStringList(const IBackup3OpenPanelRequest&)>;
    // The resolved paths (fixed paths may still begin with "~" and may not exist); none for a name
    // without a template.
    QStringList templateContent(const QString& name, const Trace& trace = {}, const Chooser& chooser = {}) const;
    // The number of fixed paths and one of them with "~" expanded.
    qint64 templateContentCount(const QString& name) const;
    QString templateContentContentIndex(const QString& name, qint64 index) const;

    // The value of the key in the property list at a path that begins with "~"; none otherwise.
    static QVariant objectFromPlistFileNameForKey(const QString& path, const QString& key);
    // The name of the one entry of the folder ending in "." and the extension; none for zero or several.
    static QString singleFileWithExtInFolder(const QString& extension, const QString& folder);

private:
    void load(const QString& file);

    QVariantMap _templateContent;
    QStringList _names;
};
