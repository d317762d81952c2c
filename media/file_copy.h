#pragma once
// Copying and moving media files through the file layer, so that a copy out
// of a sealed folder is plain and a copy into one is sealed on the way.
// Blocking: call them on a worker that sees the sealed layer.
#include <string>

namespace velmo::media {

// Streams from's readable bytes into to (created or emptied), flushed.
void copyFileThrough(const std::string& from, const std::string& to);
// A rename; when the layer cannot rename (a sealed area that is locked, a
// damaged sealed file, a file-system error such as a move across keys or
// devices), a stream copy followed by the removal of from. Other errors pass.
void moveOrCopy(const std::string& from, const std::string& to);

}  // namespace velmo::media
