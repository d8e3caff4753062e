/*
 * Tests turning xorriso's text output into a description of the medium. One table covers the
 * profile names and whether each type can be rewritten; the other test feeds whole reports to
 * parse() and checks state, session count and free space. A drive without a disc is a valid answer
 * with ok set, whereas output that only reports a failure leaves ok false.
 */
#include "DiscMediaInfo.h"

#include <QList>
#include <gtest/gtest.h>

using platform::DiscMediaInfo;
using platform::DiscMediaState;
using platform::DiscMediaType;

TEST(DiscMediaInfo, MediaTypesFromXorrisoProfileNames)
{
    struct Case {
        const char* text;
        DiscMediaType type;
        bool rewritable;
    };
    // Several names begin with another one: CD-R starts both CD-RW and CD-ROM, and DVD+RW starts
    // DVD+RW/DL, so a match on the shorter name must not win. Text after the name, such as the
    // recording mode, does not change the type. The last row contains DVD-R but does not start
    // with it, and must stay Unknown.
    const QList<Case> cases = {
        {"CD-R", DiscMediaType::CDR, false},
        {"CD-RW", DiscMediaType::CDRW, true},
        {"CD-ROM", DiscMediaType::CDROM, false},
        {"DVD-R sequential recording", DiscMediaType::DVDR, false},
        {"DVD-R/DL sequential recording", DiscMediaType::DVDRDL, false},
        {"DVD-RW restricted overwrite", DiscMediaType::DVDRW, true},
        {"DVD-RW sequential recording", DiscMediaType::DVDRW, true},
        {"DVD+R", DiscMediaType::DVDPlusR, false},
        {"DVD+R/DL", DiscMediaType::DVDPlusRDL, false},
        {"DVD+RW", DiscMediaType::DVDPlusRW, true},
        {"DVD+RW/DL", DiscMediaType::DVDPlusRWDL, true},
        {"DVD-RAM", DiscMediaType::DVDRAM, true},
        {"DVD-ROM", DiscMediaType::DVDROM, false},
        {"BD-R sequential recording", DiscMediaType::BDR, false},
        {"BD-R random recording", DiscMediaType::BDR, false},
        {"BD-RE", DiscMediaType::BDRE, true},
        {"BD-ROM", DiscMediaType::BDROM, false},
        {"stdio file, overwriteable", DiscMediaType::ImageFile, true},
        {"is not present", DiscMediaType::None, false},
        {"", DiscMediaType::None, false},
        {"HD DVD-R", DiscMediaType::Unknown, false},
    };
    for (const Case& c : cases) {
        DiscMediaInfo info;
        info.type = DiscMediaInfo::typeFromText(QString::fromLatin1(c.text));
        EXPECT_EQ(info.type, c.type) << c.text;
        EXPECT_EQ(info.isRewritable(), c.rewritable) << c.text;
    }
}

TEST(DiscMediaInfo, ReadsTheStateAndTheFreeSpaceOfAToc)
{
    // The summary counts 2 sessions although the layout lists a single ISO session, so the count
    // has to come from the summary line. Free space is given there only as a rounded 4.3g; the
    // exact figure is the sector count in the Media space line, and 2254000 sectors of 2048 bytes
    // are about that size.
    const QByteArray appendable = "xorriso 1.5.4 : RockRidge filesystem manipulator, libburnia project.\n\n"
                                  "Drive current: -outdev '/dev/sr0'\n"
                                  "Media current: DVD+R\n"
                                  "Media status : is written , is appendable\n"
                                  "Media summary: 2 sessions, 309 data blocks,  618k data, 4.3g free\n"
                                  "Drive type   : vendor 'ASUS' product 'DRW-24D5MT' revision '1.00'\n"
                                  "TOC layout   : Idx ,  sbsector ,       Size , Volume Id\n"
                                  "ISO session  :   1 ,        32 ,       178s , Backup Disc 2024.06.01\n"
                                  "Media space  : 2254000s\n"
                                  "After commit : 2254000s\n";
    const DiscMediaInfo info = DiscMediaInfo::parse(appendable);
    EXPECT_TRUE(info.ok);
    EXPECT_EQ(info.type, DiscMediaType::DVDPlusR);
    EXPECT_EQ(info.typeText, QStringLiteral("DVD+R"));
    EXPECT_EQ(info.state, DiscMediaState::Appendable);
    EXPECT_EQ(info.sessions, 2);
    EXPECT_EQ(info.freeSectors, 2254000);
    // The space offered for data is smaller than the free space, as a fixed reserve for the
    // session itself is taken off.
    EXPECT_EQ(info.freeSectorsForData(), 2254000 - DiscMediaInfo::SessionReserveSectors);

    const DiscMediaInfo blank = DiscMediaInfo::parse("Media current: CD-RW\nMedia status : is blank\n"
                                                     "Media summary: 0 sessions, 0 data blocks, 0 data, 703m free\n"
                                                     "Media space  : 359847s\n");
    EXPECT_EQ(blank.state, DiscMediaState::Blank);
    EXPECT_EQ(blank.sessions, 0);

    const DiscMediaInfo closed = DiscMediaInfo::parse("Media current: CD-R\nMedia status : is written , is closed\n"
                                                      "Media space  : 0s\n");
    EXPECT_EQ(closed.state, DiscMediaState::Closed);
    // Taking the reserve from 0 free sectors would go below zero, so the result stops at 0.
    EXPECT_EQ(closed.freeSectorsForData(), 0);

    const DiscMediaInfo empty = DiscMediaInfo::parse("Drive current: -outdev '/dev/sr0'\nMedia current: is not present\n"
                                                     "Media status : is not present\n");
    EXPECT_TRUE(empty.ok);
    EXPECT_FALSE(empty.isPresent());
    EXPECT_EQ(empty.freeSectors, 0);

    // The text has no line about the medium at all, only the failure message.
    EXPECT_FALSE(DiscMediaInfo::parse("xorriso : FAILURE : Cannot acquire drive\n").ok);
}
