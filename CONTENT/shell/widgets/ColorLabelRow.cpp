/*
 * Puts a colour button and a push button for any other colour in one row. The colour itself lives
 * in the colour button, which color() and setColor() go through, so there is no second copy to
 * keep in step. Both ways of choosing end in the edited() signal.
 */
#include "ColorLabelRow.h"

#include "PXColorButton.h"
#include "QVFormat.h"

#include <QColorDialog>
#include <QHBoxLayout>
#include <QPushButton>

ColorLabelRow::ColorLabelRow(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_color = new PXColorButton(this);
    m_color->setObjectName(QStringLiteral("colorButton"));
    m_color->setToolTip(QVLocalized("Color label of the project"));
    connect(m_color, &PXColorButton::colorChosen, this, &ColorLabelRow::edited);
    m_otherColor = new QPushButton(QVLocalized("Other Color..."), this);
    m_otherColor->setObjectName(QStringLiteral("otherColor"));
    connect(m_otherColor, &QPushButton::clicked, this, [this] {
        const QColor current = m_color->color();
        // An installed chooser gets the current colour even if it is invalid; the standard dialog
        // starts from white then.
        const QColor chosen = m_colorChooser ? m_colorChooser(current)
                                             : QColorDialog::getColor(current.isValid() ? current : QColor(Qt::white),
                                                                      this, QVLocalized("Color label"));
        // An invalid colour means the choice was cancelled: the label stays and nothing is
        // signalled.
        if (!chosen.isValid())
            return;
        // Set before the signal, so that a slot calling color() reads the new value.
        m_color->setColor(chosen);
        emit edited();
    });
    layout->addWidget(m_color);
    layout->addWidget(m_otherColor);
    layout->addStretch(1);
}

QColor ColorLabelRow::color() const
{
    return m_color->color();
}

void ColorLabelRow::setColor(const QColor& color)
{
    m_color->setColor(color);
}

void ColorLabelRow::setControlsEnabled(bool enabled)
{
    m_color->setEnabled(enabled);
    m_otherColor->setEnabled(enabled);
}
