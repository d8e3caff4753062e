#pragma once
// The application bundle ("Mellorin Vessora.app") found from the running executable, and the keys
// of its Contents/Info.plist.
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace platform {

class Bundle {
public:
    // The main bundle: the folder two levels above the running executable when that sits in
    // "<bundle>/Contents/MacOS". MV_BUNDLE_PATH overrides it (tests and tools run outside the bundle).
    static const Bundle& main();
    // Replaces what main() answers (tests); an empty path goes back to finding it anew.
    static void setMainBundlePath(const QString& path);

    explicit Bundle(const QString& bundlePath);

    bool isValid() const { return m_valid; }
    QString bundlePath() const { return m_path; }
    QString contentsPath() const;
    QString executablePath() const;   // Contents/MacOS/<CFBundleExecutable>
    QString resourcePath() const;     // Contents/Resources
    QString pathForResource(const QString& name) const; // empty when no such file
    QString loginItemsPath() const;   // Contents/Library/LoginItems

    // Contents/Info.plist as read when the bundle was made; empty when it could not be read.
    const QVariantMap& infoDictionary() const { return m_info; }
    QVariant objectForInfoDictionaryKey(const QString& key) const { return m_info.value(key); }
    QString bundleIdentifier() const;

private:
    QString m_path;
    QVariantMap m_info;
    bool m_valid = false;
};

} // namespace platform
