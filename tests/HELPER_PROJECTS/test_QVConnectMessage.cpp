/*
 * Checks the JSON messages that the main application and the launcher exchange, and the date texts
 * that go with them. Most tests build a message, take its text and read that text into a second
 * message, so a value counts as kept only if it survives the JSON. Others feed in fixed texts to
 * see what is refused, and by which of the two programs. The sender's program type is a setting of
 * the whole process that goes into each message built with sender data, so a test that changes it
 * has to set it back.
 */
#include "QVConnectMessage.h"

#include "TestSupport.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {

// The object of a message's text, read back by the JSON library.
QVariantMap parsed(const QString& text)
{
    // A text that does not parse gives a null root. The cJSON calls below accept null, so the
    // caller then gets a failed check and an empty map, not a crash.
    cJSON* root = cJSON_Parse(text.toUtf8().constData());
    EXPECT_TRUE(cJSON_IsObject(root)) << text.toStdString();
    QVariantMap map;
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, root)
    {
        // Numbers and strings keep their values; anything else becomes a marker with its cJSON
        // type number, which is enough to see that the key is there.
        if (cJSON_IsNumber(item))
            map.insert(QString::fromUtf8(item->string), item->valuedouble);
        else if (cJSON_IsString(item))
            map.insert(QString::fromUtf8(item->string), QString::fromUtf8(item->valuestring));
        else
            map.insert(QString::fromUtf8(item->string), QStringLiteral("<%1>").arg(item->type));
    }
    // The tree belongs to the caller of cJSON_Parse. The map holds its own copies of the strings,
    // so it stays valid afterwards.
    cJSON_Delete(root);
    return map;
}

// Sets TZ for one scope.
class ScopedTimeZone {
public:
    // The old value is read in the member initialisers, before the body overwrites it. The C
    // library may keep using the former zone until tzset is called, hence the call after each
    // change.
    explicit ScopedTimeZone(const char* zone)
        : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone()
    {
        // qgetenv gives an empty value both for an empty TZ and for none, and the two do not mean
        // the same zone, so the flag decides whether to restore or to remove it.
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool m_had;
    QByteArray m_old;
};

} // namespace

TEST(MessageDates, NoneAndRoundTrips)
{
    EXPECT_EQ(textFromDate(QDateTime()), QStringLiteral("None"));
    // The epoch is written as no date, so that one instant cannot be carried as a text.
    EXPECT_EQ(textFromDate(QDateTime::fromSecsSinceEpoch(0)), QStringLiteral("None"));
    EXPECT_FALSE(dateFromText(QStringLiteral("None")).isValid());
    EXPECT_FALSE(dateFromText(QString()).isValid());
    EXPECT_FALSE(dateFromText(QStringLiteral("31 Feb 2026, 10:00:00 +0000")).isValid());
    // One date in each month takes every month name through writing and reading; day 28 exists in
    // all twelve.
    for (int month = 1; month <= 12; ++month) {
        const QDateTime date(QDate(2026, month, 28), QTime(23, 59, 58));
        const QString text = textFromDate(date);
        EXPECT_EQ(dateFromText(text), date) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("2026, 23:59:58 "))) << text.toStdString();
    }
    // An older text without offset reads as local time.
    EXPECT_EQ(dateFromText(QStringLiteral("5 Jan 2026, 01:02:03")), QDateTime(QDate(2026, 1, 5), QTime(1, 2, 3)));
}

TEST(MessageDates, TheRepeatedHourKeepsItsInstant)
{
    ScopedTimeZone zone("Europe/London");
    // 25 Oct 2026: 01:30 comes twice, first in summer time (+0100), then in winter time (+0000).
    const QDateTime summer(QDate(2026, 10, 25), QTime(0, 30), Qt::UTC);
    const QDateTime winter(QDate(2026, 10, 25), QTime(1, 30), Qt::UTC);
    const QString summerText = textFromDate(summer);
    const QString winterText = textFromDate(winter);
    // 00:30 UTC plus one hour and 01:30 UTC plus none show the same clock time, so the offset is
    // all that tells the two texts apart.
    EXPECT_EQ(summerText, QStringLiteral("25 Oct 2026, 01:30:00 +0100"));
    EXPECT_EQ(winterText, QStringLiteral("25 Oct 2026, 01:30:00 +0000"));
    EXPECT_EQ(dateFromText(summerText).toUTC(), summer);
    EXPECT_EQ(dateFromText(winterText).toUTC(), winter);
}

