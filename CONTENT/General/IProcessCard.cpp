/*
 * Keeps a project's run status as one 64-bit value per sector, and tests, changes and prints its
 * bits. The methods that change by flag unpack its value and sector and hand them to the sector
 * methods, which check the sector before indexing the array, so a null flag or foreign sector
 * leaves the card unchanged. The text form walks the global flag table and uses the same tests to
 * pick the names.
 */
#include "IProcessCard.h"

#include <QByteArray>

namespace {
// Line labels of the text form, by sector number.
constexpr const char* kSectorLabels[kProcessCardSectorCount] = {
    "STATE:", "PHASE:", "REASON:", "ERRORS:", "WARNINGS:", "TASK:", "ANALYTIC:", "READY:",
};
constexpr int kLabelWidth = 12;
} // namespace

IProcessCard::IProcessCard() = default;

bool IProcessCard::isValidSector(ProcessCardSector sector)
{
    const auto index = static_cast<qint32>(sector);
    return index >= 0 && index < kProcessCardSectorCount;
}

void IProcessCard::clear()
{
    _sector.fill(0);
    _executiveProcess.pid = 0;
}

void IProcessCard::setupFromCard(const IProcessCard& card)
{
    _type = card._type;
    _sector = card._sector;
}

void IProcessCard::set(const ProcessCardFlag* flag)
{
    if (flag)
        setFlagToSector(flag->value(), flag->sector());
}

void IProcessCard::add(const ProcessCardFlag* flag)
{
    if (flag)
        addFlagToSector(flag->value(), flag->sector());
}

void IProcessCard::remove(const ProcessCardFlag* flag)
{
    if (flag)
        removeFlagFromSector(flag->value(), flag->sector());
}

bool IProcessCard::isFlag(const ProcessCardFlag* flag) const
{
    if (!flag || !isValidSector(flag->sector()))
        return false;
    const qint64 bits = sector(flag->sector());
    if (flag->value() == 0)
        return bits == 0;
    // One shared bit is enough: with 0x2 in the sector, a flag of 0x6 passes here but fails
    // isOnlyFlag().
    return (bits & flag->value()) != 0;
}

bool IProcessCard::isOnlyFlag(const ProcessCardFlag* flag) const
{
    if (!flag || !isValidSector(flag->sector()))
        return false;
    return sector(flag->sector()) == flag->value();
}

void IProcessCard::setFlagToSector(qint64 value, ProcessCardSector sector)
{
    if (isValidSector(sector))
        _sector[static_cast<size_t>(sector)] = value;
}

void IProcessCard::addFlagToSector(qint64 value, ProcessCardSector sector)
{
    if (isValidSector(sector))
        _sector[static_cast<size_t>(sector)] |= value;
}

void IProcessCard::removeFlagFromSector(qint64 value, ProcessCardSector sector)
{
    if (isValidSector(sector))
        _sector[static_cast<size_t>(sector)] &= ~value;
}

qint64 IProcessCard::sector(ProcessCardSector sector) const
{
    return isValidSector(sector) ? _sector[static_cast<size_t>(sector)] : 0;
}

QVariant IProcessCard::aiObjectForKey(const QString& key) const { return _analyzeInfo.value(key); }

void IProcessCard::aiSetObjectForKey(const QVariant& value, const QString& key)
{
    // A refused value does not remove what the key already holds; an empty key that is not null is
    // accepted.
    if (!value.isValid() || key.isNull())
        return;
    _analyzeInfo.insert(key, value);
}

bool IProcessCard::isProcessCardFlag(const void* object)
{
    if (!object)
        return false;
    for (qint32 i = 0; i < g_ProcessCardFlagCount; ++i) {
        // Compares addresses without reading the object, so a copy of a registered flag is not
        // recognised.
        if (g_ProcessCardFlagArray[i] == object)
            return true;
    }
    return false;
}

QString IProcessCard::description() const
{
    // Built in a local buffer, so that cards may be described on any number of threads at once.
    QByteArray text;
    const ProcessCardFlag* previous = nullptr;
    for (qint32 i = 0; i < g_ProcessCardFlagCount; ++i) {
        const ProcessCardFlag* flag = g_ProcessCardFlagArray[i];
        if (!isValidSector(flag->sector()))
            continue;
        // The second test matters for value-0 flags, which are named only while their sector is 0.
        const bool printed = (flag->value() != 0 && isFlag(flag)) || isOnlyFlag(flag);
        if (!printed)
            continue;
        // Flags of one sector must stand together in the table, or its label is printed again; a
        // sector whose bits match no flag gets no line.
        if (!previous || previous->sector() != flag->sector()) {
            const auto index = static_cast<size_t>(flag->sector());
            text += '\n';
            text += QByteArray(kSectorLabels[index]).leftJustified(kLabelWidth, ' ');
            text += "(0x";
            // 0x12 becomes 000012; longer values are not cut, and the unsigned cast keeps a set
            // top bit from printing a minus sign.
            text += QByteArray::number(static_cast<quint64>(_sector[index]), 16).rightJustified(6, '0');
            text += ") ";
        }
        text += flag->name();
        text += ' ';
        previous = flag;
    }
    return QString::fromUtf8(text);
}
