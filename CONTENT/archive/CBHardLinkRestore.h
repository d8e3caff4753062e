#pragma once
// Restoring names of a hard-linked file alone from an archive that stores the later names of the
// set as links to the first one, as tar archives a hard-linked file: its content once.
// tar cannot make such a link when the first name was not extracted with it. The names asked for
// are then brought back by a second pass over the archive that extracts the first name's member
// under the first name asked for (tar's own rename of that member, limited to exactly that name)
// and links the other names asked for to it, as tar would have. Nothing the user did not ask for
// is extracted into its place.
//
// tar's listing and messages show names in its "escape" quoting: non-printable bytes as octal or
// C escapes, a backslash doubled; its messages also escape a colon in the name that leads them.
#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace hardlinkrestore {

// A name in tar's escape quoting back to its bytes: the whole text, or with stopAtColon up to the
// first colon that is not escaped (consumed tells how far); nullopt for text tar does not write.
std::optional<QByteArray> decodeTarName(const QByteArray& text, bool stopAtColon = false,
                                        qsizetype* consumed = nullptr);

// The ways the text after the date and time of a listed link ("NAME link to TARGET") splits into
// a link and its target whose quoting reads back.
QList<std::pair<QByteArray, QByteArray>> linkSplits(const QByteArray& rest);

// The text after the five fields of mode, owner, size, date and time of a listing line; empty
// when the line has fewer.
QByteArray listedName(const QByteArray& line);

// The link that tar's message "tar: NAME: Cannot hard link to ..." names; nullopt for any other
// message.
std::optional<QByteArray> linkOfHardLinkMessage(const QByteArray& line);

// A member's name as tar extracts it: without leading (or trailing) slashes.
QByteArray memberPath(QByteArray name);

// What a restore step asked tar for: per folder, names extracted alone and names of trees.
struct RequestGroup {
    QString folder;
    QList<QByteArray> items;
    QList<QByteArray> trees;
};

// Whether the member name was asked for in the group (itself, or below a tree named).
bool isRequested(const RequestGroup& group, const QByteArray& member);

struct LinkPair {
    QByteArray name;   // the link member that was asked for
    QByteArray target; // the member that holds the content
};

// The second pass: per folder a member list and the renames its tar applies.
struct MendGroup {
    QString folder;
    QList<QByteArray> members;
};
struct MendPlan {
    QList<MendGroup> groups;
    QList<QByteArray> expressions; // tar --transform expressions, in order
    QList<LinkPair> mended;        // the links asked for that the pass brings back
    bool isEmpty() const { return mended.isEmpty(); }
};

// The pass that brings back every listed link asked for whose target was not asked for in the
// same folder. A link it cannot bring back safely (its target wanted in a second folder, a rename
// whose exact match cannot be proved) is left out of the plan.
MendPlan planMend(const QList<RequestGroup>& request, const QList<LinkPair>& links);

// The expression that renames exactly the member from (with or without leading slashes) to to,
// applied to member names and hard-link targets; nullopt when no delimiter is free.
std::optional<QByteArray> renameExpression(const QByteArray& from, const QByteArray& to);

// The name after tar applies the expressions in order, as this process's regular expressions
// (those tar uses) read them; nullopt when one does not compile.
std::optional<QByteArray> applyExpressions(const QList<QByteArray>& expressions, const QByteArray& name);

} // namespace hardlinkrestore
