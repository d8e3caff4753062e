#pragma once
// Path text helpers shared by every layer.
#include <QString>

namespace platform {

class Paths {
public:
    // Joins two path pieces with exactly one "/" between them; an empty piece gives the other.
    static QString join(const QString& head, const QString& tail);
};

} // namespace platform
