// IBackup3: the stored form of a project (its dictionary in the project list).
#include "IBackup3.h"

#include "CBFileNameCodec.h"
#include "IBackup3Container.h"
#include "ILocationVolumeSource.h"
#include "ProjectDictForms.h"
#include "ProjectDictValues.h"

#include "QVFormat.h"

#include <QtEndian>

namespace {

// These four bytes open every stored colour. colorFromData relies on that length: the channels
// start at offset 4.
constexpr const char* kColorMagic = "RGBA";

} // namespace

// ---------------------------------------------------------------------------------------------
// Stored form

QByteArray IBackup3::colorData(const QColor& color)
{
    if (!color.isValid())
        return QByteArray();
    // Each channel is written as 16 bits, high byte first, which makes the data the same on every
    // machine: 4 + 4 * 2 = 12 bytes. A red of 242 becomes 242 * 257 = 62194, the bytes F2 F2.
    const QRgba64 rgba = color.rgba64();
    QByteArray data(kColorMagic);
    const quint16 channels[] = {rgba.red(), rgba.green(), rgba.blue(), rgba.alpha()};
    for (const quint16 channel : channels) {
        char bytes[2];
        qToBigEndian(channel, bytes);
        data.append(bytes, 2);
    }
    return data;
}

QColor IBackup3::colorFromData(const QByteArray& data)
{
    // Data of another length or with another beginning gives an invalid colour, and loadFromDict
    // then leaves the project's colour alone. The length test also keeps the reads below inside
    // the data.
    if (data.size() != 12 || !data.startsWith(kColorMagic))
        return QColor();
    quint16 channels[4];
    // Channels 0 to 3 are read at offsets 4, 6, 8 and 10, in the order colorData wrote them.
    for (int i = 0; i < 4; ++i)
        channels[i] = qFromBigEndian<quint16>(data.constData() + 4 + 2 * i);
    return QColor(QRgba64::fromRgba64(channels[0], channels[1], channels[2], channels[3]));
}

QVariantMap IBackup3::dictFromLocation(const ILocation& location)
{
    return ILocation::dictFromLocation(location);
}

ILocationPtr IBackup3::locationFromDict(const QVariantMap& dict)
{
    ILocationPtr location = ILocation::locationFromDict(dict);
    // A broken location is kept only if the volume source has an item for it. Otherwise the result
    // is null, which loadSrcLocationsFromArray skips.
    if (location && location->isBroken()) {
        const auto source = ILocationVolumeSource::shared();
        if (!source || !source->itemWithLocation(*location))
            return nullptr;
    }
    return location;
}

QVariantList IBackup3::arrayFromSrcLocations() const
{
    QVariantList array;
    for (const ILocationPtr& source : _srcLocations) {
        if (source)
            array << dictFromLocation(*source);
    }
    return array;
}

// Entries that are no dictionary, or whose location cannot be restored, are passed over, so the
// result may be shorter than the array.
QList<ILocationPtr> IBackup3::loadSrcLocationsFromArray(const QVariantList& array)
{
    QList<ILocationPtr> sources;
    for (qsizetype index = 0; index < array.size(); ++index) {
        QVariantMap dict;
        if (!ProjectDictValues::mapValue(array.at(index), &dict))
            continue;
        const ILocationPtr location = locationFromDict(dict);
        if (!location)
            continue;
        // Only a source without a tag gets one, from its place in the stored array and not from
        // its place in the result. If the entry at index 1 cannot be read, untagged sources at 0
        // and 2 get the tags 1 and 3.
        if (location->getTag() < 0)
            location->setTag(index + 1);
        sources << location;
    }
    return sources;
}

