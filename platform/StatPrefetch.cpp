#include "StatPrefetch.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kMostWorkers = 4;

bool isUnder(const std::string& path, const std::string& folder)
{
    if (folder.empty() || path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0)
        return false;
    return path.size() == folder.size() || folder.back() == '/' || path[folder.size()] == '/';
}

// A child's path as the walk builds it.
std::string childPath(const std::string& folder, const std::string& name)
{
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path.append(folder);
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    path.append(name);
    return path;
}

// The status of the entry name of the open folder fd, and a link's target.
StatPrefetch::Entry statusOf(int fd, const char* name)
{
    StatPrefetch::Entry entry;
    entry.known = ::fstatat(fd, name, &entry.own, AT_SYMLINK_NOFOLLOW) == 0;
    if (entry.known && S_ISLNK(entry.own.st_mode)) {
        auto target = std::make_unique<struct stat>();
        if (::fstatat(fd, name, target.get(), 0) == 0)
            entry.followed = std::move(target);
    }
    return entry;
}

int workersToSpare()
{
    const int cores = int(std::thread::hardware_concurrency());
    return std::clamp(cores - 1, 1, kMostWorkers);
}

struct Reading {
    bool ok = false;
    StatPrefetch::Folder entries;
    std::vector<std::string> subfolders; // of the same file system, in name order
};

// A folder of more than most entries is left to the walk: read ahead whole, it alone would hold
// more memory than the walk's whole read-ahead may.
Reading readFolder(const std::string& path, dev_t device, size_t most)
{
    Reading reading;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return reading;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return reading;
    }
    // The names first: a folder found too large is given up before any status call.
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* found = ::readdir(dir);
        if (!found)
            break;
        const char* name = found->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        if (names.size() >= most) {
            ::closedir(dir);
            return {};
        }
        names.emplace_back(name);
    }
    // A listing cut short by an error is no listing: the walk reads the folder itself.
    if (errno != 0) {
        ::closedir(dir);
        return {};
    }
    reading.entries.reserve(names.size());
    reading.entries.listed.reserve(names.size());
    for (std::string& name : names) {
        // An entry whose status call fails is listed all the same: the walk looks at it again.
        StatPrefetch::Entry entry = statusOf(fd, name.c_str());
        if (entry.known && S_ISDIR(entry.own.st_mode) && entry.own.st_dev == device)
            reading.subfolders.push_back(name);
        reading.entries.add(std::move(name), std::move(entry));
    }
    reading.ok = true;
    ::closedir(dir);
    std::sort(reading.subfolders.begin(), reading.subfolders.end());
    return reading;
}

} // namespace

struct StatPrefetch::State {
    enum class Step { Queued, Reading, Read, Unread };
    struct Job {
        Step step = Step::Queued;
        dev_t device = 0;
        bool dropped = false; // skipped while a worker read it
        std::unique_ptr<Folder> entries;
        std::vector<std::string> subfolders; // queued from this folder's reading
    };

    std::mutex lock;
    std::condition_variable workReady;
    std::condition_variable folderRead;
    // Folders to read, the next one last: a folder's subfolders go on top in name order, so the
    // workers go through the tree in the order a depth-first walk in name order meets it.
    std::vector<std::string> stack;
    std::unordered_map<std::string, Job> jobs;
    std::vector<std::string> excluded;
    size_t held = 0; // entries read and not yet taken
    size_t limit = 0;
    bool stopping = false;

    // With the lock held.
    void queue(const std::string& path, dev_t device)
    {
        for (const std::string& folder : excluded)
            if (isUnder(path, folder))
                return;
        const auto [job, added] = jobs.try_emplace(path);
        if (!added)
            return;
        job->second.device = device;
        stack.push_back(path);
    }

    void queueSubfolders(const std::string& folder, dev_t device, const std::vector<std::string>& names,
                         std::vector<std::string>* queued)
    {
        for (auto name = names.rbegin(); name != names.rend(); ++name) {
            std::string path = childPath(folder, *name);
            queue(path, device);
            if (queued)
                queued->push_back(std::move(path));
        }
        if (!names.empty() && held < limit)
            workReady.notify_all();
    }

    // Drops folder and everything queued or read below it.
    void drop(const std::string& folder)
    {
        const auto job = jobs.find(folder);
        if (job == jobs.end())
            return;
        if (job->second.step == Step::Reading) {
            job->second.dropped = true;
            return;
        }
        const size_t entries = job->second.entries ? job->second.entries->size() : 0;
        const std::vector<std::string> below = std::move(job->second.subfolders);
        jobs.erase(job);
        release(entries);
        for (const std::string& path : below)
            drop(path);
    }

    // Entries no longer held: workers that waited for room go on. They are woken only then, as
    // waking them for nothing on every folder costs the walk more than the reading saves.
    void release(size_t entries)
    {
        const bool full = held >= limit;
        held -= entries;
        if (full && held < limit && !stack.empty())
            workReady.notify_all();
    }

