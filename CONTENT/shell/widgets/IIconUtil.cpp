/*
 * Fills the icon packs from a fixed table of image names and hands out icons by pack index and
 * phase. The first call of shared loads the whole table; after that a request is an array lookup,
 * with the light or dark half chosen by IColorUtil's mode at that moment. An appearance change
 * therefore needs no reloading, just a redraw.
 */
#include "IIconUtil.h"

#include "IColorUtil.h"
#include "ImageUtil.h"

#include <QCoreApplication>

IIconUtil* g_IIconUtil = nullptr;

namespace {

// One row of the table: the pack's index and its six names (phase 0 light, phase 0 dark, phase 1
// light, phase 1 dark, phase 2 light, phase 2 dark); nullptr leaves a slot empty.
struct PackNames {
    int index;
    // Phase and mode follow from the place: slot / 2 is the phase and slot % 2 the mode, so slot 3
    // is phase 1 dark.
    const char* names[6];
};

// Packs are stored by their index field, so the order of the rows matters for imageNames alone.
constexpr PackNames kPacks[] = {
    {0, {"backup_norm", "backup_norm_drk", "backup_active", "backup_active_drk", nullptr, nullptr}},
    {1, {"archive_norm", "archive_norm_drk", "archive_active", "archive_active_drk", nullptr, nullptr}},
    {2, {"sync_norm", "sync_norm_drk", "sync_active", "sync_active_drk", nullptr, nullptr}},
    {3, {"clone_norm", "clone_norm_drk", "clone_active", "clone_active_drk", nullptr, nullptr}},
    // The dark variants of these three exchange the normal and the disabled pictures.
    {5, {"plus_n", "plus_dis", "plus_h", "plus_h", "plus_dis", "plus_n"}},
    {6, {"minus_n", "minus_dis", "minus_h", "minus_h", "minus_dis", "minus_n"}},
    {7, {"properties_n", "properties_dis", "properties_h", "properties_h", "properties_dis", "properties_n"}},
    {10, {"report", "report_drk", "report_sel", "report_sel", nullptr, nullptr}},
    {11, {"schedule", "schedule_drk", "schedule_sel", "schedule_sel", nullptr, nullptr}},
    {12, {"schedule_disabled", "schedule_disabled_drk", "schedule_disabled_sel", "schedule_disabled_sel", nullptr, nullptr}},
    {13, {"target", "target_drk", nullptr, nullptr, nullptr, nullptr}},
    {14, {"QV_dir_2R", "QV_dir_2R_drk", nullptr, nullptr, nullptr, nullptr}},
    {15, {"QV_dir_2L", "QV_dir_2L_drk", nullptr, nullptr, nullptr, nullptr}},
    {16, {"QV_dir_Bi", "QV_dir_Bi_drk", nullptr, nullptr, nullptr, nullptr}},
    {17, {"sync-drop-panel_L", "sync-drop-panel_L_drk", nullptr, nullptr, nullptr, nullptr}},
    {18, {"sync-drop-panel_R", "sync-drop-panel_R_drk", nullptr, nullptr, nullptr, nullptr}},
    {19, {"sync-drop-panel_C", "sync-drop-panel_C_drk", nullptr, nullptr, nullptr, nullptr}},
    {20, {"proc_empty_L", "proc_empty_L_drk", "proc_full_L", "proc_full_L", "proc_dis_L", "proc_dis_L_drk"}},
    {22, {"proc_empty_R", "proc_empty_R_drk", "proc_full_R", "proc_full_R", "proc_dis_R", "proc_dis_R_drk"}},
    {21, {"proc_empty_C", "proc_empty_C_drk", "proc_full_C", "proc_full_C", "proc_dis_C", "proc_dis_C_drk"}},
    {4, {"start-progr_button", "start-progr_button", "stop-progr_button", "stop-progr_button",
         "start-progr_dis_button", "start-progr_dis_button_drk"}},
    {8, {"process_scheduled", "process_scheduled_sel", "process_scheduled_sel", "process_scheduled_sel", nullptr, nullptr}},
    {9, {"process_waiting", "process_waiting_sel", "process_waiting_sel", "process_waiting_sel", nullptr, nullptr}},
    {23, {"colorButton", "colorButton_drk", nullptr, nullptr, nullptr, nullptr}},
    {24, {"dots", "dots_drk", nullptr, nullptr, nullptr, nullptr}},
};

} // namespace

QIcon IIconPack::iconPhase(int phase, int mode) const
{
    if (phase < 0 || phase > 2 || mode < 0 || mode > 1)
        return QIcon();
    // The light phases take places 0 to 2 and the dark ones 3 to 5: phase 2 dark is 1 * 3 + 2 = 5.
    // The names table pairs light and dark instead, so the two orders must not be mixed.
    return _icon[size_t(mode * 3 + phase)];
}

QIcon IIconPack::loadWithName(const QString& name) { return imageNamed(name); }

bool IIconPack::loadPhase(int phase, int mode, const QString& name)
{
    if (phase < 0 || phase > 2 || mode < 0 || mode > 1)
        return false;
    const QIcon image = loadWithName(name);
    // Stored even when null, so a missing image clears what the place held before.
    _icon[size_t(mode * 3 + phase)] = image;
    return !image.isNull();
}

IIconUtil* IIconUtil::shared()
{
    if (!g_IIconUtil) {
        g_IIconUtil = new IIconUtil;
        g_IIconUtil->load();
        // Pixmaps go before the application that made them does.
        qAddPostRoutine([] {
            // Runs as the application object is destroyed. A post routine is a plain function
            // without captures, hence the global pointer; once cleared, it lets a later shared
            // load anew.
            delete g_IIconUtil;
            g_IIconUtil = nullptr;
        });
    }
    return g_IIconUtil;
}

bool IIconUtil::load()
{
    // A name without an image leaves a null icon and does not stop the loading.
    for (const PackNames& row : kPacks) {
        auto pack = IIconPack::create();
        for (int slot = 0; slot < 6; ++slot) {
            if (row.names[slot])
                pack->loadPhase(slot / 2, slot % 2, QLatin1String(row.names[slot]));
        }
        insertIconPack(std::move(pack), row.index);
    }
    return true;
}

void IIconUtil::insertIconPack(std::unique_ptr<IIconPack> pack, int index)
{
    // The pack is passed by value, so one refused here is destroyed; an accepted one frees the
    // pack it replaces.
    if (!pack || index < 0 || index >= kSlots)
        return;
    _iconPacks[size_t(index)] = std::move(pack);
}

QIcon IIconUtil::icon(int index, int phase) const
{
    if (index < 0 || index >= kSlots || phase < 0 || phase > 2 || !_iconPacks[size_t(index)])
        return QIcon();
    // IColorUtil counts light as 1 and dark as 2, a pack as 0 and 1.
    return _iconPacks[size_t(index)]->iconPhase(phase, IColorUtil::effectiveMode() == 2 ? 1 : 0);
}

QStringList IIconUtil::imageNames()
{
    QStringList names;
    for (const PackNames& row : kPacks) {
        for (const char* name : row.names) {
            // A name used in several places, such as plus_h, is listed once.
            if (name && !names.contains(QLatin1String(name)))
                names.append(QLatin1String(name));
        }
    }
    return names;
}

QSize imageOwnSize(const QIcon& image)
{
    // An icon may report no sizes; the result is then an invalid QSize, which callers must test
    // for.
    const QList<QSize> sizes = image.availableSizes();
    return sizes.isEmpty() ? QSize() : sizes.first();
}
