#include "platform/PropertyList.h"

#include "TestSupport.h"

#include <QDateTime>
#include <QSize>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>

using platform::PropertyList;

namespace {

QVariantMap sampleDictionary()
{
    return {
        {QStringLiteral("Name"), QStringLiteral("Grüße – 備份 <&>")},
        {QStringLiteral("Negative"), QVariant::fromValue<qint64>(-42)},
        {QStringLiteral("Big"), QVariant::fromValue<qint64>(9007199254740993LL)},
        {QStringLiteral("MinInt"), QVariant::fromValue<qint64>(std::numeric_limits<qint64>::min())},
        {QStringLiteral("MaxInt"), QVariant::fromValue<qint64>(std::numeric_limits<qint64>::max())},
        {QStringLiteral("Real"), 2.5},
        {QStringLiteral("Yes"), true},
        {QStringLiteral("No"), false},
        {QStringLiteral("Made"), QDateTime(QDate(2024, 2, 29), QTime(13, 45, 30), QTimeZone::utc())},
        {QStringLiteral("Before2001"), QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59), QTimeZone::utc())},
        {QStringLiteral("Data"), QByteArray("\x00\x01\xfe\xff", 4)},
        {QStringLiteral("EmptyData"), QByteArray()},
        {QStringLiteral("EmptyString"), QString()},
        {QStringLiteral("List"),
         QVariantList{QVariant::fromValue<qint64>(1), QStringLiteral("two"),
                      QVariantList{QVariant::fromValue<qint64>(3)},
                      QVariantMap{{QStringLiteral("four"), QVariant::fromValue<qint64>(4)}}}},
        {QStringLiteral("Empty"), QVariantMap()},
    };
}

// Values compare by content; numbers compare as numbers whatever their integer type.
void expectSame(const QVariant& expected, const QVariant& actual, const QString& where)
{
    SCOPED_TRACE(where.toStdString());
    const int type = expected.metaType().id();
    if (type == QMetaType::QVariantMap) {
        ASSERT_EQ(actual.metaType().id(), QMetaType::QVariantMap);
        const QVariantMap e = expected.toMap(), a = actual.toMap();
        ASSERT_EQ(e.keys(), a.keys());
        for (auto it = e.cbegin(); it != e.cend(); ++it)
            expectSame(it.value(), a.value(it.key()), where + QLatin1Char('/') + it.key());
    } else if (type == QMetaType::QVariantList) {
        ASSERT_EQ(actual.metaType().id(), QMetaType::QVariantList);
        const QVariantList e = expected.toList(), a = actual.toList();
        ASSERT_EQ(e.size(), a.size());
        for (qsizetype i = 0; i < e.size(); ++i)
            expectSame(e[i], a[i], where + QLatin1Char('[') + QString::number(i) + QLatin1Char(']'));
    } else if (type == QMetaType::LongLong || type == QMetaType::Int) {
        ASSERT_EQ(actual.metaType().id(), QMetaType::LongLong);
        EXPECT_EQ(expected.toLongLong(), actual.toLongLong());
    } else if (type == QMetaType::QDateTime) {
        ASSERT_EQ(actual.metaType().id(), QMetaType::QDateTime);
        EXPECT_EQ(expected.toDateTime().toMSecsSinceEpoch(), actual.toDateTime().toMSecsSinceEpoch());
    } else if (type == QMetaType::QString) {
        ASSERT_EQ(actual.metaType().id(), QMetaType::QString);
        EXPECT_EQ(expected.toString(), actual.toString());
    } else {
        EXPECT_EQ(expected, actual);
        EXPECT_EQ(expected.metaType(), actual.metaType());
    }
}

} // namespace

TEST(PropertyList, RoundTripsEveryTypeInBothForms)
{
    const QVariantMap dict = sampleDictionary();
    for (auto format : {PropertyList::Format::Xml, PropertyList::Format::Binary}) {
        QByteArray data;
        QString error;
        ASSERT_TRUE(PropertyList::toData(dict, &data, format, &error)) << error.toStdString();
        QVariant back;
        ASSERT_TRUE(PropertyList::fromData(data, &back, &error)) << error.toStdString();
        expectSame(dict, back, format == PropertyList::Format::Xml ? QStringLiteral("xml") : QStringLiteral("bin"));
    }
}

