#pragma once
// A mutable list of values; it adds nothing to the list it is built on.
#include <QVariantList>

class IMutableArray : public QVariantList {
public:
    using QList<QVariant>::QList;
    using QVariantList::count;
    qsizetype count() const;
};
