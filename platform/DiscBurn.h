#pragma once
// A burn of one track to a disc device with xorriso.
//
// Properties (as the set-up panel and its caller leave them):
//  - "DRBurnAppendableKey": the disc stays open for further sessions, and a disc that is open
//    already gets the track as a new session beside what it holds (-dev, -close off);
//  - "DRBurnOverwriteDiscKey": without appending, a used rewritable disc is blanked first
//    (-blank as_needed); without it a used disc is refused.
// Without appending the disc is closed after the track (-close on).
#include "DiscJob.h"
#include "DiscTrack.h"

#include <QVariantMap>

namespace platform {

class DiscBurn : public DiscJob {
    Q_OBJECT
public:
    static QString appendableKey() { return QStringLiteral("DRBurnAppendableKey"); }
    static QString overwriteKey() { return QStringLiteral("DRBurnOverwriteDiscKey"); }

    explicit DiscBurn(const DiscDevice& device, QObject* parent = nullptr);

    QVariantMap properties() const { return m_properties; }
    void setProperties(const QVariantMap& properties) { m_properties = properties; }
    void setBurnProperty(const QString& key, const QVariant& value) { m_properties.insert(key, value); }
    bool isAppendable() const;
    bool mayOverwrite() const;

    // The xorriso arguments that write the track (after xorriso's leading ones).
    QStringList argumentsForTrack(const DiscTrack& track) const;
    // Starts writing; false (and the burn failed) when it cannot start or the track is empty.
    bool writeTrack(const DiscTrack& track);

private:
    QVariantMap m_properties;
};

} // namespace platform
