#include "platform/PropertyList.h"

#include "TestSupport.h"

#include <QDateTime>
#include <QFile>
#include <QSize>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Caps the memory this process may take for as long as the object lives, so that a reader that runs
// away fails the test instead of exhausting the machine.
class ScopedDataLimit {
public:
    explicit ScopedDataLimit(rlim_t extraBytes)
    {
        m_set = ::getrlimit(RLIMIT_DATA, &m_old) == 0;
        rlimit limit = m_old;
        limit.rlim_cur = std::min<rlim_t>(m_old.rlim_cur, currentDataBytes() + extraBytes);
        m_set = m_set && ::setrlimit(RLIMIT_DATA, &limit) == 0;
    }
    ~ScopedDataLimit()
    {
        if (m_set)
            ::setrlimit(RLIMIT_DATA, &m_old);
    }

private:
    static rlim_t currentDataBytes()
    {
        for (const QByteArray& line : testsupport::readFile(QStringLiteral("/proc/self/status")).split('\n')) {
            if (line.startsWith("VmData:"))
                return rlim_t(line.mid(7).trimmed().split(' ').value(0).toULongLong()) * 1024;
        }
        return 0;
    }

    rlimit m_old {};
    bool m_set = false;
};

struct TimedRead {
    bool answered = false;
    bool ok = false;
    QString error;
    QVariant value;
};

// Reads a file on a thread of its own and waits at most the given time. A reader still stuck after
// it (opening a FIFO that nobody writes) is let go by a writer that opens and closes the FIFO.
TimedRead readWithin(const QString& path, std::chrono::seconds limit)
{
    TimedRead outcome;
    std::future<void> pending = std::async(std::launch::async, [&outcome, path] {
        try {
            outcome.ok = PropertyList::readFile(path, &outcome.value, &outcome.error);
        } catch (const std::exception& e) {
            outcome.ok = false;
            outcome.error = QStringLiteral("threw: ") + QString::fromLocal8Bit(e.what());
        }
    });
    outcome.answered = pending.wait_for(limit) == std::future_status::ready;
    while (pending.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    }
    return outcome;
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

// Whatever stands under a property list's name, a read answers at once, takes bounded memory and
// never throws; only a regular file (or a symbolic link to one) within the size limit is parsed.
TEST(PropertyList, ReadsOnlyRegularFilesOfBoundedSize)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString xmlFixture = testsupport::fixturePath(QStringLiteral("plist/xml.plist"));
    const QString binaryFixture = testsupport::fixturePath(QStringLiteral("plist/binary.plist"));
    using Make = std::function<bool(const QString&)>;
    const struct {
        const char* name;
        Make make;
        const char* failure; // in the error text; nullptr: the read succeeds
    } cases[] = {
        {"xml file", [&](const QString& p) { return QFile::copy(xmlFixture, p); }, nullptr},
        {"binary file", [&](const QString& p) { return QFile::copy(binaryFixture, p); }, nullptr},
        {"symlink to a regular file", [&](const QString& p) { return QFile::link(xmlFixture, p); }, nullptr},
        {"symlink to /dev/zero", [](const QString& p) { return QFile::link(QStringLiteral("/dev/zero"), p); },
         "a device, not a regular file"},
        {"FIFO", [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; },
         "a FIFO, not a regular file"},
        {"symlink to a FIFO",
         [&](const QString& p) {
             const QString fifo = p + QStringLiteral(".fifo");
             return ::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0 && QFile::link(fifo, p);
         },
         "a FIFO, not a regular file"},
        {"folder", [](const QString& p) { return QDir().mkdir(p); }, "a folder, not a regular file"},
        {"oversized sparse file",
         [](const QString& p) {
             QFile f(p);
             return f.open(QIODevice::WriteOnly) && f.resize(PropertyList::kMaxFileBytes + 1);
         },
         "larger than"},
        {"empty file", [](const QString& p) { return testsupport::writeFile(p, QByteArray()); }, "empty"},
        {"garbage", [](const QString& p) { return testsupport::writeFile(p, QByteArray("\x01\xffnot <plist")); },
         "not a property list"},
        {"missing", [](const QString&) { return true; }, "No such file"},
    };
    ScopedDataLimit memory(rlim_t(1) << 30);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("case%1.plist").arg(++n));
        ASSERT_TRUE(c.make(path));
        const TimedRead read = readWithin(path, std::chrono::seconds(10));
        ASSERT_TRUE(read.answered) << "the read did not return";
        if (!c.failure) {
            EXPECT_TRUE(read.ok) << read.error.toStdString();
            EXPECT_EQ(read.value.toMap().value(QStringLiteral("Negative")).toLongLong(), -42);
            continue;
        }
        EXPECT_FALSE(read.ok);
        EXPECT_TRUE(read.error.contains(QLatin1String(c.failure))) << read.error.toStdString();
        EXPECT_TRUE(read.error.contains(path)) << read.error.toStdString();
    }
}
