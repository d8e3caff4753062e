#include "platform/SecretWipe.h"

#include <gtest/gtest.h>

using platform::unsharedCopy;
using platform::wipeSecret;

TEST(SecretWipe, EmptiesTheVariableAndSparesSharedCopies)
{
    QByteArray held = unsharedCopy(QByteArray("secret"));
    QByteArray shared = held;
    wipeSecret(shared);
    EXPECT_TRUE(shared.isEmpty());
    EXPECT_EQ(held, "secret") << "a shared copy belongs to someone else";

    QString text = unsharedCopy(QStringLiteral("pass word"));
    const QString other = unsharedCopy(text);
    EXPECT_NE(other.constData(), text.constData()) << "storage of its own";
    wipeSecret(text);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(other, "pass word");
}
