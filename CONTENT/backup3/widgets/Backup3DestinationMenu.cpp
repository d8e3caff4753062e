/*
 * Turns the core's list of destinations into a pop-up menu and reports picks by tag. fill rebuilds
 * the actions when the list has changed, stores the tag on each entry as a dynamic property and
 * then selects one through selectTag. The trigger handler, actionForTag and selectedTag read that
 * same property back. m_items holds the list the menu was last built from, for the comparison in
 * fill and for the button's tooltip.
 */
#include "Backup3DestinationMenu.h"

#include "ICommon.h"
#include "IMenuItemView.h"

#include <QMenu>
#include <QStyle>
#include <QWidgetAction>

namespace {
constexpr const char* kTagProperty = "destinationTag";
} // namespace

Backup3DestinationMenu::Backup3DestinationMenu(QWidget* parent)
    : IPopUpButton(parent)
{
    setObjectName(QStringLiteral("backupDevice"));
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("backupDeviceMenu"));
    setPopUpMenu(menu);
    // Connected to the menu, not to single actions, so it keeps working after fill replaces them.
    // An action without the tag property gives an invalid value and is not reported.
    connect(menu, &QMenu::triggered, this, [this](QAction* item) {
        const QVariant tag = item->property(kTagProperty);
        if (tag.isValid() && item->data().toInt() != IMenuItemView::kSeparatorTag)
            emit tagChosen(tag.toLongLong());
    });
}

void Backup3DestinationMenu::fill(const QList<IBackup3DestinationMenuItem>& items,
                                  const std::function<QIcon(qint64 tag)>& image, qint64 selectedTag)
{
    QMenu* menu = popUpMenu();
    // Title, tag, enabled state and separator flag decide whether the menu is rebuilt. The sizes
    // are compared first because this form of std::equal reads as many elements from m_items as
    // items has.
    const bool same = items.size() == m_items.size() && std::equal(items.begin(), items.end(), m_items.begin(),
                                                                    [](const auto& a, const auto& b) {
                                                                        return a.title == b.title && a.tag == b.tag
                                                                               && a.enabled == b.enabled
                                                                               && a.separator == b.separator;
                                                                    });
    if (!same) {
        // Clearing deletes the actions that the menu owns, so a QAction pointer from an earlier
        // actionForTag call must not be kept across fill.
        menu->clear();
        m_items = items;
        for (const IBackup3DestinationMenuItem& entry : items) {
            // Separators are never asked for an image, and an empty image function is allowed.
            const QIcon icon = !entry.separator && image ? image(entry.tag) : QIcon();
            QWidgetAction* action = entry.separator
                                        ? IMenuItemView::menuSeparatorItemWithTitle(entry.title, menu)
                                        : IMenuItemView::menuItemWithTitle(entry.title, QString(), QString(), false,
                                                                           icon, menu);
            if (!entry.separator) {
                action->setIcon(icon);
                action->setEnabled(entry.enabled);
                action->setToolTip(entry.toolTip);
                // The menu's own width rule finds separators by their data; entries keep their tag apart.
                action->setProperty(kTagProperty, entry.tag);
            }
            menu->addAction(action);
        }
        menu->setToolTipsVisible(true);
    }
    // Runs for an unchanged list too, since the selected tag may differ while the entries are the
    // same.
    selectTag(selectedTag);
}

// Returns the first entry with the tag, or null when there is no menu or no match. Separators
// cannot match, because fill sets no tag property on them.
QAction* Backup3DestinationMenu::actionForTag(qint64 tag) const
{
    if (!popUpMenu())
        return nullptr;
    for (QAction* action : popUpMenu()->actions()) {
        const QVariant value = action->property(kTagProperty);
        if (value.isValid() && value.toLongLong() == tag)
            return action;
    }
    return nullptr;
}

void Backup3DestinationMenu::selectTag(qint64 tag)
{
    QAction* action = actionForTag(tag);
    // The action is null when no entry has the tag; the button's icon is then cleared below.
    selectItem(action);
    // The button shows the entry's title and the volume's icon.
    setIcon(action ? action->icon() : QIcon());
    if (action) {
        setText(action->text());
        // The tooltip comes from the stored items. Separators are skipped because their tag field
        // could equal that of a real entry.
        for (const IBackup3DestinationMenuItem& entry : std::as_const(m_items))
            if (entry.tag == tag && !entry.separator)
                setToolTip(entry.toolTip);
    }
}

qint64 Backup3DestinationMenu::selectedTag() const
{
    QAction* action = selectedItem();
    // -1 stands for no selection.
    return action ? action->property(kTagProperty).toLongLong() : -1;
}

QIcon Backup3DestinationMenu::statusIcon(IBackup3DestinationStatus::Icon icon, const QStyle* style)
{
    // The shared image is preferred, and the style's standard icon steps in when it is null, so
    // these three states normally show something. None gives a null icon, which the destination
    // controls draw as an empty label.
    switch (icon) {
    case IBackup3DestinationStatus::Ok: {
        const QIcon image = ICommon::cloneParamStatusIcon_ok();
        return image.isNull() ? style->standardIcon(QStyle::SP_DialogApplyButton) : image;
    }
    case IBackup3DestinationStatus::Warning: {
        const QIcon image = ICommon::cloneParamStatusIcon_warn();
        return image.isNull() ? style->standardIcon(QStyle::SP_MessageBoxWarning) : image;
    }
    case IBackup3DestinationStatus::Error: {
        const QIcon image = ICommon::cloneParamStatusIcon_error();
        return image.isNull() ? style->standardIcon(QStyle::SP_MessageBoxCritical) : image;
    }
    case IBackup3DestinationStatus::None:
        break;
    }
    return QIcon();
}