TEST(PropertyList, WritesXmlFileAtomicallyAndReadsItBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Projects.plist"));
    QString error;
    ASSERT_TRUE(PropertyList::writeFile(path, sampleDictionary(), PropertyList::Format::Xml, &error))
        << error.toStdString();
    EXPECT_TRUE(testsupport::readFile(path).startsWith("<?xml"));
    QVariantMap back;
    ASSERT_TRUE(PropertyList::readDictionary(path, &back, &error)) << error.toStdString();
    expectSame(sampleDictionary(), back, QStringLiteral("file"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file left";
}

// Files written by another property-list writer, in both forms.
TEST(PropertyList, ReadsForeignXmlAndBinaryFiles)
{
    for (const char* name : {"plist/binary.plist", "plist/xml.plist"}) {
        SCOPED_TRACE(name);
        QVariantMap dict;
        QString error;
        ASSERT_TRUE(PropertyList::readDictionary(testsupport::fixturePath(QString::fromLatin1(name)), &dict, &error))
            << error.toStdString();
        EXPECT_EQ(dict.value(QStringLiteral("Name")).toString(), QStringLiteral("Grüße – 備份"));
        EXPECT_EQ(dict.value(QStringLiteral("Negative")).toLongLong(), -42);
        EXPECT_EQ(dict.value(QStringLiteral("Big")).toLongLong(), 9007199254740993LL);
        EXPECT_EQ(dict.value(QStringLiteral("MinInt")).toLongLong(), std::numeric_limits<qint64>::min());
        EXPECT_EQ(dict.value(QStringLiteral("Real")).toDouble(), 2.5);
        EXPECT_EQ(dict.value(QStringLiteral("Yes")).metaType().id(), QMetaType::Bool);
        EXPECT_TRUE(dict.value(QStringLiteral("Yes")).toBool());
        EXPECT_FALSE(dict.value(QStringLiteral("No")).toBool());
        EXPECT_EQ(dict.value(QStringLiteral("Made")).toDateTime(),
                  QDateTime(QDate(2024, 2, 29), QTime(13, 45, 30), QTimeZone::utc()));
        EXPECT_EQ(dict.value(QStringLiteral("Data")).toByteArray(), QByteArray("\x00\x01\xfe\xff", 4));
        const QVariantList list = dict.value(QStringLiteral("List")).toList();
        ASSERT_EQ(list.size(), 4);
        EXPECT_EQ(list[3].toMap().value(QStringLiteral("four")).toLongLong(), 4);
        EXPECT_TRUE(dict.value(QStringLiteral("Empty")).toMap().isEmpty());
    }
}

TEST(PropertyList, RefusesWhatIsNotAPropertyList)
{
    const struct {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"empty", QByteArray()},
        {"text", QByteArray("hello world")},
        {"cut xml", QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>")},
        {"cut binary", QByteArray("bplist00\xd1\x01\x02", 11)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QVariant value = QStringLiteral("untouched");
        QString error;
        EXPECT_FALSE(PropertyList::fromData(c.data, &value, &error));
        EXPECT_FALSE(error.isEmpty());
    }

    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(PropertyList::readFile(dir.filePath(QStringLiteral("missing.plist")), nullptr, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("missing.plist")));
    const QString arrayFile = dir.filePath(QStringLiteral("array.plist"));
    ASSERT_TRUE(PropertyList::writeFile(arrayFile, QVariantList{QStringLiteral("a")}));
    EXPECT_FALSE(PropertyList::readDictionary(arrayFile, nullptr, &error));
}

TEST(PropertyList, RefusesValuesWithoutAPropertyListForm)
{
    const QVariant cases[] = {
        QVariant(),
        QVariant(QDateTime()),
        QVariantMap{{QStringLiteral("nested"), QVariantList{QVariant::fromValue(QSize(1, 2))}}},
        QDateTime(QDate(2100, 1, 1), QTime(0, 0), QTimeZone::utc()), // past the 32-bit seconds range
    };
    for (const QVariant& v : cases) {
        QByteArray data;
        QString error;
        EXPECT_FALSE(PropertyList::toData(v, &data, PropertyList::Format::Xml, &error)) << v.typeName();
        EXPECT_FALSE(error.isEmpty());
    }
}
