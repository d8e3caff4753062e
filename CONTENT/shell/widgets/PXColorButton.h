#pragma once
// The pull-down button with which the user picks a project's colour label: its menu lists "-" and the
// nine colours with swatches, the chosen row carries the check mark, and the button shows the chosen
// colour over its picture (PXColorButtonCell). Main thread only.
#include "ColorMenuItems.h"

#include <QIcon>
#include <QPushButton>

class QMenu;
class PXColorButton;

// Draws the colour button: its picture, then the swatch framed by the state colour.
class PXColorButtonCell {
public:
    static void drawWithFrame(QPainter* painter, const QRect& frame, const PXColorButton* button);
};

class PXColorButton : public QPushButton {
    Q_OBJECT
public:
    explicit PXColorButton(QWidget* parent = nullptr);

    void setColor(const QColor& colour);
    QColor color() const;
    void setInternalColor(const ColorRec& colour);
    ColorRec internalColor() const { return _color; }
    void setTitle(const QString& title) { _title = title; }
    QString title() const { return _title; }
    void setNormalColor(const QColor& c) { _normalColor = c; }
    QColor normalColor() const { return _normalColor; }
    void setMousedColor(const QColor& c) { _mousedColor = c; }
    QColor mousedColor() const { return _mousedColor; }
    void setPressedColor(const QColor& c) { _pressedColor = c; }
    QColor pressedColor() const { return _pressedColor; }
    void setDisabledColor(const QColor& c) { _disabledColor = c; }
    QColor disabledColor() const { return _disabledColor; }
    // The picture of icon pack 23 in the current appearance.
    QIcon normalImage();
    void setNormalImage(const QIcon& image) { _normalImage = image; }
    bool isMouseEntered() const { return _mouseEntered; }
    QMenu* colorMenu() const { return m_menu; }

    QSize sizeHint() const override { return QSize(40, 22); }

public slots:
    void actColorSelect(QAction* item);

signals:
    void colorChosen(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void buildMenu();

    QString _title;
    ColorRec _color;
    QColor _normalColor;
    QColor _mousedColor;
    QColor _pressedColor;
    QColor _disabledColor;
    QIcon _normalImage;
    bool _mouseEntered = false;
    QMenu* m_menu = nullptr;
};