// Adds to the caller's dictionary and removes nothing from it: a value that is unset is just not
// inserted, so a key already there would stay. Pass an empty dictionary to get this project's
// state alone.
void IBackup3::saveToDict(QVariantMap& dict) const
{
    const auto key = [](const char* k) { return QLatin1String(k); };
    dict.insert(key(cnsB3Name), _name.isNull() ? QString(QLatin1String("")) : _name);
    dict.insert(key(cnsB3FileName), _fileName.isNull() ? QString(QLatin1String("")) : _fileName);
    dict.insert(key(cnsB3TagForSrcLocations), _tagForLocations);
    // An unset date has no key, and loadFromDict then leaves the field as it is. Dates are stored
    // in UTC, so a change of time zone does not shift them.
    if (_lastProcessDate.isValid())
        dict.insert(key(cnsB3LastDate), _lastProcessDate.toUTC());
    if (_nextProcessDate.isValid())
        dict.insert(key(cnsB3NextDate), _nextProcessDate.toUTC());
    if (!_lastProcessFolder.isEmpty())
        dict.insert(key(cnsB3LastFolder), _lastProcessFolder);
    if (_destLocation)
        dict.insert(key(cnsB3Destination), dictFromLocation(*_destLocation));
    if (!_projectBackupFolder.isEmpty())
        dict.insert(key(cnsB3ProjectBackupFolder), _projectBackupFolder);
    dict.insert(key(cnsB3NewForDestLocation), _targetChanged);
    dict.insert(key(cnsB3Sources), arrayFromSrcLocations());
    if (!_UUID.isEmpty())
        dict.insert(key(cnsB3ProjectUUID), _UUID);
    dict.insert(key(cnsB3Options), qint64(_options));
    const QByteArray color = colorData(_color);
    // An invalid colour gives empty data and is left out, so the next load keeps the default
    // colour.
    if (!color.isEmpty())
        dict.insert(key(cnsB3Color), color);

    // The shared form writes its filter keys first, then the backup's own two are added to the
    // same nested dictionary. loadFromDict must look for those two in there, not at the top level.
    QVariantMap filters;
    ProjectDictForms::saveFilters(*this, filters);
    filters.insert(key(cnsB3IncludeByPattern), isIncludeByPattern());
    if (!_nsIncludePattern.isNull())
        filters.insert(key(cnsB3IncludePattern), _nsIncludePattern);
    dict.insert(key(cnsB3Filters), filters);

    // A path whose name is not UTF-8 is kept as the data of its bytes, so that it still names that
    // very file after a start.
    if (!_excludePathList.isEmpty())
        dict.insert(key(cnsB3ExcludePathList), pathsForPropertyList(_excludePathList));

    // Built like the filters: the shared schedule keys, then the backup's own mount trigger. As
    // that trigger is inserted every time, the schedule dictionary is never empty.
    QVariantMap schedule;
    ProjectDictForms::saveSchedule(*this, schedule);
    schedule.insert(key(cnsB3ProcessOnMount), _processOnMount);
    dict.insert(key(cnsB3Schedule), schedule);

    dict.insert(key(cnsB3LastProcessFailed), _lastProcessFailed);
    dict.insert(key(cnsB3UseAdminPrivileges), _useAdminPrivileges);
    dict.insert(key(cnsB3Backup3Type), qint64(_backup3Type));
    dict.insert(key(cnsB3BackupCuttingNumber), _cuttingCount);
    dict.insert(key(cnsB3BackupCuttingCountItem), qint64(_cuttingCountItem));
    dict.insert(key(cnsB3BackupCuttingType), qint64(_cuttingType));
    // A plain image has no settings of its own, yet its empty dictionary still says the project
    // has an image: without it the next start could not find the image to restore from.
    if (_BDI)
        dict.insert(key(cnsB3BackupDiskImage), _BDI->saveToDict());
    else if (!_BDIStoredDict.isEmpty())
        dict.insert(key(cnsB3BackupDiskImage), _BDIStoredDict);
    dict.insert(key(cnsB3UseDiskImage), qint64(_backupTargetType));
    dict.insert(key(cnsB3DiskImagePasswordInKeychain), _BDIPasswordInKeychain);
    dict.insert(key(cnsB3DiskImageMaxSizeType), qint64(_DIMaxSizeType));
    dict.insert(key(cnsB3DiskImageMaxSizeCustomValue), _DIMaxSizeCustomValue);

    // The base writes into the same dictionary last, so for a key used by both its value would
    // replace the one set above.
    IProject::saveToDict(dict);
}

