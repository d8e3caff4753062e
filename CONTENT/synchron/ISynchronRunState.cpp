// ISynchron: the state of its run (in-state code, main button, selection, progress), its status text
// and the message filter every line of its runs passes through.
#include "ISynchron.h"

#include "ISynchronContainer.h"

#include "MessageOptions.h"
#include "QVFormat.h"
#include "QVLogLine.h"
#include "QVLog.h"
#include "QVSharedCodes.h"

#include <QMetaObject>

namespace {

// The status text as kept: at most kSyncStatusTextMaxBytes bytes, never ending inside a character.
QByteArray boundedStatusText(const QByteArray& text)
{
    return QVLogLine::utf8Prefix(text, kSyncStatusTextMaxBytes);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Run state

void ISynchron::setInState(qint32 operation)
{
    const qint32 previous = m_currentOperation;
    m_currentOperation = operation;
    // Set before the early return because setInProcessOperation can give the flag a value that
    // doesn't match the code. Calling this with an unchanged code still brings the two back in
    // line, without telling anyone.
    m_inProcess = operation != kSyncOperationIdle;
    if (operation == previous)
        return;
    if (operation == kSyncOperationIdle) {
        // Going idle makes the button ready outright, without checking the project's conditions as
        // mainButtonState does.
        m_buttonState = kSyncButtonReady;
    } else if (operation == kSyncOperationAnalyze) {
        m_indicatorPosition = 0;
        mainButtonState();
    } else {
        m_buttonState = kSyncButtonRunning;
    }
    // The container is told last, so whoever reads the project in response finds the code, the
    // flag and the button already updated.
    tellContainerStatus(kSyncChangeRunState);
    tellContainerStatus(kSyncChangeButton);
    collectDockProgress();
}

void ISynchron::setInProcessOperation(bool inProcess, qint32 operation)
{
    // Both comparisons need the old values, so they come before the assignments. A change in
    // either the flag or the code is enough to go on.
    const bool flagChanged = inProcess != m_inProcess;
    const bool codeChanged = operation != m_currentOperation;
    m_currentOperation = operation;
    m_inProcess = inProcess;
    if (!flagChanged && !codeChanged)
        return;
    if (inProcess && operation != kSyncOperationAnalyze) {
        m_buttonState = kSyncButtonRunning;
    } else {
        // Reached for an analysis and for any call with inProcess false. Unlike setInState with
        // the idle code, the button is worked out from the project's conditions and may end up not
        // ready.
        m_indicatorPosition = 0;
        mainButtonState();
    }
    tellContainerStatus(kSyncChangeRunState);
    tellContainerStatus(kSyncChangeButton);
}

bool ISynchron::isInProcess() const
{
    // Either source is enough: a project whose code is idle still counts as in process while its
    // card has the running flag. m_inProcess is not consulted.
    return m_currentOperation != kSyncOperationIdle || _card->isFlag(stateRunning);
}

// More than a getter: it re-evaluates the project, stores the new button state and, when the
// project is ready, sends the "Ready" text. Callers that only need a value for the indicator
// trigger all of this too.
qint32 ISynchron::mainButtonState()
{
    // Comes before the card's flags are read, so the choice below rests on the flags as this call
    // leaves them.
    analyzeGeneralCondition();
    if (_card->isFlag(readyProcess)) {
        m_buttonState = kSyncButtonReady;
        processMessageOptionsSender(QVLocalized("Ready"), kOptStatusNow, this);
    } else {
        m_buttonState = _card->isFlag(readyStopProcess) ? kSyncButtonRunning : kSyncButtonNotReady;
    }
    return m_buttonState;
}

void ISynchron::setMainButtonState(qint32 state)
{
    if (state == m_buttonState)
        return;
    m_buttonState = state;
    if (state == kSyncButtonNotReady)
        m_indicatorPosition = 0;
    if (isCurrent())
        tellContainerStatus(kSyncChangeButton);
    // Done for projects that are not current as well; only the button notice above is limited to
    // the current one.
    collectDockProgress();
}

bool ISynchron::isSelected() const
{
    const ISynchronContainer* container = synchronContainer();
    // Asks the container which project it shows for the current type, whereas isCurrent relies on
    // this project's own m_selected. The two can differ while a selection is changing.
    return container && container->currentSynchronByType(ISynchronContainer::currentSyncType()) == this;
}

bool ISynchron::isCurrent() const
{
    return ISynchronContainer::currentSyncType() == m_syncType && m_selected;
}

void ISynchron::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    ISynchronContainer* container = synchronContainer();
    // Only losing the selection during an analysis stops it; other operations go on while another
    // project is shown.
    if (!selected && m_currentOperation == kSyncOperationAnalyze && container) {
        // The analysis of a project that is no longer shown stops without a word in the pane.
        container->setNoSendTextInfo(true);
        // The stopped analysis ends on the event loop later; its end keeps the pane's text as well.
        container->stopAnalyze();
        // The silence covers just the stopAnalyze call, so later messages from other projects are
        // not held back.
        container->setNoSendTextInfo(false);
    }
    if (isCurrent()) {
        m_lastStateChange = kSyncChangeSelection;
        validateExcludePathList();
        if (container)
            container->eventChangedProjectStatus(this);
    }
}

void ISynchron::registerExternalChange(qint32 kind)
{
    // A parameter change can make the project ready or not ready, so the button is worked out
    // again. A running button is left alone.
    if (kind == kSyncChangeParameters && m_buttonState != kSyncButtonRunning)
        mainButtonState();
    tellContainerStatus(kind);
}

QString ISynchron::processingCodeString() const
{
    return _processingCodeString.isNull() ? QString(QLatin1String("")) : _processingCodeString;
}

void ISynchron::setProcessingCodeString(const QString& code)
{
    _processingCodeString = code;
}

void ISynchron::collectDockProgress()
{
    if (ISynchronContainer* container = synchronContainer())
        container->processIndicatorPositionCollect(this);
}

// ---------------------------------------------------------------------------------------------
// Progress

void ISynchron::setFullSize(double units)
{
    m_fullNumberOfUnits = units;
    // The processed count belongs to the old total, so it restarts together with the indicator.
    m_processedUnits = 0;
    m_indicatorPosition = 0;
}

double ISynchron::indicatorPositionForGlobal() const
{
    // Tells the caller there is no usable position: 100 is returned as it is, 120 or -5 becomes
    // -1.
    if (m_indicatorPosition < 0 || m_indicatorPosition > 100)
        return -1.0;
    return m_indicatorPosition;
}

void ISynchron::setIndicatorPosition(double position)
{
    // Out-of-range input is pulled to the nearest end: 130 becomes 100 and -5 becomes 0.
    const double value = qBound(0.0, position, 100.0);
    const double previous = m_indicatorPosition;
    m_indicatorPosition = value;
    collectDockProgress();
    // The dock total above is collected on each call, while the pane is updated only for a real
    // change in the project it shows.
    if (value != previous && isSelected()) {
        m_lastStateChange = kSyncChangeProgress;
        if (ISynchronContainer* container = synchronContainer())
            container->setProcessIndicatorStateButtonIndicator(mainButtonState(), m_indicatorPosition);
    }
}

void ISynchron::setIndicatorPositionShowNow(double position, bool)
{
    // Keeps the indicator from running backwards: after 55, a late 40 is ignored. Zero is let
    // through as a restart, and from zero any position is taken.
    if (position != 0 && m_indicatorPosition != 0 && m_indicatorPosition > position)
        return;
    const double previous = m_indicatorPosition;
    m_indicatorPosition = position;
    collectDockProgress();
    if (position != previous && isSelected()) {
        m_lastStateChange = kSyncChangeProgress;
        // The redraw waits for the main thread's next turn.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The position is read when the queued call runs, so several waiting redraws all
                // show the newest value. With the project as context object, Qt drops the call if
                // the project is destroyed first.
                if (ISynchronContainer* container = synchronContainer())
                    container->setProcessIndicatorStateButtonIndicator(mainButtonState(), m_indicatorPosition);
            },
            Qt::QueuedConnection);
    }
}

