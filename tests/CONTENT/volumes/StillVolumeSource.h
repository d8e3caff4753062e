#pragma once
// A volume source with nothing mounted that never reports a change: a volume table that the test
// drives by emitting its events itself.
#include "IVolumeSource.h"

struct StillVolumeSource : IVolumeSource {
    bool read(VolumeSourceSnapshot*, QString*) const override { return true; }
    bool startWatching(ChangeHandler, QString*) override { return true; }
    void stopWatching() override {}
    bool isWatching() const override { return false; }
};
