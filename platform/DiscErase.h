#pragma once
// Erasing a disc with xorriso: a used rewritable disc is blanked (the quick way), a disc image made
// blank again; a blank disc is left as it is.
#include "DiscJob.h"

namespace platform {

class DiscErase : public DiscJob {
    Q_OBJECT
public:
    explicit DiscErase(const DiscDevice& device, QObject* parent = nullptr);

    QStringList eraseArguments() const;
    bool start();
};

} // namespace platform
