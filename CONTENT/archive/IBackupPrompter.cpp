/*
 * Keeps one process-wide prompter pointer in an atomic, null until setShared() installs one.
 */
#include "IBackupPrompter.h"

#include <atomic>

namespace {
std::atomic<IBackupPrompter*> g_prompter{nullptr};
}

IBackupPrompter::~IBackupPrompter() = default;

void IBackupPrompter::setShared(IBackupPrompter* prompter) { g_prompter = prompter; }

IBackupPrompter* IBackupPrompter::shared() { return g_prompter; }
