/*
 * Holds one process-wide view pointer in an atomic, null until setShared() is called.
 */
#include "IBackupView.h"

#include <atomic>

namespace {
std::atomic<IBackupView*> g_view{nullptr};
}

IBackupView::~IBackupView() = default;

void IBackupView::setShared(IBackupView* view) { g_view = view; }

IBackupView* IBackupView::shared() { return g_view; }
