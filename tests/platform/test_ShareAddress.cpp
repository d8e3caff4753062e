#include "platform/NetworkMounts/ShareAddress.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

using platform::ShareAddress;

namespace {

struct ParseCase {
    const char* url;
    const char* scheme;
    const char* domain;
    const char* user;
    const char* password;
    const char* host;
    int port;
    const char* path;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.url; }

class ShareAddressParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ShareAddressParse, SplitsTheURL)
{
    const ParseCase& c = GetParam();
    QString reason;
    const auto address = ShareAddress::parse(QString::fromUtf8(c.url), &reason);
    ASSERT_TRUE(address.has_value()) << reason.toStdString();
    EXPECT_EQ(address->scheme, QString::fromUtf8(c.scheme));
    EXPECT_EQ(address->domain, QString::fromUtf8(c.domain));
    EXPECT_EQ(address->user, QString::fromUtf8(c.user));
    EXPECT_EQ(address->password, QString::fromUtf8(c.password));
    EXPECT_EQ(address->host, QString::fromUtf8(c.host));
    EXPECT_EQ(address->port, c.port);
    EXPECT_EQ(address->path, QString::fromUtf8(c.path));
}

INSTANTIATE_TEST_SUITE_P(
    Urls, ShareAddressParse,
    ::testing::Values(ParseCase{"smb://server/Share", "smb", "", "", "", "server", -1, "/Share"},
                      ParseCase{"cifs://WORK;anna:s3cr%2Ct@nas.local:1445/Backups/Mac/", "smb", "WORK", "anna",
                                "s3cr,t", "nas.local", 1445, "/Backups/Mac"},
                      ParseCase{"nfs://10.0.0.5/export/backup", "nfs", "", "", "", "10.0.0.5", -1, "/export/backup"},
                      ParseCase{"sftp://bob@[::1]:2222/home/bob", "sftp", "", "bob", "", "::1", 2222, "/home/bob"},
                      ParseCase{"sftp://bob:pa%20ss@host", "sftp", "", "bob", "pa ss", "host", -1, ""},
                      ParseCase{"afp://mac.local/Time", "afp", "", "", "", "mac.local", -1, "/Time"}));

class ShareAddressRefused : public ::testing::TestWithParam<const char*> {};

TEST_P(ShareAddressRefused, IsNotHandedToATool)
{
    QString reason;
    EXPECT_FALSE(ShareAddress::parse(QString::fromUtf8(GetParam()), &reason).has_value());
    EXPECT_FALSE(reason.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Urls, ShareAddressRefused,
                         ::testing::Values("smb://server/share,password=x",         // comma in the share
                                           "smb://server/my%20share",               // white space
                                           "smb://server/%09tab",                   // control character
                                           "nfs://server/-o%20x",                   // leading "-" in the path
                                           "sftp://-oProxyCommand=x@server/home",   // leading "-" in the user
                                           "sftp://a%2Cb@server/home",              // comma in the user
                                           "sftp://a%40b@server/home",              // "@" in the user
                                           "smb://user:li%0Ane@server/share",       // line break in the password
                                           "smb:///share",                          // no server
                                           "smb://server/share?x=1",                // query
                                           "not a url at all", ""));

TEST(ShareAddress, URLWithoutPasswordKeepsEverythingElse)
{
    const auto address = ShareAddress::parse(QStringLiteral("smb://WORK;anna:secret@nas:1445/Back%20ups2"));
    // The space makes it refused; the same share without it is taken.
    EXPECT_FALSE(address.has_value());
    const auto ok = ShareAddress::parse(QStringLiteral("smb://WORK;anna:secret@nas:1445/Backups"));
    ASSERT_TRUE(ok.has_value());
    const QString url = ok->urlWithoutPassword();
    EXPECT_FALSE(url.contains(QLatin1String("secret")));
    const auto again = ShareAddress::parse(url);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->domain, QStringLiteral("WORK"));
    EXPECT_EQ(again->user, QStringLiteral("anna"));
    EXPECT_EQ(again->host, QStringLiteral("nas"));
    EXPECT_EQ(again->port, 1445);
    EXPECT_EQ(again->path, QStringLiteral("/Backups"));
    EXPECT_TRUE(again->password.isEmpty());
}

TEST(ShareAddress, HostOfAnIPv6AddressIsBracketedForTools)
{
    const auto address = ShareAddress::parse(QStringLiteral("nfs://[fe80::1]/export"));
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->hostForTool(), QStringLiteral("[fe80::1]"));
}

TEST(ShareAddress, WipePasswordLeavesItEmpty)
{
    auto address = ShareAddress::parse(QStringLiteral("sftp://u:pw@h/x"));
    ASSERT_TRUE(address.has_value());
    address->wipePassword();
    EXPECT_TRUE(address->password.isEmpty());
}

} // namespace
