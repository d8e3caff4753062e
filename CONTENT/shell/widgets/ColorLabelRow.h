#pragma once
// The colour label row of the properties dialogs: the colour button with its menu of label colours
// and "Other Colour...", which asks for any colour.
//
// Object names: "colorButton", "otherColor".
#include <QColor>
#include <QWidget>

#include <functional>

class PXColorButton;
class QPushButton;

class ColorLabelRow : public QWidget {
    Q_OBJECT
public:
    explicit ColorLabelRow(QWidget* parent = nullptr);

    // The colour chooser behind "Other Colour..."; the colour dialog unless set (tests).
    using ColorChooser = std::function<QColor(const QColor& current)>;
    void setColorChooser(ColorChooser chooser) { m_colorChooser = std::move(chooser); }

    QColor color() const;
    void setColor(const QColor& color);
    void setControlsEnabled(bool enabled);

signals:
    // The user chose a colour.
    void edited();

private:
    PXColorButton* m_color = nullptr;
    QPushButton* m_otherColor = nullptr;
    ColorChooser m_colorChooser;
};