void ISynchron::ITSetIndicatorPosition(double position)
{
    if (QVMainThread()) {
        setIndicatorPosition(position);
        return;
    }
    // Off the main thread the position is copied into the queued call and this returns before it
    // is applied, so the caller can't rely on the new value yet.
    QMetaObject::invokeMethod(this, [this, position] { setIndicatorPosition(position); }, Qt::QueuedConnection);
}

void ISynchron::setIndicatorPositionInZero()
{
    m_indicatorPosition = 0;
    m_lastStateChange = kSyncChangeProgress;
}

// ---------------------------------------------------------------------------------------------
// Status text and messages

void ISynchron::storeStatusText(const QByteArray& text)
{
    // Cut before the lock is taken, so the lock is held for the assignment alone.
    const QByteArray kept = boundedStatusText(text);
    const std::lock_guard<std::mutex> lock(_textInfoLock);
    _textInfo = kept;
}

QByteArray ISynchron::statusTextBytes() const
{
    // Returns a copy made under the lock, which the caller can read while another thread stores a
    // new text.
    const std::lock_guard<std::mutex> lock(_textInfoLock);
    return _textInfo;
}

QString ISynchron::lastStatusString() const
{
    return QString::fromUtf8(statusTextBytes());
}

void ISynchron::setUTF8StatusString(const QByteArray& text)
{
    storeStatusText(text);
}

