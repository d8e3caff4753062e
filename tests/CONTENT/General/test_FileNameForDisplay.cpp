// A name that is not UTF-8 as the program shows it in its windows and logs: each such byte as "\xHH",
// the rest as it is; every message on its way to the logs is written so.
#include "CBFileNameCodec.h"
#include "QVLog.h"

#include <gtest/gtest.h>

TEST(FileNameForDisplay, EachByteThatIsNotUtf8ShowsAsItsHexAndTheRestAsItIs)
{
    const struct {
        QByteArray bytes;
        const char* shown;
    } cases[] = {
        {"plain.txt", "plain.txt"},
        {"caf\xe9-\xff.txt", "caf\\xE9-\\xFF.txt"},
        {"d\xc3\xa9j\xe0", "d\xc3\xa9j\\xE0"},
        {"\xf0\x9f\x98\x80 smile", "\xf0\x9f\x98\x80 smile"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fileNameForDisplay(fileNameFromBytes(c.bytes)), QString::fromUtf8(c.shown)) << c.shown;
}

TEST(FileNameForDisplay, AMessageReachesTheLogsWithTheNameAsShown)
{
    QStringList routed;
    QVSetMessageRouter([&routed](const QString& text, qint64, QObject*) { routed << text; });
    const QString name = fileNameFromBytes("caf\xe9.txt");
    QVRouteMessage(QStringLiteral("Processing \"%1\"...").arg(name), 0, nullptr);
    QVUtilLogText(name);
    QVLogWindowOutText(name);
    QVSetMessageRouter(nullptr);
    EXPECT_EQ(routed, (QStringList{QStringLiteral("Processing \"caf\\xE9.txt\"..."), QStringLiteral("caf\\xE9.txt"),
                                   QStringLiteral("caf\\xE9.txt")}));
}
