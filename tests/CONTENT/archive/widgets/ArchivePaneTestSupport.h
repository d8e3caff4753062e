#pragma once
// The archive pane in a window of its own, laid out as the main window lays it out, and taken out of
// it again before either goes: the pane owns its parts.
#include "ArchivePaneWindow.h"

#include <QSplitter>
#include <QVBoxLayout>
#include <QWidget>

namespace archivetest {

inline QWidget* windowWithPane(ArchivePaneWindow& pane, const QString& title = QString())
{
    auto* window = new QWidget;
    window->setWindowTitle(title);
    auto* splitter = new QSplitter(window);
    splitter->addWidget(pane.listView());
    splitter->addWidget(pane.contentView());
    splitter->setStretchFactor(1, 1);
    auto* column = new QVBoxLayout(window);
    column->addWidget(splitter, 1);
    column->addWidget(pane.statusView());
    window->resize(900, 520);
    pane.setMainWindow(window);
    return window;
}

inline void takePaneOutOfWindow(ArchivePaneWindow& pane)
{
    pane.listView()->setParent(nullptr);
    pane.contentView()->setParent(nullptr);
    pane.statusView()->setParent(nullptr);
}

} // namespace archivetest
