#pragma once
// The large custom-drawn buttons of the main window and the panes: a title in a fixed font, or one of
// four pictures, changing colour or picture while the mouse is over it or when it is disabled. The
// pressed look is never drawn; a click sends the action when released inside. Main thread only.
#include <QAbstractButton>
#include <QIcon>

class PXBigButton;

class PXBigButtonCell {
public:
    static void drawInteriorWithFrame(QPainter* painter, const QRect& frame, const PXBigButton* button);
};

class PXBigButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PXBigButton(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const { return m_title; }
    void setNormalImage(const QIcon& image);
    void setMousedImage(const QIcon& image);
    void setPressedImage(const QIcon& image);
    void setDisabledImage(const QIcon& image);
    // The pictures of an icon pack of the appearance: phase 0 normal, phase 1 under the mouse (when
    // the pack has one), phase 2 disabled (when it has one), else the normal picture.
    void setImagesFromIconPack(int pack, bool hasMoused, bool hasDisabled);
    QIcon normalImage() const { return m_normalImage; }
    QIcon mousedImage() const { return m_mousedImage; }
    QIcon pressedImage() const { return m_pressedImage; }
    QIcon disabledImage() const { return m_disabledImage; }
    // Targets 13 and 14 of the current appearance, asked anew each time.
    QColor normalColor() const;
    QColor disabledColor() const;
    QColor mousedColor() const { return m_mousedColor; }
    bool isTitleOnly() const { return m_titleOnly; }
    bool isDrawImagesToButtonSize() const { return m_drawImagesToButtonSize; }
    void setDrawImagesToButtonSize(bool on) { m_drawImagesToButtonSize = on; }
    bool isMouseEntered() const { return m_mouseEntered; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_title;
    bool m_titleOnly = true;
    QIcon m_normalImage, m_mousedImage, m_pressedImage, m_disabledImage;
    QColor m_mousedColor;
    QColor m_pressedColor;
    bool m_mouseEntered = false;
    bool m_drawImagesToButtonSize = false;
};
