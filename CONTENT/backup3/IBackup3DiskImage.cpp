/*
 * Keeps one process-wide image maker behind a mutex and builds projects' disk-image objects with
 * it, passing a null dictionary for a new image and a pointer to the stored one otherwise.
 */
#include "IBackup3DiskImage.h"

#include <mutex>

namespace {
std::mutex g_factoryLock;
IBackup3DiskImage::Factory g_factory;

// Returns a copy, so the maker runs after the lock is released and can call setFactory() without
// deadlock.
IBackup3DiskImage::Factory currentFactory()
{
    std::lock_guard<std::mutex> lock(g_factoryLock);
    return g_factory;
}
} // namespace

IBackup3DiskImage::~IBackup3DiskImage() = default;

void IBackup3DiskImage::setFactory(Factory factory)
{
    std::lock_guard<std::mutex> lock(g_factoryLock);
    g_factory = std::move(factory);
}

std::shared_ptr<IBackup3DiskImage> IBackup3DiskImage::createWithBackup(IBackup3& project)
{
    const Factory factory = currentFactory();
    return factory ? factory(project, nullptr) : nullptr;
}

std::shared_ptr<IBackup3DiskImage> IBackup3DiskImage::createWithBackupDict(IBackup3& project, const QVariantMap& dict)
{
    const Factory factory = currentFactory();
    return factory ? factory(project, &dict) : nullptr;
}
