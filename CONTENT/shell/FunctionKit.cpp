/*
 * Maps kit numbers to tab identifiers and back through one switch, so both directions agree.
 */
#include "FunctionKit.h"

namespace {

const char* identifierOf(qint64 kit)
{
    switch (kit) {
    case fkBackup3:
        return cnsTabBackup3;
    case fkArchive:
        return cnsTabArchive;
    case fkClone:
        return cnsTabClone;
    case fkSynchron:
        return cnsTabSynchron;
    default:
        return nullptr;
    }
}

} // namespace

QString tabIdentifierForFunctionKit(qint64 kit)
{
    const char* identifier = identifierOf(kit);
    return identifier ? QString::fromLatin1(identifier) : QString();
}

FunctionKit functionKitForTabIdentifier(const QString& identifier)
{
    // Only the four real kits are tried, so identifierOf gives no null here; "clone" matches at
    // the third step and returns fkClone.
    for (FunctionKit kit : kFunctionKits) {
        if (identifier == QLatin1String(identifierOf(kit)))
            return kit;
    }
    return fkNone;
}
