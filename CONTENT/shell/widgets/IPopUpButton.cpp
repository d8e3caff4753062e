/*
 * Makes a push button stand for the chosen action of its menu. Triggering an entry stores it and
 * shows its text, and getData() runs before each opening to select it again and pass the menu to
 * redisignMenu(). The menu carries a property pointing back to the button, which lets owning() get
 * from an action to its button.
 */
#include "IPopUpButton.h"

#include "IMenuItemView.h"

#include <QMenu>

namespace {

constexpr const char* kOwnerProperty = "IPopUpButton";

} // namespace

IPopUpButton::IPopUpButton(QWidget* parent) : QPushButton(parent) {}

void IPopUpButton::setPopUpMenu(QMenu* menu)
{
    m_menu = menu;
    setMenu(menu);
    if (!menu)
        return;
    menu->setProperty(kOwnerProperty, QVariant::fromValue<QObject*>(this));
    connect(menu, &QMenu::aboutToShow, this, &IPopUpButton::getData);
    connect(menu, &QMenu::triggered, this, [this](QAction* item) {
        if (item->data().toInt() != IMenuItemView::kSeparatorTag)
            selectItem(item);
    });
}

void IPopUpButton::selectItem(QAction* item)
{
    m_selected = item;
    setText(item ? item->text() : QString());
}

IPopUpButton* IPopUpButton::owning(const QAction* item)
{
    if (!item)
        return nullptr;
    for (QObject* widget : item->associatedObjects()) {
        if (auto* menu = qobject_cast<QMenu*>(widget))
            if (auto* owner = qobject_cast<IPopUpButton*>(menu->property(kOwnerProperty).value<QObject*>()))
                return owner;
    }
    return nullptr;
}

void IPopUpButton::getData()
{
    // Re-selecting the chosen entry by its index keeps its dot where the menu shows it.
    const int index = m_menu && m_selected ? int(m_menu->actions().indexOf(m_selected)) : -1;
    // An entry that was deleted or has left the menu gives -1, and the button's text stays.
    if (m_menu && index >= 0)
        selectItem(m_menu->actions().at(index));
    redisignMenu(m_menu, 0);
    redisignMenu(m_menu, width());
}
