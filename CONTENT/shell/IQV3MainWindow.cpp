#include "IQV3MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>

IQV3MainWindow::IQV3MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Mellorin Vessora"));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(kMinimumWidth, kMinimumHeight);

    QMenu* fileMenu = menuBar()->addMenu(tr("File"));
    QAction* quit = fileMenu->addAction(tr("Quit Mellorin Vessora"));
    quit->setObjectName(QStringLiteral("actionQuit"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, qApp, &QApplication::quit, Qt::QueuedConnection);
}
