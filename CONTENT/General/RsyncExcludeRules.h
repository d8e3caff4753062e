#pragma once
// Exclude rules for rsync that name exactly the items the user left out, and nothing else.
//
// Every rule carries the "- " prefix, so no name is ever read as an include ("+ "), a list clear
// ("!") or a comment ("#", ";"). A path rule is anchored at the top of the transfer, so it cannot
// match a namesake deeper down; its wildcard characters and backslashes are escaped only when it
// holds *, ? or [ (rsync matches a rule without them literally, backslashes included).
#include <QByteArray>
#include <QString>
#include <QStringList>

class RsyncExcludeRules {
public:
    // The rule for one left-out item (a full path) of a source folder that is handed to rsync exactly
    // as given here: a folder without a final "/" is copied as itself, so its own name heads the
    // anchored path; with a final "/" (and "/" itself) its contents are copied. Empty when the item
    // is not below the source folder (the folder itself included).
    static QString ruleForPath(const QString& excludedPath, const QString& sourceFolder);

    // A pattern the user wrote (wildcards meant as such) as an exclude rule; empty for an empty one.
    static QString ruleForPattern(const QString& pattern);

    // False when the rule holds a line break and so cannot be a line of a rule file.
    static bool fitsOnLine(const QString& rule);

    struct Rules {
        QByteArray fileText;     // lines for an "--exclude-from" file, each ending in a line feed
        QStringList arguments;   // "--exclude=<rule>" for the rules that cannot be a line
        int count = 0;           // rules in all
    };
    // The rules of every left-out item below the source folder, in the list's order, duplicates once.
    static Rules rulesForPaths(const QStringList& excludedPaths, const QString& sourceFolder);
};
