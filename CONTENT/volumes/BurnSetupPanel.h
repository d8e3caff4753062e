#pragma once
// The burn set-up panel without its window: the recorders to choose from, what the chosen one holds,
// the check box that keeps the disc appendable, the erase button, and the burn it hands back on OK.
// BurnSetupDialog shows it; tests drive it directly.
#include "BurnPanelControl.h"
#include "platform/DiscBurn.h"
#include "platform/DiscDevice.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class IBurnPanelDelegate;

class BurnSetupPanel : public QObject {
    Q_OBJECT
public:
    using MediaQuery = std::function<platform::DiscMediaInfo(const platform::DiscDevice&)>;

    explicit BurnSetupPanel(const QList<platform::DiscDevice>& devices, QObject* parent = nullptr);

    void setDelegate(IBurnPanelDelegate* delegate) { m_delegate = delegate; }
    IBurnPanelDelegate* delegate() const { return m_delegate; }
    // How the medium of a recorder is asked (xorriso unless replaced).
    void setMediaQuery(MediaQuery query) { m_query = std::move(query); }

    void setCanSelectAppendableMedia(bool allowed);
    bool canSelectAppendableMedia() const { return m_allowAppendable; }

    // The panel's appendable-session check box, kept until removeBurnSessionButton(); the one kept
    // before when none is found.
    BurnPanelControl* setBurnSessionButton();
    // Shows the kept check box again and forgets it.
    void removeBurnSessionButton(BurnPanelControl* view);
    BurnPanelControl* eraseButton() { return &m_eraseButton; }
    BurnPanelControl* sessionCheckBox() { return &m_sessionBox; }

    const QList<platform::DiscDevice>& devices() const { return m_devices; }
    int selectedIndex() const { return m_selected; }
    platform::DiscDevice selectedDevice() const;
    // Chooses a recorder and asks what it holds.
    void selectDevice(int index);
    // Asks the chosen recorder again (after a disc was put in or erased).
    void refreshMedia();

    platform::DiscMediaInfo media() const { return m_media; }
    bool isMediaSuitable() const { return m_suitable; }
    // Why OK cannot be pressed, or what the medium offers.
    QString promptString() const { return m_prompt; }
    bool canBurn() const { return m_suitable && selectedDevice().isValid(); }

    // The burn for the chosen recorder; null without a recorder.
    std::unique_ptr<platform::DiscBurn> burnObject() const;

    // The erase button: the delegate erases the chosen recorder's disc, then the medium is asked again.
    void erase();

signals:
    void changed();

private:
    QList<platform::DiscDevice> m_devices;
    int m_selected = -1;
    IBurnPanelDelegate* m_delegate = nullptr;
    MediaQuery m_query;
    bool m_allowAppendable = false;
    BurnPanelControl m_sessionBox;
    BurnPanelControl m_eraseButton;
    BurnPanelControl* m_appendableCheck = nullptr;
    platform::DiscMediaInfo m_media;
    bool m_suitable = false;
    QString m_prompt;
};
