#pragma once
// A temporary home (MV_HOME) for tests of the workspace, the preferences file and the temporary
// folders, and a small application bundle of their own.
#include "platform/Bundle.h"
#include "platform/PropertyList.h"

#include "TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>


// Sets an environment variable for the life of the object; the old value comes back after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ScopedEnv(const char* name, std::nullopt_t)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qunsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

class WorkspaceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_env.emplace("MV_HOME", QFile::encodeName(m_home.path()));
    }
    void TearDown() override
    {
        platform::Bundle::setMainBundlePath(QString());
        m_env.reset();
    }

    QString home() const { return m_home.path(); }
    QString workspace() const { return m_home.path() + QStringLiteral("/.local/share/Mellorin Vessora"); }
    QString prefsFile() const { return workspace() + QStringLiteral("/MainPrefs.plist"); }

    // A bundle "<home>/T.app" with the given Info.plist keys and resource files, made the main bundle.
    QString makeBundle(const QVariantMap& info, const QMap<QString, QVariant>& plistResources = {})
    {
        const QString bundle = m_home.path() + QStringLiteral("/T.app");
        QDir().mkpath(bundle + QStringLiteral("/Contents/Resources"));
        QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS"));
        EXPECT_TRUE(platform::PropertyList::writeFile(bundle + QStringLiteral("/Contents/Info.plist"), info));
        for (auto it = plistResources.cbegin(); it != plistResources.cend(); ++it)
            EXPECT_TRUE(platform::PropertyList::writeFile(bundle + QStringLiteral("/Contents/Resources/") + it.key(),
                                                          it.value()));
        platform::Bundle::setMainBundlePath(bundle);
        return bundle;
    }

private:
    QTemporaryDir m_home;
    std::optional<ScopedEnv> m_env;
};
