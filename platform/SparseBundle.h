#pragma once
// The on-disk form of a sparse-bundle disk image: a folder "<name>.sparsebundle" that holds
// "info.plist" (the bundle's own information file) and the image itself, a sparse file with an ext4
// file system. An encrypted bundle keeps that file inside an encrypted folder ("crypt"), whose
// plain view exists only while it is unlocked with the password.
//
// "info.plist" keys: "size" (the maximum size in bytes: the length of the image file), and ours:
// "image-format" ("ext4-sparse-file"), "image-version" (1), "encrypted", "volume-name",
// "volume-uuid" (of the ext4 file system), "content-hint" (what the volume stands in for).
// Keys that others add ("made") are kept whenever the file is written again.
#include <QString>
#include <QVariantMap>

namespace platform {

class SparseBundle {
public:
    static QString extension() { return QStringLiteral("sparsebundle"); }
    static QString infoFileName() { return QStringLiteral("info.plist"); }
    static QString imageFileName() { return QStringLiteral("image.ext4"); }
    static QString cipherFolderName() { return QStringLiteral("crypt"); }
    static QString imageFormat() { return QStringLiteral("ext4-sparse-file"); }
    static constexpr int ImageVersion = 1;

    // The absolute, cleaned form of path with ".sparsebundle" added when it ends otherwise.
    static QString withExtension(const QString& path);

    // Opens an existing bundle: a folder (not a symlink) with an information file that reads as a
    // dictionary in our format, and the image file (or the encrypted folder). False with the reason.
    static bool open(const QString& path, SparseBundle* bundle, QString* error = nullptr);

    // The information file of a new bundle.
    static QVariantMap newInfo(qint64 sizeBytes, bool encrypted, const QString& volumeName,
                               const QString& volumeUuid, const QString& contentHint);

    bool isValid() const { return !m_path.isEmpty(); }
    // As the caller named it (absolute, cleaned), and with every symlink resolved.
    QString path() const { return m_path; }
    QString canonicalPath() const { return m_canonicalPath; }
    QString infoPath() const;
    // The image file of a plain bundle; the encrypted folder of an encrypted one.
    QString plainImagePath() const;
    QString cipherPath() const;

    const QVariantMap& info() const { return m_info; }
    bool isEncrypted() const;
    qint64 sizeBytes() const;
    QString volumeName() const;
    QString volumeUuid() const;
    QString contentHint() const;

    // Writes "size" (and keeps every other key) atomically.
    bool setSizeBytes(qint64 sizeBytes, QString* error = nullptr);

private:
    QString m_path;
    QString m_canonicalPath;
    QVariantMap m_info;
};

} // namespace platform