// Each key is read on its own, and for most of them a missing or unreadable value leaves the field
// as it was. The result tells only whether the name could be read; the rest is loaded either way,
// so the caller must look at the result before keeping the project.
bool IBackup3::loadFromDict(const QVariantMap& dict)
{
    using V = ProjectDictValues;
    const auto value = [](const QVariantMap& d, const char* k) { return d.value(QLatin1String(k)); };
    // These variables are reused for key after key. Each may be used only after its reader has
    // returned true, or a value from an earlier key would slip in.
    QString text;
    QDateTime date;
    qint64 number = 0;
    bool flag = false;
    double real = 0;
    QVariantMap map;
    QVariantList list;

    // 1. The name decides whether the project is kept.
    const bool named = V::stringValue(value(dict, cnsB3Name), &text);
    if (named)
        setName(text);

    // 2. Identity and last run.
    if (V::integerValue(value(dict, cnsB3TagForSrcLocations), &number))
        _tagForLocations = number;
    if (V::dateValue(value(dict, cnsB3LastDate), &date))
        setLastProcessDate(date);
    if (V::dateValue(value(dict, cnsB3NextDate), &date))
        setNextProcessDate(date);
    if (V::stringValue(value(dict, cnsB3LastFolder), &text))
        setLastProcessFolder(text);
    if (V::boolValue(value(dict, cnsProjectFullAutomount), &flag))
        setFullAutomount(flag);
    // The UUID has to be set before the file name below, whose fallback is made of the name and
    // the UUID: "Photos" with the UUID "ABC" gives "Photos_ABC".
    if (V::stringValue(value(dict, cnsB3ProjectUUID), &text))
        setUUID(text);
    if (V::stringValue(value(dict, cnsB3FileName), &text))
        setFileName(text);
    else
        setFileName(QVFormat(QStringLiteral("%@_%@"), _name, _UUID.isNull() ? QString(QLatin1String("")) : _UUID));
    if (V::boolValue(value(dict, cnsB3NewForDestLocation), &flag))
        setTargetChanged(flag);
    if (V::stringValue(value(dict, cnsB3ProjectBackupFolder), &text))
        setProjectBackupFolder(text);

    // 3. Lists of the oldest layout name their destination in a form that no longer holds.
    if (currentPropScheme() > 0 && V::mapValue(value(dict, cnsB3Destination), &map))
        setDestLocation(locationFromDict(map));

    // 4. Sources.
    if (V::listValue(value(dict, cnsB3Sources), &list))
        _srcLocations = loadSrcLocationsFromArray(list);

    // 5. Options and colour (colours archived by other systems are not ours to read: the default stays).
    quint64 bits = 0;
    if (V::unsignedValue(value(dict, cnsB3Options), &bits))
        _options = bits;
    QByteArray data;
    if (V::dataValue(value(dict, cnsB3Color), &data)) {
        // A value that is not in the form of colorData gives an invalid colour here and is not
        // set.
        const QColor color = colorFromData(data);
        if (color.isValid())
            setColor(color);
    }

    // 6.
    _backup3Type = -1;

    // 7. Filters.
    if (V::mapValue(value(dict, cnsB3Filters), &map)) {
        ProjectDictForms::loadFilters(*this, map);
        if (V::boolValue(value(map, cnsB3IncludeByPattern), &flag))
            setIncludeByPattern(flag);
        if (V::stringValue(value(map, cnsB3IncludePattern), &text))
            setIncludePattern(text);
    }

    // 8. Schedule, and the keys that only lists with a schedule carry.
    if (V::mapValue(value(dict, cnsB3Schedule), &map)) {
        // The days are narrowed to 16 bits on the way in, so only the low 16 bits of the stored
        // number count: 65537 would come out as 1.
        ProjectDictForms::loadSchedule(*this, map, [](qint64 days) { return qint16(days); });
        if (V::boolValue(value(map, cnsB3ProcessOnMount), &flag))
            setProcessOnMount(flag);

        // From here on the values come from the project's own dictionary again, no longer from the
        // schedule map. They are still read only when a schedule dictionary exists, which
        // saveToDict always writes.
        if (V::boolValue(value(dict, cnsB3UseAdminPrivileges), &flag))
            setUseAdminPrivileges(flag);
        if (V::boolValue(value(dict, cnsB3LastProcessFailed), &flag))
            setLastProcessFailed(flag);
        if (V::integerValue(value(dict, cnsB3BackupCuttingNumber), &number))
            _cuttingCount = number;
        // Unlike the count above, which keeps its value when the key is missing, the cutting type
        // and the count item fall back to 0.
        _cuttingType = V::integerValue(value(dict, cnsB3BackupCuttingType), &number) ? qint32(number) : 0;
        _cuttingCountItem = V::integerValue(value(dict, cnsB3BackupCuttingCountItem), &number) ? qint32(number) : 0;
        _inProcessList = false;
    }

    // 9. Exclude paths (the texts among the entries, and the bytes of names that are not UTF-8).
    if (V::listValue(value(dict, cnsB3ExcludePathList), &list))
        _excludePathList = pathsFromPropertyList(list);

    // 10. Disk image.
    if (V::mapValue(value(dict, cnsB3BackupDiskImage), &map)) {
        // When no image object can be made from the stored settings, the dictionary itself is
        // kept. saveToDict writes it back, so the settings outlast a start in which the image
        // could not be created.
        if (auto image = IBackup3DiskImage::createWithBackupDict(*this, map))
            setBDI(std::move(image));
        else
            _BDIStoredDict = map;
    }
    if (V::integerValue(value(dict, cnsB3UseDiskImage), &number))
        setBackupTargetType(qint32(number));
    if (V::boolValue(value(dict, cnsB3DiskImagePasswordInKeychain), &flag))
        setBDIPasswordInKeychain(flag);
    if (V::integerValue(value(dict, cnsB3DiskImageMaxSizeType), &number))
        setDIMaxSizeType(qint32(number));
    if (V::realValue(value(dict, cnsB3DiskImageMaxSizeCustomValue), &real))
        setDIMaxSizeCustomValue(real);
    // A project that writes into an image has its image object, stored or not (lists written
    // before a plain image's empty dictionary was kept name none): the image on disk is found by
    // the project's name.
    if (useBDI() && !_BDI && _BDIStoredDict.isEmpty()) {
        // Made from the project itself, so this must come after the name and the target type have
        // been loaded. If no image results, the project is still loaded, without an image object.
        if (auto image = IBackup3DiskImage::createWithBackup(*this))
            setBDI(std::move(image));
    }

    // 11. The base keys.
    IProject::loadFromDict(dict);

    // What could not be read goes back into the list as it came.
    keepUnreadableStoredFields(dict, storedFields());
    // Returned only after the unreadable values have been put aside, so a project without a name
    // has gone through the same steps as a named one.
    return named;
}

