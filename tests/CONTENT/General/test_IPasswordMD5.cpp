/*
 * Checks a 16-byte MD5 password digest against published digests, against Qt's own MD5 and against
 * its own accessors. Digests are built from a text, from a byte array or from a raw pointer, then
 * read back as bytes and matched against a password. Two kinds of refusal run through the tests:
 * the factories for a text and for a pointer return an empty optional, while the one for a byte
 * array returns an empty digest. The tests share no state, so their order does not matter.
 */
#include "IPasswordMD5.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

namespace {

// toHex() writes lower-case digits without separators, which is how the digests in the tables are
// spelled, so the two compare as plain bytes.
QByteArray hex(const IPasswordMD5& digest) { return digest.data().toHex(); }

} // namespace

TEST(IPasswordMD5, DigestsOfTheStandardTestSuite)
{
    // The test suite of RFC 1321, appendix A.5.
    const struct {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        const IPasswordMD5 expected = IPasswordMD5::createWithData(QByteArray::fromHex(c.digest));
        // createWithData() turns data of a wrong length into an empty digest, so a digit lost in
        // the table stops the row here instead of failing in the comparisons below.
        ASSERT_FALSE(expected.isEmpty());

        // md5() is the raw step and accepts the empty text too; only createWithPassword() refuses
        // it. The check after it reads 16 bytes from this buffer.
        unsigned char raw[IPasswordMD5::kLength] = {};
        ASSERT_TRUE(IPasswordMD5::md5(QByteArray(c.text), raw));
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(raw), 16).toHex(), QByteArray(c.digest));

        // The empty text makes no digest, but is checked like any other text.
        const std::optional<IPasswordMD5> made = IPasswordMD5::createWithPassword(text);
        if (text.isEmpty()) {
            EXPECT_FALSE(made.has_value());
        } else {
            ASSERT_TRUE(made.has_value());
            EXPECT_EQ(hex(*made), QByteArray(c.digest));
            EXPECT_TRUE(made->isEqualToMD5(&expected));
        }
        EXPECT_TRUE(expected.correspondsToPassword(text));
        // One more character must break the match. For the empty row this asks whether "x" matches
        // the digest of nothing.
        EXPECT_FALSE(expected.correspondsToPassword(text + QStringLiteral("x")));
    }
}

TEST(IPasswordMD5, DigestsTheUtf8BytesOfThePassword)
{
    // The texts need one to four bytes per character in UTF-8. The key emoji is also two QChar
    // units, so digesting UTF-16 units or one byte per unit would show up here.
    const QString passwords[] = {
        QStringLiteral(u"pässwörd"),
        QStringLiteral(u"密码 ✓"),
        QStringLiteral(u"emoji \U0001F511 key"),
        QStringLiteral("plain ascii"),
    };
    for (const QString& password : passwords) {
        SCOPED_TRACE(password.toStdString());
        const std::optional<IPasswordMD5> digest = IPasswordMD5::createWithPassword(password);
        ASSERT_TRUE(digest.has_value());
        // In UTF-8 "pässwörd" has 10 bytes, as ä and ö take two each; in Latin-1 it has 8. That is
        // why the last check of this test expects no match.
        EXPECT_EQ(digest->data(), QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5));
        EXPECT_TRUE(digest->correspondsToPassword(password));
    }
    // Latin-1 bytes of the same text are another password.
    const IPasswordMD5 latin1 = IPasswordMD5::createWithData(
        QCryptographicHash::hash(QStringLiteral(u"pässwörd").toLatin1(), QCryptographicHash::Md5));
    EXPECT_FALSE(latin1.correspondsToPassword(QStringLiteral(u"pässwörd")));
}

TEST(IPasswordMD5, EmptyDigestsAndDataOfOtherLengths)
{
    EXPECT_TRUE(IPasswordMD5::create().isEmpty());
    EXPECT_EQ(IPasswordMD5::create().data(), QByteArray(16, '\0'));
    EXPECT_FALSE(IPasswordMD5::createWithPassword(QString()).has_value());
    EXPECT_FALSE(IPasswordMD5::createWithPassword(QStringLiteral("")).has_value());
    EXPECT_FALSE(IPasswordMD5::createWithArray(nullptr).has_value());

    // The digest of "abc" from the table above, so that the one valid row can be matched against a
    // known password.
    const QByteArray sixteen = QByteArray::fromHex("900150983cd24fb0d6963f7d28e17f72");
    const struct {
        const char* what;
        QByteArray data;
        bool filled;
    } cases[] = {
        {"15 bytes", sixteen.left(15), false},
        {"17 bytes", sixteen + QByteArray(1, 'x'), false},
        {"no data", QByteArray(), false},
        {"16 bytes", sixteen, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const IPasswordMD5 digest = IPasswordMD5::createWithData(c.data);
        EXPECT_EQ(digest.isEmpty(), !c.filled);
        EXPECT_EQ(digest.correspondsToPassword(QStringLiteral("abc")), c.filled);

        // The digest already holds the same sixteen bytes as the valid row, so the data check
        // holds for each row and only the returned flag tells a taken value from a refused one.
        IPasswordMD5 kept = IPasswordMD5::createWithData(sixteen);
        EXPECT_EQ(kept.setFromData(c.data), c.filled);
        EXPECT_EQ(kept.data(), sixteen); // a wrong length leaves it as it was
    }

    // The empty text never matches "no password", and no digest matches a null text.
    EXPECT_FALSE(IPasswordMD5::create().correspondsToPassword(QStringLiteral("")));
    EXPECT_FALSE(IPasswordMD5::create().correspondsToPassword(QString()));
    EXPECT_FALSE(IPasswordMD5::createWithData(sixteen).correspondsToPassword(QString()));
}

TEST(IPasswordMD5, ArraysCopiesAndComparison)
{
    const QByteArray bytes = QByteArray::fromHex("0cc175b9c0f1b6a831c399e269772661");
    // Points into the buffer of bytes, which therefore has to stay alive and unchanged until the
    // last use of raw.
    const auto* raw = reinterpret_cast<const unsigned char*>(bytes.constData());
    const std::optional<IPasswordMD5> fromArray = IPasswordMD5::createWithArray(raw);
    ASSERT_TRUE(fromArray.has_value());
    EXPECT_EQ(fromArray->data(), bytes);
    EXPECT_TRUE(fromArray->correspondsToPassword(QStringLiteral("a")));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(fromArray->pmd5Array()), 16), bytes);

    unsigned char copy[16] = {};
    // The form with an argument fills the caller's buffer, which needs room for 16 bytes; the form
    // above hands out a pointer to read from.
    fromArray->pmd5Array(copy);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(copy), 16), bytes);

    IPasswordMD5 other;
    EXPECT_FALSE(other.isEqualToMD5(&*fromArray));
    other.setFromArray(raw);
    EXPECT_TRUE(other.isEqualToMD5(&*fromArray));
    EXPECT_TRUE(other == *fromArray);
    // A null pointer compares as different, even from a filled digest.
    EXPECT_FALSE(other.isEqualToMD5(nullptr));
    other.setFromArray(nullptr); // nothing happens
    EXPECT_TRUE(other == *fromArray);

    other.setEmpty();
    EXPECT_TRUE(other.isEmpty());
    EXPECT_TRUE(other == IPasswordMD5::create());
}
