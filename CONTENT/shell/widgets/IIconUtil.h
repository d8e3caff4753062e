#pragma once
// The icon packs of the interface: 25 packs (slots 0 to 24; slot 25 stays empty), each with up to three
// phases (0 normal, 1 active, 2 disabled) in a light and a dark variant, loaded once by name from the
// bundle's images; icon:phase: picks the variant of the current appearance at every call. Main thread.
#include <QIcon>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>

class IIconPack {
public:
    static std::unique_ptr<IIconPack> create() { return std::make_unique<IIconPack>(); }
    // The image of a phase (0 to 2) in an image mode (0 light, 1 dark); a null icon for an empty slot.
    QIcon iconPhase(int phase, int mode) const;
    static QIcon loadWithName(const QString& name);
    // Stores the named image in the slot; true when there was one.
    bool loadPhase(int phase, int mode, const QString& name);

private:
    std::array<QIcon, 6> _icon;
};

class IIconUtil {
public:
    static constexpr int kSlots = 26;

    static IIconUtil* shared();
    bool load();
    void insertIconPack(std::unique_ptr<IIconPack> pack, int index);
    // The image of a pack and phase in the current appearance; null when the pack or phase holds none.
    QIcon icon(int index, int phase) const;

    // Every image name of the table, in the order the table is filled (what the bundle must provide).
    static QStringList imageNames();

private:
    std::array<std::unique_ptr<IIconPack>, kSlots> _iconPacks;
};

extern IIconUtil* g_IIconUtil;

// The size an image is drawn at when drawn "at its own size": its first available size.
QSize imageOwnSize(const QIcon& image);
