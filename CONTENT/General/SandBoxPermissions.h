#pragma once
// Remembered access to files and folders the user chose: the permission store "QV2Perm.bip" in the
// workspace folder, one property-list dictionary for the whole application.
//   key:   the path of a file or folder, lower-cased
//   value: [bookmark data, date of last use]; bare bookmark data (an older form) is accepted and
//          rewritten in the array form when it is read.
// This system has no sandbox, so a bookmark is simply the path's UTF-8 bytes, and preparing access
// to a path never needs to ask: every prepare call answers at once.
//
// The store is loaded on first use and written only by SBPSave, which drops entries unused for more
// than 180 days. A store file that does not parse is never overwritten.
#include <QByteArray>
#include <QString>
#include <QVariantMap>

inline constexpr char cnsSBPermFileName[] = "QV2Perm.bip";
inline constexpr char cnsSBPrefsFileName[] = "QV2Prefs.bip";

class SandBoxPermissions {
public:
    // Entries unused for longer than this are dropped when the store is saved (180 days).
    static constexpr qint64 kEntryLifetimeSecs = 15552000;

    // The whole store (loaded on first use).
    static QVariantMap permDict();
    // Loads the store when it is not loaded yet, or anew when `reload` is set. A missing file gives
    // an empty store; a file that cannot be read or parsed also gives an empty store, is left as it
    // is, and answers false (SBPSave then refuses to replace it).
    static bool SBPLoad(bool reload);
    // Drops every entry last used more than 180 days ago, then writes the store atomically to the file
    // it was loaded from; an empty store removes that file, so expired entries never outlive a save.
    // False, with the reason, when it could not be written or the file on disk could not be read.
    static bool SBPSave(QString* error = nullptr);

    // "QV2Prefs.bip" in the workspace folder (nothing reads it).
    static QString prefsFileName();
    // The store's path: "QV2Perm.bip" in the workspace folder.
    static QString BIPFileName();

    // Stores [data, now] under the path (lower-cased here too); nothing for null data or an empty key.
    static void setPermObjectForKey(const QByteArray& data, const QString& key);
    // The bookmark data stored under the path; null when there is none or the entry is of another
    // kind. Renews the entry's date of last use.
    static QByteArray permObjectForKey(const QString& key);

    // The bookmark of a path: its UTF-8 bytes. Null for a path that is empty, not absolute or not there.
    static QByteArray bookmarkDataForPath(const QString& path);
    // The path a bookmark stands for; empty when the data is no bookmark of ours.
    static QString pathForBookmarkData(const QByteArray& data);

    // Makes and stores the bookmark of a path; false when it cannot be made.
    static bool URLPermissionsBookmark(const QString& path);
    // Access to a path: false for an empty path; otherwise true at once, without asking (no sandbox).
    static bool pathPermissionsPrepareAskUser(const QString& path, bool askUser);
    static bool pathForcePermissionsPrepare(const QString& path);
};
