#pragma once
// Icons of files by their kind, for trees of many rows: plain folders share the folder icon and files
// the icon of their name's suffix, looked up once per suffix (the lookup may read the file); a node
// that stands for itself (a source, a package) and a symbolic link get their own. Main thread only.
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QString>

class FileKindIcons {
public:
    // name: the entry's own name; fullPath() gives where it is (asked only when the icon needs it);
    // own: the icon of the path itself.
    template <typename PathOf>
    QIcon iconFor(const QString& name, bool folder, bool own, PathOf fullPath) const
    {
        // A name the desktop cannot look up (its bytes are not UTF-8) gets the picture of its kind,
        // and leaves its suffix to the next name that can be looked up.
        if (own) {
            const QIcon icon = m_provider.icon(QFileInfo(fullPath()));
            return icon.isNull() ? kindIcon(folder) : icon;
        }
        if (folder)
            return m_provider.icon(QFileIconProvider::Folder);
        // A symbolic link shows as one (the desktop's icon of it carries the link's badge), and never
        // stands for the files of its suffix: a file with a second name or one that cannot be read is
        // no link.
        const QFileInfo info(fullPath());
        if (info.isSymLink()) {
            const QIcon icon = m_provider.icon(info);
            return icon.isNull() ? kindIcon(false) : icon;
        }
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        const QString suffix = dot <= 0 ? QString() : name.mid(dot + 1).toLower();
        auto cached = m_bySuffix.constFind(suffix);
        if (cached == m_bySuffix.cend()) {
            const QIcon icon = m_provider.icon(info);
            if (icon.isNull())
                return kindIcon(false);
            cached = m_bySuffix.insert(suffix, icon);
        }
        return *cached;
    }

    // The plain icon of a folder or a file, for an entry that is not on disk.
    QIcon kindIcon(bool folder) const
    {
        return m_provider.icon(folder ? QFileIconProvider::Folder : QFileIconProvider::File);
    }

private:
    QFileIconProvider m_provider;
    mutable QHash<QString, QIcon> m_bySuffix;
};
