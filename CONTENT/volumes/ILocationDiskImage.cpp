#include "ILocationDiskImage.h"

ILocationDiskImage::~ILocationDiskImage() = default;