TEST(ConnectMessage, TextsThatAreNoJsonObjectGiveNoContent)
{
    // The whole text has to be one object, from the first character to the last. An array or a
    // string is refused though it is valid JSON, and so is an object with a blank before it or
    // words after it.
    const char* texts[] = {"", "not json", "[1,2]", " {\"Type\":1}", "{\"Type\":1} trailing", "{\"Type\":", "\"{}\"",
                           "qv3_cat::input_file_name"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const QVConnectMessage message = QVConnectMessage::messageWithString(QString::fromUtf8(text));
        EXPECT_FALSE(message.hasContent());
        EXPECT_EQ(message.type(), 0);
        EXPECT_EQ(message.senderProgramType(), 0);
        EXPECT_EQ(message.senderPromotionType(), 0);
        EXPECT_TRUE(message.string().isNull());
        EXPECT_FALSE(message.send());
        EXPECT_FALSE(message.isAcceptedByMainApplication());
        EXPECT_FALSE(message.isAcceptedByLauncher());
        // The type and the sender would be known here, but a bad text is not replaced by a fresh
        // message: the result stays without content.
        const QVConnectMessage retyped = QVConnectMessage::messageWithSenderAndTypeString(3, QString::fromUtf8(text));
        EXPECT_FALSE(retyped.hasContent());
    }
    // A message without a type is refused too.
    EXPECT_FALSE(QVConnectMessage::messageWithSender().send());
}

TEST(ConnectMessage, SenderDataAndTypedText)
{
    QVConnectMessage::setSenderProgramType(cptMainApplication);
    const QVConnectMessage message = QVConnectMessage::messageWithSenderAndType(cmtDataRequest);
    // The exact text is compared, which fixes the sorted order of the keys and the absence of
    // blanks.
    EXPECT_EQ(message.string(),
              QStringLiteral("{\"SenderData\":{\"ProgramType\":1,\"PromotionType\":4,\"ProtocolVersion\":1},\"Type\":3}"));

    // Retyping a text keeps its keys, sets the type and puts in this program's sender data.
    QVConnectMessage::setSenderProgramType(cptLauncher);
    // The sender object is replaced, not merged: the text brings ProgramType 7 and no
    // PromotionType, and the result has the launcher's type and promotion type 4.
    const QVConnectMessage retyped = QVConnectMessage::messageWithSenderAndTypeString(
        cmtDebug, QStringLiteral("{\"Text\":\"line\",\"SenderData\":{\"ProgramType\":7},\"Type\":2}"));
    EXPECT_EQ(retyped.type(), cmtDebug);
    EXPECT_EQ(retyped.senderProgramType(), cptLauncher);
    EXPECT_EQ(retyped.senderPromotionType(), 4);
    EXPECT_EQ(retyped.stringForKeyDefault(QStringLiteral("Text"), QStringLiteral("-")), QStringLiteral("line"));
    // Later tests in the same process would otherwise build their messages as the launcher.
    QVConnectMessage::setSenderProgramType(cptMainApplication);
}

