/*
 * Answers count() from the base list, which holds the elements.
 */
#include "IMutableArray.h"

qsizetype IMutableArray::count() const { return QVariantList::count(); }
