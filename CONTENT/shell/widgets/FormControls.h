#pragma once
// Small makers of the controls that the properties dialogs lay out: named check boxes and pop-ups
// whose item data are the tags the dialogs' cores use, and a row of widgets as one cell of a form.
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

namespace formcontrols {

// Selects the item with the tag; the first item when none has it.
inline void selectTag(QComboBox* box, qint64 tag)
{
    const int index = box->findData(tag);
    box->setCurrentIndex(index >= 0 ? index : (box->count() > 0 ? 0 : -1));
}

inline qint32 selectedTag(const QComboBox* box)
{
    return box->currentData().toInt();
}

inline QCheckBox* checkBox(const QString& name, const QString& title, QWidget* parent,
                           const QString& toolTip = QString())
{
    auto* box = new QCheckBox(title, parent);
    box->setObjectName(name);
    if (!toolTip.isEmpty())
        box->setToolTip(toolTip);
    return box;
}

inline QComboBox* popUp(const QString& name, QWidget* parent, const QList<QPair<QString, int>>& items = {})
{
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    for (const auto& item : items)
        box->addItem(item.first, item.second);
    return box;
}

// A row of widgets without margins, as one cell of a form.
inline QWidget* row(QWidget* parent, const QList<QWidget*>& widgets, bool stretch = true)
{
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* widget : widgets)
        layout->addWidget(widget);
    if (stretch)
        layout->addStretch(1);
    return box;
}

} // namespace formcontrols
