#pragma once
// The bytes of a file name kept as text. A name that is not UTF-8 is kept with each byte that is not
// part of valid UTF-8 as the lone surrogate U+DC80 + (byte - 0x80); such a unit (one that does not
// end a surrogate pair) gives back its byte, everything else its UTF-8.
#include <QByteArray>
#include <QString>

namespace platform {

QByteArray fileNameBytes(const QString& name);

} // namespace platform
