/*
 * Passes what the backup list reports on to the hub. Most events end in validateStatusString,
 * which reads the current project again instead of using the event's data, and which does nothing
 * while another kit is shown. Log lines and text messages go through whichever kit is shown.
 */
#include "Backup3KitLink.h"

#include "IBackup3Container.h"
#include "MainWndController.h"

#include <QUuid>

Backup3KitLink::Backup3KitLink(MainWndController* hub, IBackup3Container* list)
    : m_hub(hub)
    , m_list(list)
{
}

bool Backup3KitLink::isShown() const { return MainWndController::currentFunctionKit() == fkBackup3; }

void Backup3KitLink::eventProjectChanged() { validateStatusString(); }

void Backup3KitLink::eventProjectListChanged() { validateStatusString(); }

void Backup3KitLink::setStatusIsLogIsStatus(const QString& text, bool isLog, bool isStatus)
{
    if (isStatus && isShown())
        m_hub->setStringToStatus(text);
    // The log gets exactly one added line end if the text has none: "Done" is sent as "Done\n",
    // while "Done\n" stays as it is. Empty text is dropped here, but may clear the status line
    // above.
    if (isLog && !text.isEmpty())
        m_hub->appendToWinLog(text.endsWith(QLatin1Char('\n')) ? text : text + QLatin1Char('\n'));
}

void Backup3KitLink::eventProcessFinished(qint64) { validateStatusString(); }

void Backup3KitLink::eventChangedProjectStatus(IBackup3* project)
{
    if (project && project == m_list->currentBackup3())
        validateStatusString();
}

void Backup3KitLink::sendTextInfoTypeTargetSender(const QString& text, qint64 type, quint32 target, QObject* sender)
{
    // The cast keeps only the low 8 bits of the target: 257 would arrive as 1.
    m_hub->sendTextInfo(text, static_cast<qint32>(type), static_cast<quint8>(target), sender);
}

QString Backup3KitLink::generateUUID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

void Backup3KitLink::validateStatusString()
{
    if (!isShown())
        return;
    const IBackup3* project = m_list->currentBackup3();
    m_hub->setStringToStatus(project ? project->lastStatusString() : QString());
}

void Backup3KitLink::reloadProjectList()
{
    if (!m_list->currentBackup3())
        m_list->initFirstBackup3();
    validateStatusString();
}

bool Backup3KitLink::isCurrentProjectInProcess() const
{
    const IBackup3* project = m_list->currentBackup3();
    return project && project->isSelected() && project->isInProcess();
}