    void finish(const std::string& path, Reading reading)
    {
        const auto found = jobs.find(path);
        if (found == jobs.end())
            return;
        Job& job = found->second;
        if (job.dropped) {
            jobs.erase(found);
        } else if (!reading.ok) {
            job.step = Step::Unread;
        } else {
            job.step = Step::Read;
            held += reading.entries.size();
            job.entries = std::make_unique<Folder>(std::move(reading.entries));
            // The new jobs leave the reference to this one valid.
            queueSubfolders(path, job.device, reading.subfolders, &job.subfolders);
        }
        folderRead.notify_all();
    }

    void work()
    {
        std::unique_lock guard(lock);
        for (;;) {
            workReady.wait(guard, [this] { return stopping || (!stack.empty() && held < limit); });
            if (stopping)
                return;
            const std::string path = std::move(stack.back());
            stack.pop_back();
            const auto job = jobs.find(path);
            if (job == jobs.end() || job->second.step != Step::Queued)
                continue;
            job->second.step = Step::Reading;
            const dev_t device = job->second.device;
            guard.unlock();
            Reading reading = readFolder(path, device, limit);
            guard.lock();
            if (stopping)
                return;
            finish(path, std::move(reading));
        }
    }
};

StatPrefetch::StatPrefetch(const QByteArray& root, const QList<QByteArray>& excluded, int workers,
                           size_t entryLimit)
    : m_state(std::make_shared<State>())
{
    m_state->limit = std::max<size_t>(entryLimit, 1);
    for (const QByteArray& folder : excluded)
        m_state->excluded.emplace_back(folder.constData(), size_t(folder.size()));
    struct stat info {};
    if (root.isEmpty() || ::lstat(root.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return;
    {
        const std::lock_guard guard(m_state->lock);
        m_state->queue(std::string(root.constData(), size_t(root.size())), info.st_dev);
    }
    if (workers <= 0)
        workers = workersToSpare();
    // The workers hold the state themselves: one still in a status call when the walk has gone
    // finishes on its own and nobody waits for it.
    for (int i = 0; i < workers; ++i) {
        try {
            std::thread([state = m_state] { state->work(); }).detach();
        } catch (const std::system_error&) {
            break; // fewer workers, or none: the walk reads what nobody read
        }
    }
}

StatPrefetch::~StatPrefetch()
{
    const std::lock_guard guard(m_state->lock);
    m_state->stopping = true;
    m_state->stack.clear();
    m_state->jobs.clear();
    m_state->held = 0;
    m_state->workReady.notify_all();
}

std::unique_ptr<StatPrefetch::Folder> StatPrefetch::take(const QByteArray& folder)
{
    State& state = *m_state;
    const std::string key(folder.constData(), size_t(folder.size()));
    std::unique_lock guard(state.lock);
    for (;;) {
        const auto found = state.jobs.find(key);
        if (found == state.jobs.end())
            return nullptr;
        State::Job& job = found->second;
        switch (job.step) {
        case State::Step::Reading:
            state.folderRead.wait(guard);
            continue;
        case State::Step::Read: {
            std::unique_ptr<Folder> entries = std::move(job.entries);
            state.jobs.erase(found);
            state.release(entries->size());
            return entries;
        }
        case State::Step::Unread:
            state.jobs.erase(found);
            return nullptr;
        case State::Step::Queued: {
            // Not reached by the workers yet: read here, and its subfolders go to them.
            job.step = State::Step::Reading;
            const dev_t device = job.device;
            guard.unlock();
            Reading reading = readFolder(key, device, state.limit);
            guard.lock();
            state.jobs.erase(key);
            if (!reading.ok)
                return nullptr;
            state.queueSubfolders(key, device, reading.subfolders, nullptr);
            return std::make_unique<Folder>(std::move(reading.entries));
        }
        }
    }
}

void StatPrefetch::skip(const QByteArray& folder)
{
    const std::lock_guard guard(m_state->lock);
    m_state->drop(std::string(folder.constData(), size_t(folder.size())));
}

StatPrefetch::Folder StatPrefetch::readEntries(int folder, const std::vector<std::string>& names, int workers)
{
    if (workers <= 0)
        workers = workersToSpare();
    // A few hundred names a thread at least: fewer are read sooner by the caller alone.
    workers = int(std::clamp<size_t>(names.size() / 256, 1, size_t(workers)));
    std::vector<Entry> read(names.size());
    const auto readRange = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            if (!names[i].empty())
                read[i] = statusOf(folder, names[i].c_str());
    };
    const size_t share = (names.size() + size_t(workers) - 1) / size_t(workers);
    std::vector<std::thread> threads;
    size_t from = share;
    for (int i = 1; i < workers && from < names.size(); ++i, from += share) {
        try {
            threads.emplace_back(readRange, from, std::min(from + share, names.size()));
        } catch (const std::system_error&) {
            break; // what no thread took is read here
        }
    }
    readRange(0, std::min(share, names.size()));
    readRange(from, names.size());
    for (std::thread& thread : threads)
        thread.join();
    Folder entries;
    entries.reserve(names.size());
    entries.listed.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i)
        if (!names[i].empty())
            entries.add(names[i], std::move(read[i]));
    return entries;
}

} // namespace platform
