#pragma once
// The destination menu of the properties dialog: a pop-up button over the volumes the dialog's core
// offers ("Select a Destination", the writable volumes grouped under titled separators, a missing
// destination under "Missing Volume"), each entry drawn with the volume's icon, name and free space.
// Picking an entry reports its tag (the index of its location in the core's device list).
#include "IBackup3PropertiesController.h"
#include "IPopUpButton.h"

#include <functional>

class QStyle;

class Backup3DestinationMenu : public IPopUpButton {
    Q_OBJECT
public:
    explicit Backup3DestinationMenu(QWidget* parent = nullptr);

    // Builds the entries (the image of an entry comes from `image`, by tag) and selects the entry of
    // `selectedTag`.
    void fill(const QList<IBackup3DestinationMenuItem>& items, const std::function<QIcon(qint64 tag)>& image,
              qint64 selectedTag);
    // Selects the entry of the tag without reporting it.
    void selectTag(qint64 tag);
    QAction* actionForTag(qint64 tag) const;
    qint64 selectedTag() const;
    // The image of a destination status line (the shared ok, warning and error images).
    static QIcon statusIcon(IBackup3DestinationStatus::Icon icon, const QStyle* style);

signals:
    void tagChosen(qint64 tag);

private:
    QList<IBackup3DestinationMenuItem> m_items;
};
