#pragma once
// The filter and schedule dictionaries that backup and synchronisation projects store alike: the
// same keys with the same kinds of value, written from a project and read into it through its own
// accessors. Each kind adds its own keys beside these. A key that is missing or holds another kind
// of value leaves the project's value as it was.
#include "IBackup3.h"
#include "ProjectDictValues.h"

#include <QVariantMap>

namespace ProjectDictForms {

// Filters: the kinds of entries left out, extended attributes and the exclude pattern.
template <class Project>
void saveFilters(const Project& project, QVariantMap& filters)
{
    const auto key = [](const char* k) { return QLatin1String(k); };
    filters.insert(key(cnsB3ExcludeInvisible), project.isExcludeInvisible());
    filters.insert(key(cnsB3ExcludeFinderData), project.isExcludeFinderData());
    filters.insert(key(cnsB3ExcludeApplications), project.isExcludeApplications());
    filters.insert(key(cnsB3ExcludeAliases), project.isExcludeAliases());
    filters.insert(key(cnsB3ExcludeExtAttrs), qint64(project.extendedAttrsProcessType()));
    filters.insert(key(cnsB3ExcludeByPattern), project.isExcludeByPattern());
    // A pattern never set is not stored.
    const QString pattern = project.getExcludePattern();
    if (!pattern.isNull())
        filters.insert(key(cnsB3ExcludePattern), pattern);
}

template <class Project>
void loadFilters(Project& project, const QVariantMap& map)
{
    using V = ProjectDictValues;
    const auto value = [&map](const char* k) { return map.value(QLatin1String(k)); };
    bool flag = false;
    qint64 number = 0;
    QString text;
    if (V::boolValue(value(cnsB3ExcludeInvisible), &flag))
        project.setExcludeInvisible(flag);
    if (V::boolValue(value(cnsB3ExcludeFinderData), &flag))
        project.setExcludeFinderData(flag);
    if (V::boolValue(value(cnsB3ExcludeApplications), &flag))
        project.setExcludeApplications(flag);
    if (V::boolValue(value(cnsB3ExcludeAliases), &flag))
        project.setExcludeAliases(flag);
    if (V::integerValue(value(cnsB3ExcludeExtAttrs), &number))
        project.setExtendedAttrsProcessType(qint32(number));
    if (V::boolValue(value(cnsB3ExcludeByPattern), &flag))
        project.setExcludeByPattern(flag);
    if (V::stringValue(value(cnsB3ExcludePattern), &text))
        project.setExcludePattern(text);
}

// The keys of both dictionaries under their key and the kinds they are read as.
inline QList<ProjectDictValues::Field> filterAndScheduleFields()
{
    using K = ProjectDictValues::Kind;
    const QString filters = QLatin1String(cnsB3Filters);
    const QString schedule = QLatin1String(cnsB3Schedule);
    QList<ProjectDictValues::Field> fields{{{filters}, K::Dictionary}, {{schedule}, K::Dictionary}};
    for (const char* k : {cnsB3ExcludeInvisible, cnsB3ExcludeFinderData, cnsB3ExcludeApplications, cnsB3ExcludeAliases,
                          cnsB3ExcludeExtAttrs, cnsB3ExcludeByPattern})
        fields.append({{filters, QLatin1String(k)}, K::Number});
    fields.append({{filters, QLatin1String(cnsB3ExcludePattern)}, K::Text});
    for (const char* k : {cnsB3UseScheduled, cnsB3ScheduleIntervalType, cnsB3TimeHH, cnsB3TimeMM, cnsB3WeekDay,
                          cnsB3MonthDay, cnsB3TimeInterval})
        fields.append({{schedule, QLatin1String(k)}, K::Number});
    return fields;
}

// Schedule: on or off, the kind of period, the time, the week days, the month day and the interval.
template <class Project>
void saveSchedule(const Project& project, QVariantMap& schedule)
{
    const auto key = [](const char* k) { return QLatin1String(k); };
    schedule.insert(key(cnsB3UseScheduled), project.isScheduled());
    schedule.insert(key(cnsB3ScheduleIntervalType), qint64(project.getScheduleIntervalType()));
    schedule.insert(key(cnsB3TimeHH), qint64(project.getScheduleTimeHH()));
    schedule.insert(key(cnsB3TimeMM), qint64(project.getScheduleTimeMM()));
    schedule.insert(key(cnsB3WeekDay), qint64(project.getScheduleWeekDay()));
    schedule.insert(key(cnsB3MonthDay), qint64(project.getScheduleMonthDay()));
    schedule.insert(key(cnsB3TimeInterval), qint64(project.getScheduleTimeInterval()));
}

// The stored week-day number becomes the project's week-day mask through weekDays.
template <class Project, class WeekDays>
void loadSchedule(Project& project, const QVariantMap& map, WeekDays weekDays)
{
    using V = ProjectDictValues;
    const auto value = [&map](const char* k) { return map.value(QLatin1String(k)); };
    bool flag = false;
    qint64 number = 0;
    if (V::boolValue(value(cnsB3UseScheduled), &flag))
        project.setScheduled(flag);
    if (V::integerValue(value(cnsB3ScheduleIntervalType), &number))
        project.setScheduleIntervalType(qint32(number));
    if (V::integerValue(value(cnsB3TimeHH), &number))
        project.setScheduleTimeHH(qint16(number));
    if (V::integerValue(value(cnsB3TimeMM), &number))
        project.setScheduleTimeMM(qint16(number));
    if (V::integerValue(value(cnsB3WeekDay), &number))
        project.setScheduleWeekDay(weekDays(number));
    if (V::integerValue(value(cnsB3MonthDay), &number))
        project.setScheduleMonthDay(qint16(number));
    if (V::integerValue(value(cnsB3TimeInterval), &number))
        project.setScheduleTimeInterval(qint16(number));
}

} // namespace ProjectDictForms
