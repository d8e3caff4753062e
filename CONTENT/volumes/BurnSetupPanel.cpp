/*
 * Holds the state behind a disc burn dialog. Choosing a recorder leads into refreshMedia(), which
 * queries the disc, sets the two controls, lets the delegate judge the disc and leaves a
 * suitability flag and a prompt. Changes of either control are passed on as the panel's own
 * changed() signal, so a view has one signal to follow. burnObject() then builds the burn from the
 * chosen recorder and the check box that setBurnSessionButton() kept.
 */
#include "BurnSetupPanel.h"

#include "IBurnPanelDelegate.h"
#include "QVFormat.h"
#include "ICommon.h"

using platform::DiscDevice;
using platform::DiscMediaInfo;
using platform::DiscMediaState;

BurnSetupPanel::BurnSetupPanel(const QList<DiscDevice>& devices, QObject* parent)
    : QObject(parent)
    , m_devices(devices)
    , m_query([](const DiscDevice& device) { return device.mediaInfo(); })
{
    m_sessionBox.setEnabled(false);
    m_eraseButton.setEnabled(false);
    connect(&m_sessionBox, &BurnPanelControl::changed, this, &BurnSetupPanel::changed);
    connect(&m_eraseButton, &BurnPanelControl::changed, this, &BurnSetupPanel::changed);
    m_prompt = devices.isEmpty() ? QVLocalized("No disc recorder was found.") : QString();
}

void BurnSetupPanel::setCanSelectAppendableMedia(bool allowed)
{
    m_allowAppendable = allowed;
    // Enabling the box is left to refreshMedia(), because that also depends on the state of the
    // disc.
    m_sessionBox.setHidden(!allowed);
    if (!allowed)
        m_sessionBox.setChecked(false);
    emit changed();
}

BurnPanelControl* BurnSetupPanel::setBurnSessionButton()
{
    // The check box is the panel's own; it is there whenever appendable discs may be chosen.
    if (m_allowAppendable)
        m_appendableCheck = &m_sessionBox;
    return m_appendableCheck;
}

void BurnSetupPanel::removeBurnSessionButton(BurnPanelControl* view)
{
    // This comparison needs the kept pointer, so it comes before the pointer is cleared below.
    if (view && view != m_appendableCheck)
        view->setHidden(true);
    if (m_appendableCheck)
        m_appendableCheck->setHidden(false);
    m_appendableCheck = nullptr;
}

DiscDevice BurnSetupPanel::selectedDevice() const
{
    return m_selected >= 0 && m_selected < m_devices.size() ? m_devices.at(m_selected) : DiscDevice();
}

void BurnSetupPanel::selectDevice(int index)
{
    // An index out of range becomes -1, which selectedDevice() answers with an invalid device:
    // with two recorders, index 2 selects none.
    m_selected = index >= 0 && index < m_devices.size() ? index : -1;
    refreshMedia();
}

void BurnSetupPanel::refreshMedia()
{
    // Reset first, so that the early returns below cannot leave the previous disc's data or
    // verdict behind.
    m_suitable = false;
    m_media = DiscMediaInfo();
    const DiscDevice device = selectedDevice();
    if (!device.isValid()) {
        m_prompt = m_devices.isEmpty() ? QVLocalized("No disc recorder was found.") : QVLocalized("Choose a recorder.");
        m_eraseButton.setEnabled(false);
        m_sessionBox.setEnabled(false);
        emit changed();
        return;
    }
    m_media = m_query(device);
    if (!m_media.isPresent()) {
        m_prompt = m_media.error.isEmpty() ? QVLocalized("Insert a blank or appendable disc.")
                                           : QVFormat(QVLocalized("The recorder cannot be used: %@"), m_media.error);
        m_eraseButton.setEnabled(false);
        m_sessionBox.setEnabled(false);
        emit changed();
        return;
    }

    // A closed disc takes no more sessions: it can only be written again from scratch.
    const bool closed = m_media.state == DiscMediaState::Closed;
    m_sessionBox.setEnabled(m_allowAppendable && !closed);
    if (closed)
        m_sessionBox.setChecked(false);
    m_eraseButton.setEnabled(m_media.isRewritable() && m_media.state != DiscMediaState::Blank);

    QString prompt;
    // Without a delegate a disc that is present counts as suitable, subject to the closed-disc
    // test below.
    m_suitable = m_delegate ? m_delegate->setupPanelMediaIsSuitablePromptString(this, m_media, &prompt) : true;
    if (m_suitable && closed && !m_media.isRewritable()) {
        m_suitable = false;
        prompt = QVLocalized("The disc is closed: nothing more can be written to it.");
    }
    // The delegate's text survives only for an unsuitable disc; a suitable one shows its type and
    // free space instead.
    if (m_suitable) {
        const QString kind = DiscMediaInfo::typeName(m_media.type);
        const QString free = ICommon::spaceToString(double(m_media.freeSectorsForData() * DiscMediaInfo::SectorSize));
        prompt = QVFormat(QVLocalized("%@: %@ free"), kind, free);
    }
    m_prompt = prompt;
    emit changed();
}

std::unique_ptr<platform::DiscBurn> BurnSetupPanel::burnObject() const
{
    const DiscDevice device = selectedDevice();
    if (!device.isValid())
        return nullptr;
    auto burn = std::make_unique<platform::DiscBurn>(device);
    // A checked box counts only if setBurnSessionButton() kept it before.
    if (m_appendableCheck && m_appendableCheck->isChecked())
        burn->setBurnProperty(platform::DiscBurn::appendableKey(), true);
    return burn;
}

void BurnSetupPanel::erase()
{
    const DiscDevice device = selectedDevice();
    if (!device.isValid() || !m_eraseButton.isEnabled() || !m_delegate)
        return;
    m_delegate->setupPanelEraseDevice(this, device);
    refreshMedia();
}
