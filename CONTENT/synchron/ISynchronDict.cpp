// ISynchron: the stored form of a project (its dictionary in the list file of its kind) and of its
// locations.
#include "ISynchron.h"

#include "CBFileNameCodec.h"
#include "IBackup3.h"
#include "ILocationVolumeSource.h"
#include "ProjectDictForms.h"
#include "ProjectDictValues.h"

#include <cstring>

namespace {

QLatin1String key(const char* k)
{
    return QLatin1String(k);
}

QVariant value(const QVariantMap& dict, const char* k)
{
    return dict.value(QLatin1String(k));
}

// Older lists keep one week day: 0 Sunday, 1 Monday ... 7 Sunday again.
qint16 weekDayMaskFromOlderDay(qint64 day)
{
    if (day <= 0)
        return qint16(64);
    if (day > 16)
        return 0;
    return qint16(quint16(1u << (day - 1)));
}

// A number of a sequential archive: a small integer in one byte, else a tag and the value in little
// endian (0x81 16-bit, 0x82 32-bit integer, 0x83 a 32-bit real).
bool archivedNumber(const QByteArray& data, qsizetype* at, double* value)
{
    if (*at >= data.size())
        return false;
    const auto tag = uchar(data.at(*at));
    const auto bytes = [&](qsizetype count) { return *at + 1 + count <= data.size(); };
    const uchar* p = reinterpret_cast<const uchar*>(data.constData()) + *at + 1;
    switch (tag) {
    case 0x81:
        if (!bytes(2))
            return false;
        *value = qint16(quint16(p[0] | (p[1] << 8)));
        *at += 3;
        return true;
    case 0x82:
        if (!bytes(4))
            return false;
        *value = qint32(quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24));
        *at += 5;
        return true;
    case 0x83: {
        if (!bytes(4))
            return false;
        const quint32 bits = quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
        float real = 0;
        std::memcpy(&real, &bits, sizeof real);
        *value = real;
        *at += 5;
        return true;
    }
    default:
        if (tag >= 0x80 && tag <= 0x91)
            return false; // other tags, never a colour component
        *value = qint8(tag);
        *at += 1;
        return true;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Colours

QColor ISynchron::colorFromArchivedData(const QByteArray& data)
{
    // A colour of the older system: its class name, the colour space as a "c" value, then "ffff"
    // (red, green, blue, alpha) for the RGB spaces 1 and 2 or "ff" (white, alpha) for the grey spaces
    // 3 and 4. Anything else (named, pattern or other spaces) does not decode.
    if (!data.startsWith("\x04\x0bstreamtyped"))
        return QColor();
    const qsizetype name = data.indexOf("NSColor");
    const qsizetype space = name < 0 ? -1 : data.indexOf(QByteArray("\x84\x01" "c", 3), name);
    if (space < 0 || space + 3 >= data.size())
        return QColor();
    const int colorSpace = uchar(data.at(space + 3));
    const bool rgb = colorSpace == 1 || colorSpace == 2;
    const bool grey = colorSpace == 3 || colorSpace == 4;
    const QByteArray signature = rgb ? QByteArray("\x84\x04" "ffff", 6) : QByteArray("\x84\x02" "ff", 4);
    if ((!rgb && !grey) || data.mid(space + 4, signature.size()) != signature)
        return QColor();
    qsizetype at = space + 4 + signature.size();
    double components[4] = {0, 0, 0, 1};
    const int count = rgb ? 4 : 2;
    for (int i = 0; i < count; ++i) {
        if (!archivedNumber(data, &at, &components[i]) || components[i] < 0 || components[i] > 1)
            return QColor();
    }
    if (grey)
        return QColor::fromRgbF(float(components[0]), float(components[0]), float(components[0]), float(components[1]));
    return QColor::fromRgbF(float(components[0]), float(components[1]), float(components[2]), float(components[3]));
}

// ---------------------------------------------------------------------------------------------
// Locations

QVariantMap ISynchron::dictFromLocation(const ILocation* location)
{
    if (!location)
        return QVariantMap();
    QVariantMap dict = ILocation::dictFromLocation(*location);
    // The synchronisation form names the volume group and carries no tag.
    dict.remove(key(cnsB3Tag));
    const QString group = location->getGroupVolumeUUID();
    dict.insert(key(cnsSynGroupVolumeUUID), group.isEmpty() ? QString::fromLatin1(cnsB3EmptyValue) : group);
    return dict;
}

ILocationPtr ISynchron::locationFromDict(const QVariantMap& dict)
{
    QVariantMap known = dict;
    known.remove(key(cnsB3Tag));
    // Cloud disks are not taken back: such a location keeps the kind it was created with.
    qint64 type = 0;
    const bool typed = ProjectDictValues::integerValue(value(dict, cnsB3DeviceType), &type);
    if (typed && (type < ldtNone || type > ldtNetworkURL))
        known.remove(key(cnsB3DeviceType));
    ILocationPtr location = ILocation::locationFromDict(known);
    QString text;
    if (ProjectDictValues::stringValue(value(dict, cnsSynGroupVolumeUUID), &text)
        && text != QLatin1String(cnsB3EmptyValue))
        location->setGroupVolumeUUID(text);
    return location;
}

// ---------------------------------------------------------------------------------------------
// Project

void ISynchron::saveToDict(QVariantMap& dict) const
{
    dict.insert(key(cnsB3Name), m_name.isNull() ? QString(QLatin1String("")) : m_name);
    if (m_lastSyncDate.isValid())
        dict.insert(key(cnsB3LastDate), m_lastSyncDate.toUTC());
    if (m_nextProcessDate.isValid())
        dict.insert(key(cnsB3NextDate), m_nextProcessDate.toUTC());
    if (m_firstLocation)
        dict.insert(key(cnsSynFirstLocation), dictFromLocation(m_firstLocation.get()));
    if (m_secondLocation)
        dict.insert(key(cnsSynSecondLocation), dictFromLocation(m_secondLocation.get()));
    dict.insert(key(cnsSynDirection), qint64(m_direction));
    // Kept whole: bits without a meaning here go back as they came.
    dict.insert(key(cnsB3Options), qint64(m_options));
    const QByteArray color = IBackup3::colorData(m_color);
    if (!color.isEmpty())
        dict.insert(key(cnsB3Color), color);

    QVariantMap filters;
    ProjectDictForms::saveFilters(*this, filters);
    dict.insert(key(cnsB3Filters), filters);

    QVariantMap schedule;
    ProjectDictForms::saveSchedule(*this, schedule);
    dict.insert(key(cnsB3Schedule), schedule);

    dict.insert(key(cnsB3LastProcessFailed), _lastProcessFailed);
    // The stored flag, not what a clone answers for its runs.
    dict.insert(key(cnsB3UseAdminPrivileges), _useAdminPrivileges);
    dict.insert(key(cnsB3ProcessOnMount), _processOnMount);
    dict.insert(key(cnsSynUSBAutomountForProcess), _USBAutomountForProcess);
    dict.insert(key(cnsSynCloneWarnDialog), isStartCloningWarnDialog());
    dict.insert(key(cnsSynSynchronizeType), qint64(m_syncType));
    // A path whose name is not UTF-8 is kept as the data of its bytes, so that it still names that
    // very file after a start.
    if (!m_excludePathList.isEmpty())
        dict.insert(key(cnsB3ExcludePathList), pathsForPropertyList(m_excludePathList));
    if (!_snapshots.isEmpty())
        dict.insert(key(cnsSynSnapshots), _snapshots);

    IProject::saveToDict(dict);
}

bool ISynchron::loadFromDict(const QVariantMap& dict)
{
    using V = ProjectDictValues;
    QString text;
    QDateTime date;
    qint64 number = 0;
    quint64 bits = 0;
    bool flag = false;
    QVariantMap map;
    QVariantList list;
    const qint32 scheme = syncPropertyScheme();

    // 1. The name decides whether the project is kept; the rest loads either way.
    const bool named = V::stringValue(value(dict, cnsB3Name), &text);
    if (named)
        setName(text);

    // 2. Dates.
    if (V::dateValue(value(dict, cnsB3LastDate), &date))
        setLastSyncDate(date);
    if (V::dateValue(value(dict, cnsB3NextDate), &date))
        setNextProcessDate(date);

    // 3. Locations: location dictionaries since scheme 1, bare folder paths before.
    if (scheme >= 1) {
        if (V::mapValue(value(dict, cnsSynFirstLocation), &map)) {
            setFirstLocation(locationFromDict(map));
            m_firstLocation->reset();
        }
        if (V::mapValue(value(dict, cnsSynSecondLocation), &map)) {
            setSecondLocation(locationFromDict(map));
            m_secondLocation->reset();
        }
    } else {
        // A bare path becomes a location only through the volume table: one still filling at start
        // would leave both sides without their folders. It is filled here, without letting events
        // run in the middle of a load.
        const bool folders = dict.contains(key(cnsSynFirstFolder)) || dict.contains(key(cnsSynSecondFolder));
        if (const auto source = ILocationVolumeSource::shared(); folders && source && !source->isBaseFilled())
            source->fillBaseNow();
        if (V::stringValue(value(dict, cnsSynFirstFolder), &text)) {
            const ILocationPtr location = ILocation::create();
            if (location->setupWithPath(text))
                setFirstLocation(location);
        }
        if (V::stringValue(value(dict, cnsSynSecondFolder), &text)) {
            const ILocationPtr location = ILocation::create();
            if (location->setupWithPath(text))
                setSecondLocation(location);
        }
    }

    // 4. Direction (stored as it is, without the options that setDirection forces), options, colour.
    if (V::integerValue(value(dict, cnsSynDirection), &number) && number >= kSyncDirectionFirstToSecond
        && number <= kSyncDirectionBoth)
        m_direction = qint32(number);
    if (V::unsignedValue(value(dict, cnsB3Options), &bits))
        m_options = bits;
    // Ours, else a colour of the older system when it decodes; otherwise the default stays.
    QByteArray data;
    if (V::dataValue(value(dict, cnsB3Color), &data)) {
        QColor color = IBackup3::colorFromData(data);
        if (!color.isValid())
            color = colorFromArchivedData(data);
        if (color.isValid())
            setColor(color);
    }

    // 5. Kind, with the card type always the opposite. A stored value that is no kind, and any in
    // the oldest layout (which stored none that counts), leaves the kind the project has: that of
    // the list it is read from.
    if (scheme >= 1 && V::integerValue(value(dict, cnsSynSynchronizeType), &number)
        && (number == kSyncTypeSynchron || number == kSyncTypeClone))
        setSynchronType(qint32(number));

    // 6. Filters.
    if (V::mapValue(value(dict, cnsB3Filters), &map))
        ProjectDictForms::loadFilters(*this, map);

    // 7. Schedule.
    if (V::mapValue(value(dict, cnsB3Schedule), &map)) {
        ProjectDictForms::loadSchedule(*this, map, [scheme](qint64 days) {
            return scheme <= 1 ? weekDayMaskFromOlderDay(days) : qint16(days);
        });
        m_inProcessList = false;
    }

    // 8. Flags.
    if (V::boolValue(value(dict, cnsB3LastProcessFailed), &flag))
        setLastProcessFailed(flag);
    if (V::boolValue(value(dict, cnsB3ProcessOnMount), &flag))
        setProcessOnMount(flag);
    if (V::boolValue(value(dict, cnsSynUSBAutomountForProcess), &flag))
        setUSBAutomountForProcess(flag);
    if (V::boolValue(value(dict, cnsB3UseAdminPrivileges), &flag))
        _useAdminPrivileges = flag;
    setStartCloningWarnDialog(V::boolValue(value(dict, cnsSynCloneWarnDialog), &flag) ? flag : true);

    // 9. Exclude paths (the texts among the entries, and the bytes of names that are not UTF-8) and snapshots.
    if (V::listValue(value(dict, cnsB3ExcludePathList), &list))
        m_excludePathList = pathsFromPropertyList(list);
    if (V::mapValue(value(dict, cnsSynSnapshots), &map))
        _snapshots = map;

    // 10. The base keys; a stored full automount reaches both locations just loaded.
    IProject::loadFromDict(dict);

    // What could not be read goes back into the list as it came.
    keepUnreadableStoredFields(dict, storedFields(scheme));
    return named;
}

QList<ProjectDictValues::Field> ISynchron::storedFields(qint32 scheme)
{
    using K = ProjectDictValues::Kind;
    const auto field = [](const char* k, K kind) { return ProjectDictValues::Field{{QLatin1String(k)}, kind}; };
    QList<ProjectDictValues::Field> fields{field(cnsB3LastDate, K::Date), field(cnsB3NextDate, K::Date)};
    // Each layout reads its own form of the sides, and the oldest one no kind.
    if (scheme >= 1)
        fields << field(cnsSynFirstLocation, K::Dictionary) << field(cnsSynSecondLocation, K::Dictionary)
               << field(cnsSynSynchronizeType, K::Number);
    else
        fields << field(cnsSynFirstFolder, K::Text) << field(cnsSynSecondFolder, K::Text);
    fields << field(cnsSynDirection, K::Number) << field(cnsB3Options, K::Number) << field(cnsB3Color, K::Data)
           << ProjectDictForms::filterAndScheduleFields() << field(cnsB3LastProcessFailed, K::Number)
           << field(cnsB3UseAdminPrivileges, K::Number) << field(cnsB3ProcessOnMount, K::Number)
           << field(cnsSynUSBAutomountForProcess, K::Number) << field(cnsSynCloneWarnDialog, K::Number)
           << field(cnsB3ExcludePathList, K::Paths) << field(cnsSynSnapshots, K::Dictionary) << baseStoredFields();
    return fields;
}
