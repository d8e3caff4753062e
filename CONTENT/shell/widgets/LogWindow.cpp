/*
 * Shows the session log in a read-only text view and hands the button clicks to the controller,
 * whose signals bring back appended or replaced text. The constructor connects these signals,
 * copies the text held so far and registers as the controller's view before it has the log file
 * opened, so that text arriving from the opening reaches the view too. The window's geometry is
 * saved on hiding and closing and read back when the next window is made.
 */
#include "LogWindow.h"

#include "IColorUtil.h"
#include "IPathUtil.h"
#include "MainWndControllerWindow.h"
#include "QVFormat.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Saving and restoring share this key, which comes out as "NSWindow Frame LogWindow".
QString frameKey() { return QStringLiteral("NSWindow Frame ") + QLatin1String(LogWindow::kFrameAutosaveName); }

} // namespace

LogWindow::LogWindow(ILogDrawerController* controller, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("LogWindow"));
    setWindowTitle(QVLocalized("Log"));
    setMinimumSize(360, 200);
    resize(560, 500);

    m_logView = new QPlainTextEdit(this);
    m_logView->setObjectName(QStringLiteral("logView"));
    m_logView->setReadOnly(true);
    m_logView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Without this the document would record each appended text for undo, and a long session would
    // hold that history in memory.
    m_logView->setUndoRedoEnabled(false);
    QFont font = m_logView->font();
    font.setStyleHint(QFont::TypeWriter);
    font.setFamily(QStringLiteral("monospace"));
    m_logView->setFont(font);

    m_clearButton = new QPushButton(QVLocalized("Clear"), this);
    m_clearButton->setObjectName(QStringLiteral("clearLogViewButton"));
    m_historyButton = new QPushButton(QVLocalized("Log Files"), this);
    m_historyButton->setObjectName(QStringLiteral("showHistoryButton"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_historyButton);
    buttons->addStretch(1);
    buttons->addWidget(m_clearButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(m_logView, 1);
    layout->addLayout(buttons);

    connect(m_clearButton, &QPushButton::clicked, controller, &ILogDrawerController::clearView);
    connect(m_historyButton, &QPushButton::clicked, controller, &ILogDrawerController::showHistory);
    connect(controller, &ILogDrawerController::textAppended, this, &LogWindow::appendText);
    connect(controller, &ILogDrawerController::viewTextReset, this, &LogWindow::resetText);

    m_logView->setPlainText(controller->viewText());
    applyTextColor();
    restoreFrame();
    controller->setView(this);
    // The window opens the session log and shows what it holds from earlier sessions.
    controller->openLogFile();
    controller->logFileToLogWindow();
}

LogWindow::~LogWindow()
{
    // Another view may have registered since, so the controller is cleared only if it still points
    // here.
    if (m_controller->view() == this)
        m_controller->setView(nullptr);
}

void LogWindow::showFront()
{
    // show() alone would leave a minimized window minimized.
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
    scrollToVisible();
}

void LogWindow::orderOut()
{
    saveFrame();
    hide();
}

void LogWindow::setMiniaturized(bool miniaturized)
{
    if (miniaturized)
        showMinimized();
    else
        showNormal();
}

void LogWindow::applyTextColor()
{
    // The log text takes the log colour of the current appearance.
    QPalette colours = m_logView->palette();
    const QColor text = IColorUtil::colorForTarget(10);
    colours.setColor(QPalette::Text, text.isValid() ? text : palette().color(QPalette::Text));
    colours.setColor(QPalette::Base, palette().color(QPalette::Base));
    // Set on the text view and not on the window: a palette change of the window itself would come
    // back through changeEvent and call this method again.
    m_logView->setPalette(colours);
}

void LogWindow::revealFolder(const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

void LogWindow::closeEvent(QCloseEvent* event)
{
    saveFrame();
    // Only the user's close counts as closing the log; the close of all windows at quit leaves the
    // window to open again at the next start.
    if (event->spontaneous())
        m_controller->windowWillClose();
    event->accept();
}

void LogWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        applyTextColor();
    // Someone uses the program: it no longer quits by itself after a launcher start.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        MainWndControllerWindow::shared()->windowDidBecomeKey(false);
    QWidget::changeEvent(event);
}

void LogWindow::appendText(const QString& text)
{
    // Appended as it comes (lines carry their own line feeds), then scrolled to the end.
    QTextCursor end(m_logView->document());
    // The insertion works on the document through its own cursor, since read-only mode bars just
    // the user's editing.
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    scrollToVisible();
}

void LogWindow::resetText(const QString& text)
{
    m_logView->setPlainText(text);
    // Scrolled once the new text is laid out.
    QTimer::singleShot(0, this, &LogWindow::scrollToVisible);
}

void LogWindow::scrollToVisible()
{
    QScrollBar* bar = m_logView->verticalScrollBar();
    // The maximum is read after the insertion, as it grows with the text.
    bar->setValue(bar->maximum());
}

void LogWindow::saveFrame() const
{
    QSettings defaults(IPathUtil::defaultsPath(), QSettings::IniFormat);
    defaults.setValue(frameKey(), saveGeometry());
}

void LogWindow::restoreFrame()
{
    const QByteArray frame = QSettings(IPathUtil::defaultsPath(), QSettings::IniFormat).value(frameKey()).toByteArray();
    // With nothing stored, as on a first start, the 560 by 500 size from the constructor stays.
    if (!frame.isEmpty())
        restoreGeometry(frame);
}
