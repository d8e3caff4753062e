#include "CBHardLinkRestore.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstring>

#include <regex.h>

namespace hardlinkrestore {

QByteArray memberPath(QByteArray name)
{
    qsizetype i = 0;
    while (i < name.size() && name.at(i) == '/')
        ++i;
    name.remove(0, i);
    while (name.size() > 1 && name.endsWith('/'))
        name.chop(1);
    return name;
}

namespace {

QByteArray withoutLeadingSlashes(const QByteArray& name) { return memberPath(name); }

bool isOctal(char c) { return c >= '0' && c <= '7'; }

// A bracket-free basic regular expression that matches exactly the bytes.
QByteArray literalPattern(const QByteArray& bytes)
{
    QByteArray out;
    for (const char c : bytes) {
        if (QByteArrayView("\\.[*^$").contains(c))
            out += '\\';
        out += c;
    }
    return out;
}

QByteArray literalReplacement(const QByteArray& bytes)
{
    QByteArray out;
    for (const char c : bytes) {
        if (c == '\\' || c == '&')
            out += '\\';
        out += c;
    }
    return out;
}

// Undoes literalReplacement.
QByteArray replacementBytes(const QByteArray& text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == '\\' && i + 1 < text.size())
            ++i;
        out += text.at(i);
    }
    return out;
}

} // namespace

std::optional<QByteArray> decodeTarName(const QByteArray& text, bool stopAtColon, qsizetype* consumed)
{
    QByteArray out;
    qsizetype i = 0;
    for (; i < text.size(); ++i) {
        const char c = text.at(i);
        if (stopAtColon && c == ':')
            break;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= text.size())
            return std::nullopt;
        const char e = text.at(i);
        static const char kFrom[] = "abfnrtv\\\"'?: ";
        static const char kTo[] = "\a\b\f\n\r\t\v\\\"'?: ";
        if (const char* at = std::strchr(kFrom, e); at && e != '\0') {
            out += kTo[at - kFrom];
            continue;
        }
        if (!isOctal(e) || i + 2 >= text.size() || !isOctal(text.at(i + 1)) || !isOctal(text.at(i + 2)))
            return std::nullopt;
        const int value = (e - '0') * 64 + (text.at(i + 1) - '0') * 8 + (text.at(i + 2) - '0');
        if (value > 0xFF || value == 0)
            return std::nullopt;
        out += char(value);
        i += 2;
    }
    if (consumed)
        *consumed = i;
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

QList<std::pair<QByteArray, QByteArray>> linkSplits(const QByteArray& rest)
{
    static const QByteArray kLink = QByteArrayLiteral(" link to ");
    QList<std::pair<QByteArray, QByteArray>> splits;
    for (qsizetype at = rest.indexOf(kLink); at >= 0; at = rest.indexOf(kLink, at + 1)) {
        const std::optional<QByteArray> name = decodeTarName(rest.left(at));
        const std::optional<QByteArray> target = decodeTarName(rest.mid(at + kLink.size()));
        if (name && target)
            splits << std::pair{*name, *target};
    }
    return splits;
}

QByteArray listedName(const QByteArray& line)
{
    qsizetype i = 0;
    for (int field = 0; field < 5; ++field) {
        while (i < line.size() && line.at(i) == ' ')
            ++i;
        if (i >= line.size())
            return {};
        while (i < line.size() && line.at(i) != ' ')
            ++i;
    }
    // One blank stands between the time and the name; a name may begin with blanks of its own.
    if (i >= line.size() || line.at(i) != ' ')
        return {};
    return line.mid(i + 1);
}

std::optional<QByteArray> linkOfHardLinkMessage(const QByteArray& line)
{
    static const QByteArray kPrefix = QByteArrayLiteral("tar: ");
    static const QByteArray kText = QByteArrayLiteral(": Cannot hard link to ");
    if (!line.startsWith(kPrefix))
        return std::nullopt;
    const QByteArray rest = line.mid(kPrefix.size());
    qsizetype consumed = 0;
    const std::optional<QByteArray> name = decodeTarName(rest, true, &consumed);
    if (!name || rest.mid(consumed, kText.size()) != kText)
        return std::nullopt;
    return name;
}

bool isRequested(const RequestGroup& group, const QByteArray& member)
{
    const QByteArray name = withoutLeadingSlashes(member);
    for (const QByteArray& item : group.items)
        if (withoutLeadingSlashes(item) == name)
            return true;
    for (const QByteArray& tree : group.trees) {
        const QByteArray top = withoutLeadingSlashes(tree);
        if (top.isEmpty() || name == top || (name.startsWith(top) && name.at(top.size()) == '/'))
            return true;
    }
    return false;
}

namespace {

// The delimiters of a rename, the usual ones first; then every other byte that has no part in the
// expression itself (its pattern's anchors and escapes, the separator of its flags, NUL).
QByteArray renameDelimiters()
{
    QByteArray delimiters = QByteArrayLiteral("|,#@%!~:=+_");
    for (const auto& [first, last] : {std::pair{33, 126}, std::pair{1, 32}, std::pair{127, 255}})
        for (int byte = first; byte <= last; ++byte) {
            const char c = char(byte);
            if (!delimiters.contains(c) && !QByteArrayView("\\/^$*.[]&;").contains(c))
                delimiters += c;
        }
    return delimiters;
}

} // namespace

