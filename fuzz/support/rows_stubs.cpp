// What the row forms reach outside themselves, for the fuzz target that links
// them alone: the desktop's naming of the container (the desktop is always on).
namespace velmo::db {
bool desktopNaming() { return true; }
}  // namespace velmo::db
