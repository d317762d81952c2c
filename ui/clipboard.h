#pragma once
// The system clipboard: plain text and pictures (PNG bytes). The GTK host puts
// in a backend over GtkClipboard; without one (tests) a clipboard in memory
// stands in.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmo::ui {

// The target that tells clipboard history managers to leave a copy out.
inline constexpr const char* kSecretHintTarget = "x-kde-passwordManagerHint";

class ClipboardBackend {
 public:
  virtual ~ClipboardBackend() = default;
  virtual void setText(const std::string& text) = 0;
  // A text the application copied as a secret: offered as plain text and,
  // beside it, with the password-manager hint ("secret") that clipboard
  // history managers honour by not keeping it. Backends without targets put
  // the plain text.
  virtual void setSecretText(const std::string& text) { setText(text); }
  // Calls back with the text on the clipboard (none when it holds no text).
  virtual void requestText(std::function<void(std::optional<std::string>)> cb) = 0;
  virtual void setImagePng(const std::vector<std::uint8_t>& png) = 0;
  virtual void requestImagePng(std::function<void(std::optional<std::vector<std::uint8_t>>)> cb) = 0;
  virtual void clear() = 0;
};

namespace clipboard {
void setBackend(std::shared_ptr<ClipboardBackend> b);
ClipboardBackend& backend();
void setText(const std::string& text);
void setSecretText(const std::string& text);
void requestText(std::function<void(std::optional<std::string>)> cb);
void setImagePng(const std::vector<std::uint8_t>& png);
void requestImagePng(std::function<void(std::optional<std::vector<std::uint8_t>>)> cb);
void clear();
// A backend in memory (the default one).
std::shared_ptr<ClipboardBackend> memoryBackend();
}  // namespace clipboard

}  // namespace velmo::ui
