#pragma once
// Small helpers for the disc tests: folders of files with chosen sizes, and reading a disc image back.
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QProcess>

#include <gtest/gtest.h>

namespace disctest {

// Writes a file of the given size with content that tells files apart.
inline bool writeSizedFile(const QString& path, qint64 size, char fill = 'x')
{
    QByteArray bytes(size, fill);
    for (qint64 i = 0; i < size; i += 97)
        bytes[i] = char('A' + (i / 97) % 26);
    return testsupport::writeFile(path, bytes);
}

// Relative path -> content of every file below the folder.
inline QMap<QString, QByteArray> filesBelow(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        files.insert(QDir(folder).relativeFilePath(it.filePath()), testsupport::readFile(it.filePath()));
    }
    return files;
}

// Equal file trees; a failure names the files that differ rather than showing their bytes.
inline ::testing::AssertionResult sameFiles(const QMap<QString, QByteArray>& actual,
                                            const QMap<QString, QByteArray>& expected)
{
    QStringList differ;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (!actual.contains(it.key()))
            differ << QStringLiteral("missing ") + it.key();
        else if (actual.value(it.key()) != it.value())
            differ << QStringLiteral("changed ") + it.key();
    }
    for (auto it = actual.cbegin(); it != actual.cend(); ++it) {
        if (!expected.contains(it.key()))
            differ << QStringLiteral("extra ") + it.key();
    }
    if (differ.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differ.join(QStringLiteral(", ")).toStdString();
}

// Extracts the last session's tree of a disc image (a file or a block device) into the folder.
inline bool extractDisc(const QString& imagePath, const QString& target, QByteArray* output = nullptr)
{
    return testsupport::runTool(QStringLiteral("xorriso"),
                                {QStringLiteral("-no_rc"), QStringLiteral("-osirrox"), QStringLiteral("on"),
                                 QStringLiteral("-indev"), QStringLiteral("stdio:") + imagePath,
                                 QStringLiteral("-extract"), QStringLiteral("/"), target},
                                output);
}

// The volume name of the disc's last session.
inline QString volumeIdOf(const QString& imagePath)
{
    QByteArray output;
    testsupport::runTool(QStringLiteral("xorriso"), {QStringLiteral("-no_rc"), QStringLiteral("-indev"),
                                                     QStringLiteral("stdio:") + imagePath, QStringLiteral("-pvd_info")},
                         &output);
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith("Volume Id    :"))
            return QString::fromUtf8(line.mid(14)).trimmed();
    }
    return QString();
}

} // namespace disctest
