#pragma once
// Plaintext views of stored files and the files' own keys. Code that hands a
// stored file to a player or to the platform host asks here first. This system
// opens no phone seal: every view is the file itself, and no file has a key of
// its own, so host calls go out with their arguments unchanged.
#include <functional>
#include <optional>
#include <string>

#include "runtime/codec.h"
#include "runtime/secure.h"
#include "runtime/task.h"

namespace velmo::vault {

// A view of one stored file: the path to read and a way to end the view. The
// caller calls close when it lets the file go, also when its use failed;
// closing more than once, or never, is harmless.
struct PlainView {
  std::string path;
  std::function<void()> close;
};

// Opened by the application's common entry before the application state is
// made; here it completes at once and opens nothing.
rt::Task<void> openPhoneSeal();
// Whether a phone seal is open (never on this system).
bool phoneSealOpen();

// A view of the file at once (no waiting); the file need not exist: reading it
// fails in the caller.
PlainView plainViewOf(const std::string& path);
// The file's own key, or none.
std::optional<rt::SecureBytes> fileKeyOf(const std::string& path);
// The arguments to send with a host call about the file.
codec::Value withFileKey(const std::string& path, codec::Value args);

}  // namespace velmo::vault
