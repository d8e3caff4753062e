#pragma once
// Path sets of the tree windows, each question answered in constant time however many paths they
// hold: the folders the user opened (kept in the order they were first opened), and a look-up of a
// project's exclude path list (which stays the list the project stores).
//
// Main thread only.
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

// Paths in the order they were added, each once.
class OrderedPathSet {
public:
    bool contains(const QString& path) const { return _at.contains(path); }
    void add(const QString& path)
    {
        if (_at.contains(path))
            return;
        _at.insert(path, _paths.size());
        _paths.append(path);
    }
    void remove(const QString& path)
    {
        const auto it = _at.constFind(path);
        if (it == _at.constEnd())
            return;
        // A gap stays where the path was: no other path moves.
        _paths[it.value()] = QString();
        _at.erase(it);
        ++_gaps;
        if (_gaps > 64 && _gaps > _paths.size() / 2)
            compact();
    }
    qsizetype size() const { return _at.size(); }
    QStringList paths() const
    {
        QStringList list;
        list.reserve(_at.size());
        for (const QString& path : _paths)
            if (!path.isNull())
                list.append(path);
        return list;
    }

private:
    void compact()
    {
        const QStringList kept = paths();
        _paths.clear();
        _at.clear();
        _gaps = 0;
        for (const QString& path : kept)
            add(path);
    }

    QStringList _paths;
    QHash<QString, qsizetype> _at;
    qsizetype _gaps = 0;
};

// Which paths an exclude path list names, and which paths hold one of them below: built again only
// when the list changed (the copy kept here makes any change of the project's list a list of its own).
class ExcludePathIndex {
public:
    void sync(const QStringList& list)
    {
        if (list.constData() == _list.constData() && list.size() == _list.size())
            return;
        _list = list;
        _paths = QSet<QString>(list.begin(), list.end());
        _holders.clear();
        for (const QString& path : list)
            for (qsizetype at = path.lastIndexOf(QLatin1Char('/')); at > 0; at = path.lastIndexOf(QLatin1Char('/'), at - 1))
                _holders.insert(path.left(at));
    }
    bool contains(const QString& path) const { return _paths.contains(path); }
    // An entry of the list lies below the path.
    bool holdsEntryBelow(const QString& path) const { return _holders.contains(path); }

private:
    QStringList _list;
    QSet<QString> _paths;
    QSet<QString> _holders;
};