TEST(ConnectMessage, Acceptance)
{
    // Three things have to fit: the program type of the other side, promotion type 4 and a message
    // type that runs in this direction. Type 3 runs both ways, so there the sender alone decides
    // who takes it. Type 5 is taken by the launcher from program type 1, but by nobody from
    // program type 2.
    const struct {
        const char* text;
        bool byMain;
        bool byLauncher;
    } cases[] = {
        {R"({"Type":3,"SenderData":{"ProgramType":2,"PromotionType":4}})", true, false},
        {R"({"Type":3,"SenderData":{"ProgramType":1,"PromotionType":4}})", false, true},
        {R"({"Type":4,"SenderData":{"ProgramType":2,"PromotionType":3}})", false, false},
        // A build reply needs the launcher's sender data like any other message.
        {R"({"Type":2,"SenderData":{"ProgramType":1,"PromotionType":0}})", false, false},
        {R"({"Type":2,"SenderData":{"ProgramType":2,"PromotionType":4}})", true, false},
        {R"({"Type":2})", false, false},
        {R"({"Type":5})", false, false},
        // Each type only in its own direction.
        {R"({"Type":5,"SenderData":{"ProgramType":1,"PromotionType":4}})", false, true},
        {R"({"Type":5,"SenderData":{"ProgramType":2,"PromotionType":4}})", false, false},
        {R"({"Type":1,"SenderData":{"ProgramType":2,"PromotionType":4}})", false, false},
        {R"({"Type":6,"SenderData":{"ProgramType":1,"PromotionType":4}})", false, true},
        {R"({"Type":7,"SenderData":{"ProgramType":2,"PromotionType":4}})", true, false},
        {R"({"Type":7,"SenderData":{"ProgramType":1,"PromotionType":4}})", false, false},
        {R"({"Type":8,"SenderData":{"ProgramType":1,"PromotionType":4}})", false, false},
        {R"({"Type":4,"SenderData":{"ProgramType":3,"PromotionType":4}})", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QVConnectMessage message(QString::fromUtf8(c.text));
        // No row is true for both: a message is meant for one side, and its sender, who hears it
        // on the bus too, has to drop it.
        EXPECT_EQ(message.isAcceptedByMainApplication(), c.byMain);
        EXPECT_EQ(message.isAcceptedByLauncher(), c.byLauncher);
    }
}

TEST(ConnectMessage, ValuesRoundTrip)
{
    QVConnectMessage message = QVConnectMessage::messageWithSenderAndType(cmtLaunchData);
    // Quotes, backslashes and control characters need escaping in JSON, the unpaired braces must
    // not be taken for the end of the object, and the last letters take two and three bytes in
    // UTF-8.
    const QString tricky = QString::fromUtf8("say \"hi\" \\ back\\slash\n\t tab } { \xc3\xa9\xe4\xb8\xad </script>");
    message.setStringForKey(tricky, QStringLiteral("MainAppWorkingPath"));
    message.setArrayForKey({QStringLiteral("UUID-1"), QStringLiteral("UUID-2")}, QStringLiteral("StartOnMountVolumeIdArray"));
    const QDateTime first(QDate(2026, 7, 3), QTime(4, 5, 6));
    message.setDateForKey(first, QStringLiteral("FirstProcessDate"));
    // Larger than any 32-bit integer (4294967295 at most), so the value has to stay 64 bits wide
    // all the way.
    message.setIntForKey(9000000000LL, QStringLiteral("Big"));
    message.setFloatForKey(1004.0, QStringLiteral("Build"));
    // Nothing is stored for null values or keys.
    message.setStringForKey(QString(), QStringLiteral("Null"));
    message.setDateForKey(QDateTime(), QStringLiteral("NoDate"));
    message.setDateForKey(QDateTime::fromSecsSinceEpoch(0), QStringLiteral("Epoch"));
    message.setIntForKey(1, QString());

    // Reads from the text, not from the object that was filled, so each value below has been
    // through JSON.
    const QVConnectMessage read(message.string());
    ASSERT_TRUE(read.hasContent());
    EXPECT_EQ(read.type(), cmtLaunchData);
    EXPECT_EQ(read.stringForKeyDefault(QStringLiteral("MainAppWorkingPath"), QString()), tricky);
    EXPECT_EQ(read.arrayForKey(QStringLiteral("StartOnMountVolumeIdArray")),
              QVariant(QVariantList{QStringLiteral("UUID-1"), QStringLiteral("UUID-2")}));
    EXPECT_EQ(read.dateForKeyDefault(QStringLiteral("FirstProcessDate"), QDateTime()), first);
    EXPECT_EQ(read.intForKeyDefault(QStringLiteral("Big"), 0), 9000000000LL);
    EXPECT_EQ(read.floatForKeyDefault(QStringLiteral("Build"), 0.0), 1004.0);
    // The JSON itself is searched, because the getters answer null for a missing key and could not
    // show that nothing was stored.
    for (const char* absent : {"Null", "NoDate", "Epoch"})
        EXPECT_FALSE(parsed(read.string()).contains(QLatin1String(absent))) << absent;

    // Absent keys: defaults only for numbers; texts, arrays and dates read as null.
    EXPECT_EQ(read.intForKeyDefault(QStringLiteral("Missing"), 42), 42);
    EXPECT_EQ(read.floatForKeyDefault(QStringLiteral("Missing"), 2.5), 2.5);
    EXPECT_TRUE(read.stringForKeyDefault(QStringLiteral("Missing"), QStringLiteral("d")).isNull());
    EXPECT_FALSE(read.arrayForKey(QStringLiteral("Missing")).isValid());
    EXPECT_FALSE(read.dateForKeyDefault(QStringLiteral("Missing"), first).isValid());
    // The default serves an empty key or a message without content.
    EXPECT_EQ(read.stringForKeyDefault(QString(), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(QVConnectMessage().dateForKeyDefault(QStringLiteral("FirstProcessDate"), first), first);
}

TEST(ConnectMessage, StampsSurviveTheJsonTextExactly)
{
    // Stamps decide which of two states is newer, so a loss in the last bit could turn an equal
    // stamp into an older one. The nextafter values are the direct neighbours of 800000000.3, and
    // 0.1 + 0.2 is 0.30000000000000004, which fifteen digits would shorten to 0.3. The last two
    // are the smallest positive and the largest finite double.
    const double stamps[] = {
        0.0,
        1000.5,
        800000000.3,
        std::nextafter(800000000.3, 1e9),
        std::nextafter(800000000.3, 0.0),
        0.1 + 0.2,
        1234567890.0009999,
        789012345.678 + 1e-7,
        -12.75,
        5e-324,
        1.7976931348623157e308,
    };
    for (double stamp : stamps) {
        // Hexadecimal output shows every bit, so neighbouring stamps can be told apart in a
        // failure report.
        SCOPED_TRACE(testing::Message() << std::hexfloat << stamp);
        QVConnectMessage message = QVConnectMessage::messageWithSenderAndType(cmtActiveData);
        QVAgentState state;
        // 13 has no suspension bit, yet the date is stored as given and has to arrive as well.
        state.setModifyIntervalScheduleResumeDate(13, stamp, QDateTime(QDate(2026, 12, 15), QTime(1, 18, 16), Qt::UTC));
        message.setAgentState(state);
        message.setFloatForKey(stamp, QStringLiteral("Stamp"));

        const QVConnectMessage read(message.string());
        QVAgentState back = QVAgentState::agentState();
        ASSERT_TRUE(read.getAgentStateTo(&back));
        // The same number travels twice: the state raises a negative stamp to 0, while the plain
        // key keeps it. So -12.75 comes back as 0 here and as -12.75 from "Stamp".
        EXPECT_EQ(back.modifyInterval(), stamp < 0 ? 0.0 : stamp);
        EXPECT_EQ(back.getInt(), 13);
        EXPECT_EQ(back.scheduleResumeDate(), state.scheduleResumeDate());
        EXPECT_EQ(read.floatForKeyDefault(QStringLiteral("Stamp"), 0.0), stamp);
    }
    // A stamp read from a text of the other program is kept to the last bit as well.
    const QVConnectMessage foreign(QStringLiteral(
        "{\"Type\":4,\"AgentState\":{\"State\":1,\"ModifyInterval\":800000000.30000007152557373}}"));
    QVAgentState state = QVAgentState::agentState();
    // The text has no sender data; reading the state does not depend on the message being
    // acceptable to either program.
    ASSERT_TRUE(foreign.getAgentStateTo(&state));
    EXPECT_EQ(state.modifyInterval(), 800000000.30000007152557373);
}

TEST(ConnectMessage, AgentStateObject)
{
    QVConnectMessage message = QVConnectMessage::messageWithSenderAndType(cmtStartParams);
    QVAgentState state;
    state.setModifyIntervalScheduleResumeDate(5, 3.5, QDateTime());
    message.setAgentState(state);
    EXPECT_FALSE(message.string().contains(QStringLiteral("ScheduleResumeDate")));

    QVConnectMessage empty;
    // Setting a state does not turn a message without content into one that has some.
    empty.setAgentState(state);
    EXPECT_FALSE(empty.hasContent());
    QVAgentState untouched = state;
    // The caller's state is written only on success, so it can be passed in with a value worth
    // keeping.
    EXPECT_FALSE(empty.getAgentStateTo(&untouched));
    EXPECT_FALSE(message.getAgentStateTo(nullptr));
    const QVConnectMessage noState(QStringLiteral("{\"AgentState\":{\"ModifyInterval\":9}}"));
    // State is the key that has to be there: the stamp of 9 alone is not taken over, and the
    // comparison below covers this refusal and the earlier one.
    EXPECT_FALSE(noState.getAgentStateTo(&untouched));
    EXPECT_EQ(untouched, state);
}
