#pragma once
// What a tree model tells a view that opens every folder below a row ("*"), so that it opens each
// folder once: the folder a row shows on disk, as the bytes of its path (a list of paths for a row
// of two sides). A folder that is open already higher on the same path (a link, or a bind mount, to
// a folder above) is not opened again, nor is one on a kernel file system. Rows without it (files,
// trees that never follow links) are opened as they are.
#include <Qt>

namespace treebranch {

constexpr int FolderPathRole = Qt::UserRole + 0x5B;

} // namespace treebranch
