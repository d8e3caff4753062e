#pragma once
// Property-list files (XML and binary) to and from QVariant.
//
// Types: dictionary <-> QVariantMap, array <-> QVariantList, string <-> QString,
// integer <-> qint64 (negative and full 64-bit values kept), real <-> double, boolean <-> bool,
// date <-> QDateTime (UTC), data <-> QByteArray. Reading accepts both forms; writing gives XML
// unless binary is asked for.
#include <QByteArray>
#include <QString>
#include <QVariant>

namespace platform {

class PropertyList {
public:
    enum class Format { Xml, Binary };

    // Parses XML or binary property-list bytes. False, with a reason, when they are not a property list
    // or memory runs out.
    static bool fromData(const QByteArray& data, QVariant* value, QString* error = nullptr);
    // Encodes a value; false, with a reason, for a value that has no property-list form
    // (an invalid QVariant, or a type other than those above, anywhere inside).
    static bool toData(const QVariant& value, QByteArray* data, Format format = Format::Xml,
                       QString* error = nullptr);

    // The largest property-list file read. Ours (project lists, info files with their version lists,
    // the bundle's resources) stay far below a megabyte, and parsing takes several times a file's size
    // in memory: anything larger is not one of ours and is refused before it is read.
    static constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

    // Reads a whole file: a regular file (a symbolic link to one counts) of at most kMaxFileBytes, never
    // a device or a FIFO (FileAccess::readRegularFile). False, with a text naming the file, when it is
    // missing, refused, unreadable or does not parse.
    static bool readFile(const QString& path, QVariant* value, QString* error = nullptr);
    // The same, when the top level must be a dictionary.
    static bool readDictionary(const QString& path, QVariantMap* dict, QString* error = nullptr);
    // Writes atomically (AtomicFile): a crash leaves the old file or the new one, never a mix.
    static bool writeFile(const QString& path, const QVariant& value, Format format = Format::Xml,
                          QString* error = nullptr);

    // Whether a value read from a property list counts as a number: integers, finite reals and
    // booleans (older files store flags as either).
    static bool isNumber(const QVariant& value);
};

} // namespace platform