void ISynchron::setLastStatusString(const QString& text)
{
    storeStatusText(text.isNull() ? QByteArray() : text.toUtf8());
}

void ISynchron::processMessageOptionsSender(const QString& message, qint64 options, QObject* sender)
{
    const bool hasText = (options & (moUTF8Text | moTextObject)) != 0;
    // The original string goes along with its bytes so that the log can use it without decoding.
    // The bytes version passes null instead, and filterMessage decodes them for the log.
    filterMessage(hasText ? message.toUtf8() : QByteArray(), hasText, &message, options, sender);
}

void ISynchron::processMessageBytesOptionsSender(const QByteArray& message, qint64 options, QObject* sender)
{
    const bool hasText = (options & (moUTF8Text | moTextObject)) != 0;
    filterMessage(message, hasText, nullptr, options, sender);
}

void ISynchron::filterMessage(const QByteArray& text, bool hasText, const QString* message, qint64 options, QObject*)
{
    // An analysis run speaks through its own window.
    if (_card->isFlag(taskAnalyze))
        return;
    if (hasText) {
        if (_card->isFlag(stateFinished) && text.startsWith("Commandline Util:"))
            return;
        // Applies when clearing is the card's only flag; with another flag set as well, the same
        // line goes through.
        if (_card->isOnlyFlag(taskClear) && text.endsWith("The process terminated unexpectedly"))
            return;
        // rsync's per-file progress lines.
        if (text.contains("to-chk=") || text.contains("to-check="))
            return;
    }
    if ((options & moStatus) && hasText) {
        const QByteArray kept = boundedStatusText(text);
        {
            // Compared and stored in one step: reader threads and the main thread both come here.
            const std::lock_guard<std::mutex> lock(_textInfoLock);
            // Ends the whole call, so a repeated status text is not routed to the log either. The
            // cut texts are compared: two messages that differ only past the byte limit count as
            // the same.
            if (_textInfo == kept)
                return;
            _textInfo = kept;
        }
        // Only the main thread changes what the pane reads of the project.
        if (QVMainThread()) {
            m_lastStateChange = kSyncChangeProgress;
            if ((options & moRedrawNow) && isSelected()) {
                if (ISynchronContainer* container = synchronContainer())
                    container->validateStatusString();
            }
        }
    }
    if (options & (moLogWindow | moFullLog))
        QVRouteMessage(message ? *message : QString::fromUtf8(text), options, this);
}

void ISynchron::sendTextInfoTypeTargetSender(const QString& text, qint64 type, quint32 target, QObject* sender)
{
    // Comes before the null test, so a null text with the status target clears the stored status
    // and then stops without reaching the container.
    if (target & tpStatus)
        setLastStatusString(text);
    if (text.isNull())
        return;
    if (ISynchronContainer* container = synchronContainer())
        container->sendTextInfoTypeTargetSender(text, type, target, sender);
}

void ISynchron::printStartStatisticToLog()
{
    // These lines pass through filterMessage like others, so nothing is printed while the card has
    // the analysis flag.
    const qint64 options = kOptRunFullLogNow;
    processMessageOptionsSender(_processingBySchedule ? QVLocalized("Started by scheduler")
                                                      : QVLocalized("Started by user"),
                                options, this);
    processMessageOptionsSender(QVFormat(QStringLiteral("First Volume Info: %@"), infoTextForLocation(m_firstLocation.get())),
                                options, this);
    processMessageOptionsSender(
        QVFormat(QStringLiteral("Second Volume Info: %@"), infoTextForLocation(m_secondLocation.get())), options, this);
}