std::optional<QByteArray> renameExpression(const QByteArray& from, const QByteArray& to)
{
    static const QByteArray kDelimiters = renameDelimiters();
    for (const char delimiter : kDelimiters) {
        if (from.contains(delimiter) || to.contains(delimiter))
            continue;
        return QByteArrayLiteral("flags=rh;s") + delimiter + "^/*" + literalPattern(from) + '$' + delimiter
            + literalReplacement(to) + delimiter;
    }
    return std::nullopt;
}

std::optional<QByteArray> applyExpressions(const QList<QByteArray>& expressions, const QByteArray& name)
{
    QByteArray current = name;
    for (const QByteArray& expression : expressions) {
        // "flags=rh;s" DELIM PATTERN DELIM REPLACEMENT DELIM, as renameExpression writes it.
        static const QByteArray kHead = QByteArrayLiteral("flags=rh;s");
        if (!expression.startsWith(kHead) || expression.size() < kHead.size() + 3)
            return std::nullopt;
        const char delimiter = expression.at(kHead.size());
        const QList<QByteArray> parts = expression.mid(kHead.size() + 1).split(delimiter);
        if (parts.size() != 3 || !parts.at(2).isEmpty())
            return std::nullopt;
        regex_t regex;
        if (::regcomp(&regex, parts.at(0).constData(), 0) != 0)
            return std::nullopt;
        regmatch_t match;
        const int result = ::regexec(&regex, current.constData(), 1, &match, 0);
        ::regfree(&regex);
        if (result == 0) {
            const QByteArray replacement = replacementBytes(parts.at(1));
            current = current.left(match.rm_so) + replacement + current.mid(match.rm_eo);
        }
    }
    return current;
}

MendPlan planMend(const QList<RequestGroup>& request, const QList<LinkPair>& links)
{
    // Per folder and target: the links asked for, in the archive's order.
    struct Set {
        qsizetype group;
        QByteArray target;
        QList<QByteArray> names;
    };
    QList<Set> sets;
    QHash<QByteArray, qsizetype> groupOfTarget;
    QSet<QByteArray> seenNames;
    for (const LinkPair& link : links) {
        qsizetype group = -1;
        for (qsizetype g = 0; g < request.size() && group < 0; ++g)
            if (isRequested(request.at(g), link.name))
                group = g;
        // A target asked for in the same folder is extracted before its link: tar links it itself.
        if (group < 0 || isRequested(request.at(group), link.target) || link.name == link.target)
            continue;
        if (seenNames.contains(link.name))
            continue;
        // One pass extracts each member once: a target wanted in a second folder is left out.
        if (const auto found = groupOfTarget.constFind(link.target);
            found != groupOfTarget.cend() && *found != group)
            continue;
        groupOfTarget.insert(link.target, group);
        seenNames.insert(link.name);
        auto set = std::find_if(sets.begin(), sets.end(),
                                [&](const Set& s) { return s.group == group && s.target == link.target; });
        if (set == sets.end())
            sets.append(Set{group, link.target, {link.name}});
        else
            set->names << link.name;
    }

    // Each set: its target renamed to its first name, the others extracted as links to it. A link's
    // target is stored without the leading "/" that an archive of whole paths gives its members: the
    // target's member goes by the form its link's name has, the rename takes either.
    const auto memberOf = [](const Set& set) {
        return set.names.first().startsWith('/') && !set.target.startsWith('/') ? '/' + set.target : set.target;
    };
    QList<QByteArray> expressions;
    QList<Set> kept;
    for (const Set& set : sets) {
        const std::optional<QByteArray> expression =
            renameExpression(withoutLeadingSlashes(set.target), withoutLeadingSlashes(set.names.first()));
        if (!expression)
            continue;
        expressions << *expression;
        kept << set;
    }
    // Every member of the pass must come out as intended: the target (and every link's target) under
    // the first name, every other member (a link) under its own name; a set that would not is left out.
    bool changed = true;
    while (changed && !kept.isEmpty()) {
        changed = false;
        for (qsizetype s = 0; s < kept.size() && !changed; ++s) {
            const Set& set = kept[s];
            const QByteArray renamed = withoutLeadingSlashes(set.names.first());
            bool sound = applyExpressions(expressions, memberOf(set)) == renamed
                && applyExpressions(expressions, set.target) == renamed;
            for (qsizetype n = 1; n < set.names.size() && sound; ++n)
                sound = applyExpressions(expressions, set.names[n]) == set.names[n];
            if (!sound) {
                kept.removeAt(s);
                expressions.removeAt(s);
                changed = true;
            }
        }
    }

    MendPlan plan;
    plan.expressions = expressions;
    for (const Set& set : kept) {
        const QString& folder = request.at(set.group).folder;
        auto group = std::find_if(plan.groups.begin(), plan.groups.end(),
                                  [&](const MendGroup& g) { return g.folder == folder; });
        if (group == plan.groups.end()) {
            plan.groups.append(MendGroup{folder, {}});
            group = plan.groups.end() - 1;
        }
        group->members << memberOf(set);
        group->members << set.names.mid(1);
        for (const QByteArray& name : set.names)
            plan.mended << LinkPair{name, set.target};
    }
    return plan;
}

} // namespace hardlinkrestore
