#pragma once
// File names as text that gives back the very bytes the file system holds (the catalogue keeps
// them so, and the trees that show a folder's entries read them so). Valid UTF-8 reads as its
// characters; each byte that is not part of valid UTF-8 reads as the lone surrogate
// U+DC80 + (byte - 0x80), and writing turns such a surrogate back into that byte. A name that is
// not UTF-8 so survives a load and a save, and still names the same file.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantList>

QString fileNameFromBytes(const QByteArray& bytes);
QByteArray fileNameToBytes(const QString& name);
// The name as the program shows it in its windows and logs: each byte that is not UTF-8 written as
// "\xHH" (upper-case hex), everything else as it is. Only for showing: it names no file.
QString fileNameForDisplay(const QString& name);
// Appends fileNameToBytes(name) to bytes.
void appendFileNameBytes(QByteArray& bytes, const QString& name);
// The path of a local file's URL (a drop's, a chooser's) by its bytes: QUrl::toLocalFile reads its
// percent-encoded bytes as UTF-8 and so loses a name that is not. Null for a URL of no local file.
QString fileNameFromLocalUrl(const QUrl& url);
// Whether something (a link included, never followed) is at the path, looked up by its bytes.
bool fileNameExists(const QString& path);
// Whether a folder (or a link to one) is at the path, looked up by its bytes.
bool fileNameIsFolder(const QString& path);
// The names of the folder's entries as the file system holds them ("." and ".." left out), in the
// order the folder gives them; none when it cannot be read.
QStringList fileNamesInFolder(const QString& folder);

// One path as a property list keeps it: its text, or the data of its bytes when its name is not
// UTF-8; and the path such an entry holds (null for anything else).
QVariant pathForPropertyList(const QString& path);
QString pathFromPropertyList(const QVariant& entry);
// Paths as a property list keeps them: a path with a text form as that text, one whose name is not
// UTF-8 as the data of its bytes, so that it still names the same file once read back.
QVariantList pathsForPropertyList(const QStringList& paths);
// The paths of such a list (its texts and its data), anything else among its entries left out.
QStringList pathsFromPropertyList(const QVariantList& entries);
