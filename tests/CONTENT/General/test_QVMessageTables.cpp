/*
 * Pins the numbered message tables, the run number prefix and the numeric values of the shared
 * codes. The tables are looked up by index, so a line inserted or moved in one of them would give
 * callers the wrong text, and the samples here would show it. Tool tips go through the
 * application's translators inside their lookup, while the other tables hand out their English
 * text. The run number comes from a counter shared by the whole process.
 */
#include "QVMessageTables.h"

#include "QVFormat.h"
#include "QVSharedCodes.h"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

TEST(QVMessageTablesTest, WorkMessages)
{
    const struct {
        int index;
        const char* text;
    } cases[] = {
        {0, ""},
        {1, "Destination volume \"%@\" is not active"},
        {4, "Backup Work Folder \"%@\" creation error"},
        {6, "Temporary folder (QV3ProcessTemporaryFolder) can not be deleted, try to delete it manually  and start "
            "backup again (%@)"},
        {8, "Destination folder has not been chosen"},
        {10, "Temporary folder (%@) can not be renamed to \"%@\""},
        {11, "Unable to create project file \"qv3Info.plist\". The folder already contains a file with the same name, "
             "which is being used by another program or in Read-only mode."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(workMessageString(c.index), QString::fromUtf8(c.text)) << c.index;
    // Translations are found by the exact source text, so tidying the blanks would change the key.
    EXPECT_EQ(workMessageString(bwmTemporaryFolderNotDeleted).count("  "), 1) << "the double blank is kept";
    // An index outside the table gives a null string on either side. The count constant is the
    // first index past the end.
    EXPECT_TRUE(workMessageString(-1).isNull());
    EXPECT_TRUE(workMessageString(kBackupWorkMessageCount).isNull());
    // The placeholders are filled in the order of the arguments: folder first, new name second.
    EXPECT_EQ(QVFormat(workMessageString(bwmTemporaryFolderNotRenamed), "/d/QV3ProcessTemporaryFolder", "b3_2024"),
              "Temporary folder (/d/QV3ProcessTemporaryFolder) can not be renamed to \"b3_2024\"");
}

TEST(QVMessageTablesTest, DestinationStatus)
{
    // Covers indices 0 to 9 in full. Entries 1 and 6 share one wording, so the text alone does not
    // tell which status was meant.
    const struct {
        int index;
        const char* text;
    } cases[] = {
        {0, ""},
        {1, "Selected backup destination is currently unavailable"},
        {2, "Backup destination is in Read-only mode"},
        {3, "Only full backup is available for the selected destination"},
        {4, "Not enough permissions to write into system disk root"},
        {5, "Not enough permissions to write into the selected folder"},
        {6, "Selected backup destination is currently unavailable"},
        {7, "Incremental backup is available for the selected destination"},
        {8, "Select a Destination"},
        {9, "Backup is available for the selected destination"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(backupDestStatus(c.index), QString::fromUtf8(c.text)) << c.index;
    // Ten is the first index past the end.
    EXPECT_TRUE(backupDestStatus(10).isNull());
}

TEST(QVMessageTablesTest, ToolTips)
{
    // A sample spread over the table, up to its last entry at 23; 24 is already outside.
    const struct {
        int index;
        const char* text;
    } cases[] = {
        {0, "Add new project"},
        {2, "Setup project Properties"},
        {5, "Add app data to the project"},
        {8, "Open Log window"},
        {14, "Run analytics before actual sync"},
        {17, "Stop the process"},
        {21, "Synchronize view"},
        {23, "Resume scheduler"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVToolTipStr(c.index), QString::fromUtf8(c.text)) << c.index;
    EXPECT_TRUE(QVToolTipStr(24).isNull());
    EXPECT_TRUE(QVToolTipStr(-1).isNull());
}

TEST(QVMessageTablesTest, TheSyncToolTipsAreSpeltInLatinLetters)
{
    const QString expected = QStringLiteral("Choose a folder to synchronize");
    EXPECT_EQ(QVToolTipStr(qttSyncFolderFirst), expected);
    EXPECT_EQ(QVToolTipStr(qttSyncFolderSecond), expected);
    // U+0430 is the Cyrillic letter that looks just like a Latin "a". On screen the two cannot be
    // told apart, but a text with the wrong one would not match its translation key.
    EXPECT_FALSE(QVToolTipStr(11).contains(QChar(0x0430)));
    // Reads the raw table as well, since the lookup function could hide a wrong source text behind
    // a translation.
    EXPECT_EQ(QByteArray(qvToolTipStrings[11]), QByteArray("Choose a folder to synchronize"));
}

namespace {
// A translation of one key, as a loaded catalogue would give it.
class OneTranslation : public QTranslator {
public:
    // Answers for a single context and source text. A null result tells Qt that there is no
    // translation here, so the English source is used.
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (QByteArray(context) == "Localizable" && QByteArray(source) == "Open Log window")
            return QStringLiteral("Protokollfenster \u00f6ffnen");
        return {};
    }
    // A QTranslator that has loaded no file reports itself as empty, and installTranslator()
    // returns false for such a one. This class answers from code, so it has to say otherwise.
    bool isEmpty() const override { return false; }
};
} // namespace

TEST(QVMessageTablesTest, ToolTipsAreLocalisedByTheirEnglishText)
{
    OneTranslation translation;
    QCoreApplication::installTranslator(&translation);
    EXPECT_EQ(QVToolTipStr(qttOpenLogWindow), QString::fromUtf8("Protokollfenster \u00f6ffnen"));
    // A text that the catalogue does not know stays in English.
    EXPECT_EQ(QVToolTipStr(qttAddProject), "Add new project");
    // The other tables are localised by their callers.
    EXPECT_EQ(backupDestStatus(bdsSelectDestination), "Select a Destination");
    QCoreApplication::removeTranslator(&translation);
    // With the translator removed the English text is back, so the lookup translates at each call
    // and keeps no earlier result.
    EXPECT_EQ(QVToolTipStr(qttOpenLogWindow), "Open Log window");
}

TEST(QVMessageTablesTest, RunNumberPrefixCounts)
{
    // Other tests in the same process may already have drawn numbers, so the first value is read
    // and not assumed to be 1.
    const QString first = QVProcessingCodeString();
    ASSERT_TRUE(first.startsWith("( ") && first.endsWith(" ) ")) << first.toStdString();
    // Takes off the two characters before the number and the three after it: "( 7 ) " has six
    // characters, which leaves one digit from position 2.
    const qint64 n = first.mid(2, first.size() - 5).toLongLong();
    EXPECT_GE(n, 1);
    // Each call uses up a number, so calling it just to look would leave a gap.
    EXPECT_EQ(QVProcessingCodeString(), QStringLiteral("( %1 ) ").arg(n + 1));
    EXPECT_EQ(QVProcessingCodeString(), QStringLiteral("( %1 ) ").arg(n + 2));
}

TEST(QVSharedCodesTest, Values)
{
    // The numbers themselves are fixed here, so reordering or inserting an enumerator fails the
    // test.
    EXPECT_EQ(GTC_UNKNOWN, 0);
    EXPECT_EQ(GTC_SYNHRONIZATION, 3);
    EXPECT_EQ(GTC_BACKUP3, 6);
    EXPECT_EQ(wesFatalErrors, 16);
    // Together these three fill the lowest three bits, clear of the 16 for fatal errors.
    EXPECT_EQ(wesWarnings | wesErrors | wesTerminateByUser, 7);
    EXPECT_EQ(peaSomeFilesVanished, 1);
    EXPECT_EQ(peaPermissionDenied, 1024);
    EXPECT_EQ(peaFSReadOnly, 2048);
    // The width is part of what is pinned: both types take eight bytes.
    EXPECT_EQ(sizeof(GeneralTaskCode), 8u);
    EXPECT_EQ(sizeof(ProcessErrorAccumulator), 8u);
    EXPECT_EQ(tpMessage, 128);
    // One byte holding 128 has to be unsigned, as a signed one ends at 127. The 2048 below needs a
    // wider type.
    EXPECT_EQ(sizeof(tpMessage), 1u);
    EXPECT_EQ(tpSystem, 2048u);
    EXPECT_EQ(sizeof(tpShowNow), 4u);
}
