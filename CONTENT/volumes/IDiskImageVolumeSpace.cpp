/*
 * Gives the interface's virtual destructor its single definition, outside the header.
 */
#include "IDiskImageVolumeSpace.h"

IDiskImageVolumeSpace::~IDiskImageVolumeSpace() = default;
