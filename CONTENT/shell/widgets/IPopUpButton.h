#pragma once
#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

// A pop-up button over a menu of IMenuItemView entries: the chosen entry carries a black dot, and
// every entry gets one width (at least the button's) before the menu opens.
class IPopUpButton : public QPushButton {
    Q_OBJECT
public:
    explicit IPopUpButton(QWidget* parent = nullptr);
    void setPopUpMenu(QMenu* menu);
    QMenu* popUpMenu() const { return m_menu; }
    void selectItem(QAction* item);
    QAction* selectedItem() const { return m_selected; }
    // The pop-up whose menu holds the item; null for none.
    static IPopUpButton* owning(const QAction* item);

public slots:
    void getData();

private:
    QPointer<QMenu> m_menu;
    QPointer<QAction> m_selected;
};
