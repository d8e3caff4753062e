/*
 * Watches the mount table through one descriptor and boils bursts of kernel events down to
 * changed() signals. start() gets the descriptor from libmount or opens the table itself;
 * onDescriptor() hands events to noteChange(), which restarts a single-shot timer, and onQuiet()
 * ends the burst and emits. The signal carries no data, so a receiver has to read the table again;
 * the static diff() compares two tables and shares no state with the watching part.
 */
#include "MountMonitor.h"

#include <QFile>
#include <QHash>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libmount/libmount.h>
#include <unistd.h>

namespace platform {

namespace {

bool sameMount(const MountInfo& a, const MountInfo& b)
{
    return a.mountId == b.mountId && a.major == b.major && a.minor == b.minor && a.fsType == b.fsType;
}

// Sizes and sysfs facts are left out, so a disk that merely fills up is no change. Label and UUID
// count, so both tables should be read with the same options: one read without devices would
// differ in them.
bool sameState(const MountInfo& a, const MountInfo& b)
{
    return a.mountPoint == b.mountPoint && a.source == b.source && a.root == b.root && a.options == b.options
        && a.superOptions == b.superOptions && a.readOnly == b.readOnly && a.parentId == b.parentId
        && a.overmounted == b.overmounted && a.label == b.label && a.uuid == b.uuid;
}

} // namespace

MountMonitor::MountMonitor(QObject* parent)
    : QObject(parent)
{
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(100);
    connect(&m_debounce, &QTimer::timeout, this, &MountMonitor::onQuiet);
}

MountMonitor::~MountMonitor()
{
    stop();
}

bool MountMonitor::start(QString* error, Watcher watcher)
{
    // While active, a second call keeps the running watcher even if the argument asks for the
    // other one; stop() has to come first.
    if (isActive())
        return true;
    int fd = -1;
    QSocketNotifier::Type type = QSocketNotifier::Read;
    if (watcher == Watcher::Library) {
        m_monitor = mnt_new_monitor();
        if (m_monitor && mnt_monitor_enable_kernel(m_monitor, 1) == 0)
            fd = mnt_monitor_get_fd(m_monitor);
    }
    // Also reached when libmount gave a monitor but no descriptor. That monitor must go and its
    // pointer be null, because watcher() tells the mode from it.
    if (fd < 0) {
        if (m_monitor)
            mnt_unref_monitor(m_monitor);
        m_monitor = nullptr;
        // The kernel reports a change of the table as an exceptional condition (POLLPRI).
        m_pollFd = ::open(QFile::encodeName(MountTable::liveTablePath()).constData(), O_RDONLY | O_CLOEXEC);
        if (m_pollFd < 0) {
            if (error)
                *error = QStringLiteral("Cannot watch the mount table: ") + QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        fd = m_pollFd;
        type = QSocketNotifier::Exception;
    }
    m_notifier = new QSocketNotifier(fd, type, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &MountMonitor::onDescriptor);
    return true;
}

void MountMonitor::stop()
{
    // The notifier goes before the descriptor it watches is closed, or the event loop could poll a
    // dead number.
    delete m_notifier;
    m_notifier = nullptr;
    if (m_monitor)
        mnt_unref_monitor(m_monitor);
    m_monitor = nullptr;
    if (m_pollFd >= 0)
        ::close(m_pollFd);
    m_pollFd = -1;
    m_debounce.stop();
    m_pendingSince.invalidate();
}

bool MountMonitor::isActive() const
{
    return m_notifier != nullptr;
}

void MountMonitor::setDebounceInterval(int milliseconds)
{
    m_debounce.setInterval(qMax(0, milliseconds));
}

void MountMonitor::onDescriptor()
{
    // Drain the events so that the descriptor goes quiet until the next change.
    if (m_monitor)
        mnt_monitor_event_cleanup(m_monitor);
    noteChange();
}

void MountMonitor::noteChange()
{
    // The clock runs from the first change of a burst. With 100 ms and 2000 ms, events every 50 ms
    // keep restarting the timer until the event at 2000 ms emits at once.
    if (!m_pendingSince.isValid())
        m_pendingSince.start();
    // Changes that keep coming must not hold the news back for ever.
    if (m_pendingSince.elapsed() >= m_maxDelayMs) {
        m_debounce.stop();
        onQuiet();
        return;
    }
    m_debounce.start();
}

void MountMonitor::onQuiet()
{
    // Reset before the signal, so a change noted by a receiver begins a new burst with its full
    // delay.
    m_pendingSince.invalidate();
    emit changed();
}

MountDiff MountMonitor::diff(const MountTable& before, const MountTable& after)
{
    return diff(before.entries(), after.entries());
}

MountDiff MountMonitor::diff(const QList<MountInfo>& before, const QList<MountInfo>& after)
{
    MountDiff result;
    QHash<int, qsizetype> beforeById;
    for (qsizetype i = 0; i < before.size(); ++i)
        beforeById.insert(before[i].mountId, i);
    QHash<int, qsizetype> afterById;
    for (qsizetype i = 0; i < after.size(); ++i)
        afterById.insert(after[i].mountId, i);

    for (const MountInfo& old : before) {
        const auto found = afterById.constFind(old.mountId);
        if (found == afterById.constEnd() || !sameMount(old, after[*found]))
            result.removed.append(old);
    }
    for (const MountInfo& now : after) {
        const auto found = beforeById.constFind(now.mountId);
        if (found == beforeById.constEnd() || !sameMount(before[*found], now))
            result.added.append(now);
        else if (!sameState(before[*found], now))
            result.changed.append({before[*found], now});
    }
    return result;
}

} // namespace platform