// The list has to mirror what loadFromDict reads, key by key and with the same kind of value: a
// key that is read there but not listed here is not covered when unreadable values are kept. The
// name is not listed, as a failure to read it shows in the result of loadFromDict.
QList<ProjectDictValues::Field> IBackup3::storedFields()
{
    using K = ProjectDictValues::Kind;
    // A field is a path of keys. This helper makes paths of one key for the top level; the filter
    // and schedule entries below use two, the nested dictionary first. Flags are listed as
    // numbers.
    const auto field = [](const char* k, K kind) { return ProjectDictValues::Field{{QLatin1String(k)}, kind}; };
    const QString filters = QLatin1String(cnsB3Filters);
    const QString schedule = QLatin1String(cnsB3Schedule);
    QList<ProjectDictValues::Field> fields{
        field(cnsB3TagForSrcLocations, K::Number), field(cnsB3LastDate, K::Date),     field(cnsB3NextDate, K::Date),
        field(cnsB3LastFolder, K::Text),           field(cnsB3ProjectUUID, K::Text),  field(cnsB3FileName, K::Text),
        field(cnsB3NewForDestLocation, K::Number), field(cnsB3ProjectBackupFolder, K::Text)};
    // The oldest layout named its destination in a form that no longer holds: that one is dropped.
    if (currentPropScheme() > 0)
        fields << field(cnsB3Destination, K::Dictionary);
    // The key inside the filters or the schedule must be given with its outer dictionary, as the
    // same key at the top level would name another value. The base class adds its own fields at
    // the end, matching the base call in loadFromDict.
    fields << field(cnsB3Sources, K::Dictionaries) << field(cnsB3Options, K::Number) << field(cnsB3Color, K::Data)
           << ProjectDictForms::filterAndScheduleFields()
           << ProjectDictValues::Field{{filters, QLatin1String(cnsB3IncludeByPattern)}, K::Number}
           << ProjectDictValues::Field{{filters, QLatin1String(cnsB3IncludePattern)}, K::Text}
           << ProjectDictValues::Field{{schedule, QLatin1String(cnsB3ProcessOnMount)}, K::Number}
           << field(cnsB3UseAdminPrivileges, K::Number) << field(cnsB3LastProcessFailed, K::Number)
           << field(cnsB3BackupCuttingNumber, K::Number) << field(cnsB3BackupCuttingType, K::Number)
           << field(cnsB3BackupCuttingCountItem, K::Number) << field(cnsB3ExcludePathList, K::Paths)
           << field(cnsB3BackupDiskImage, K::Dictionary) << field(cnsB3UseDiskImage, K::Number)
           << field(cnsB3DiskImagePasswordInKeychain, K::Number) << field(cnsB3DiskImageMaxSizeType, K::Number)
           << field(cnsB3DiskImageMaxSizeCustomValue, K::Number) << baseStoredFields();
    return fields;
}
