/*
 * Gives the project interface its one function body, the out-of-line destructor.
 */
#include "IDiskImageBackup.h"

IDiskImageBackup::~IDiskImageBackup() = default;
