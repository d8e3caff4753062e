/*
 * Mirrors a running DiscProgressPanel in a window: its signals set the texts and the bar, and Stop
 * goes back to it. The window does not own the panel and closes when it ends or is destroyed.
 */
#include "DiscProgressDialog.h"

#include "DiscProgressPanel.h"
#include "QVFormat.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

DiscProgressDialog::DiscProgressDialog(DiscProgressPanel& panel, QWidget* parent)
    : QDialog(parent)
    , m_panel(&panel)
{
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    m_description = new QLabel(panel.description(), this);
    m_status = new QLabel(panel.statusText(), this);
    m_status->setWordWrap(true);
    m_bar = new QProgressBar(this);
    // A range of 0 to 0 shows a busy bar until the first progressChanged sets a real range.
    m_bar->setRange(0, 0);
    m_stop = new QPushButton(QVLocalized("Stop"), this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_description);
    layout->addWidget(m_bar);
    layout->addWidget(m_status);
    layout->addWidget(m_stop, 0, Qt::AlignRight);

    connect(&panel, &DiscProgressPanel::descriptionChanged, m_description, &QLabel::setText);
    connect(&panel, &DiscProgressPanel::statusChanged, m_status, &QLabel::setText);
    connect(&panel, &DiscProgressPanel::progressChanged, this, [this](double percent) {
        m_bar->setRange(0, 1000);
        // The bar counts tenths of a percent: 42.57 becomes 425, the rest cut off.
        m_bar->setValue(int(percent * 10));
    });
    connect(m_stop, &QPushButton::clicked, this, [this] {
        if (m_panel)
            m_panel->stop();
    });
    // close() on a visible dialog goes through reject(), so the panel must already report that it
    // is not running, or the window stays.
    connect(&panel, &DiscProgressPanel::ended, this, &QDialog::close);
    connect(&panel, &DiscProgressPanel::closeRequested, this, &QDialog::close);
    connect(&panel, &QObject::destroyed, this, &QDialog::close);
}

void DiscProgressDialog::reject()
{
    // Escape or the close box stops the job; the window goes when the panel has ended.
    if (m_panel && m_panel->isRunning()) {
        m_panel->stop();
        return;
    }
    QDialog::reject();
}
