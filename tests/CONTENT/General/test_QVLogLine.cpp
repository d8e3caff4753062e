/*
 * Checks how one log line is put together from a text, a set of option bits, a sender and a time.
 * Time and sender are passed in as plain values, so the expected lines can be written out byte for
 * byte. The helpers that shorten a text and describe a sender are tested on their own as well. The
 * describer is process-wide and is set back to its default at the end of its test.
 */
#include "QVLogLine.h"

#include "MessageOptions.h"

#include <gtest/gtest.h>

namespace {

const QDateTime kNow(QDate(2026, 3, 4), QTime(5, 6, 7));

// The code carries its own trailing blank, so it can be placed directly before the text.
RouterSender project(const QByteArray& name = "Alpha", const QByteArray& code = "( 7 ) ")
{
    RouterSender s;
    s.isProject = true;
    s.name = QString::fromUtf8(name);
    s.utf8Name = name;
    s.utf8StringCode = code;
    return s;
}

} // namespace

TEST(QVLogLine, OptionsChooseThePartsOfALine)
{
    // The parts come in a fixed order: tab, time, quoted name, code, text without its closing dot.
    // A bit that asks for name or code has no effect when the sender is no project, as in the
    // "Nobody's run" case.
    const struct {
        const char* name;
        QByteArray text;
        qint64 options;
        bool fromProject;
        QByteArray line;
    } cases[] = {
        {"text alone", "Copied.", kOptFullLog, true, "Copied\n"},
        {"time stamp", "Exit", kOptFullLog | moTime, false, "2026-03-04 05:06:07 Exit\n"},
        {"a run line", "Run started.", kOptRunStatusLogNow, true, "2026-03-04 05:06:07 \"Alpha\" ( 7 ) Run started\n"},
        {"name and number need a project", "Nobody's run.", kOptRunStatusLogNow, false,
         "2026-03-04 05:06:07 Nobody's run\n"},
        {"the log window implies the name", "Named", kOptLogWindow, true, "\"Alpha\" Named\n"},
        {"the full log alone names nobody", "Plain", kOptFullLog | moProjectCode, true, "( 7 ) Plain\n"},
        {"tab first", "Tabbed", kOptFullLog | moTab | moTime, false, "\t2026-03-04 05:06:07 Tabbed\n"},
        {"banner ignores tab, time, name and code", "Banner",
         kOptFullLog | moBanner | moTab | moTime | moProjectName | moProjectCode, true, ">>>>>>>>>>>   Banner\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QVLogLine::routedLine(c.text, c.options, c.fromProject ? project() : RouterSender(), kNow), c.line);
    }
}

TEST(QVLogLine, ShownTextIsCutAndLosesOneDot)
{
    // Cut to 4999 bytes between characters: 1666 three-byte characters; the dot after them is gone.
    const QByteArray euros = QByteArray("\xe2\x82\xac").repeated(2000) + '.';
    // 1666 characters take 4998 bytes; one more would need 5001 and pass the limit.
    EXPECT_EQ(QVLogLine::shownText(euros), QByteArray("\xe2\x82\xac").repeated(1666));
    // One closing dot goes unless another dot stands before it: "Done." loses it, "Wait.." and
    // "..." stay as they are, and a lone "." leaves nothing.
    const struct {
        QByteArray text;
        QByteArray shown;
    } cases[] = {{"Done.", "Done"}, {"Wait..", "Wait.."}, {"...", "..."}, {".", ""}, {"", ""}, {"a.b", "a.b"}};
    for (const auto& c : cases)
        EXPECT_EQ(QVLogLine::shownText(c.text), c.shown) << c.text.constData();
}

TEST(QVLogLine, Utf8PrefixEndsBetweenCharacters)
{
    // The characters end at bytes 1, 3 and 6. A limit of 2 falls inside the second one and steps
    // back to "a", and 5 steps back to 3. Negative limits give an empty text, limits past the end
    // the whole of it.
    const QByteArray text = "a\xc3\xa9\xe2\x82\xac"; // a, 2-byte, 3-byte
    const struct {
        qsizetype max;
        QByteArray prefix;
    } cases[] = {{-1, ""}, {0, ""}, {1, "a"}, {2, "a"}, {3, "a\xc3\xa9"}, {5, "a\xc3\xa9"}, {6, text}, {60, text}};
    for (const auto& c : cases)
        EXPECT_EQ(QVLogLine::utf8Prefix(text, c.max), c.prefix) << c.max;
}

TEST(QVLogLine, SendersAreDescribedByTheInstalledDescriber)
{
    QObject stranger;
    // The default: an object that is no project names nobody.
    EXPECT_FALSE(QVLogLine::describeSender(&stranger).isProject);
    QVLogLine::setSenderDescriber([](QObject*) { return project("Beta", "( 2 ) "); });
    EXPECT_EQ(QVLogLine::describeSender(&stranger).utf8Name, "Beta");
    EXPECT_FALSE(QVLogLine::describeSender(nullptr).isProject) << "no sender, no project";
    // A null describer brings the default back, so later tests do not see the "Beta" project.
    QVLogLine::setSenderDescriber(nullptr);
    EXPECT_FALSE(QVLogLine::describeSender(&stranger).isProject);
}
