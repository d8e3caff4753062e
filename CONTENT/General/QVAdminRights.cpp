/*
 * Keeps the rights in force behind one atomic pointer, falling back to a root-only default while
 * none is installed.
 */
#include "QVAdminRights.h"

#include <atomic>
#include <unistd.h>

namespace {
std::atomic<QVAdminRights*> g_shared{nullptr};
} // namespace

QVAdminRights& QVAdminRights::shared()
{
    static QVRootAdminRights root;
    // Pairs with the release store in setShared, so a thread that sees the pointer also sees the
    // object's earlier set-up.
    QVAdminRights* rights = g_shared.load(std::memory_order_acquire);
    return rights ? *rights : root;
}

void QVAdminRights::setShared(QVAdminRights* rights) { g_shared.store(rights, std::memory_order_release); }

bool QVRootAdminRights::authorize() { return ::geteuid() == 0; }

bool QVRootAdminRights::applyTo(platform::ProcessRequest&) { return ::geteuid() == 0; }
