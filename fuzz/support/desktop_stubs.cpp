// What the desktop file readers reach outside themselves, for the fuzz targets
// that link them alone: no folder syncing (the targets write no files).
#include <string>

namespace velmo::desktop {
void syncFolder(const std::string&) {}
}  // namespace velmo::desktop
