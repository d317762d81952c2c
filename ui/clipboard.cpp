#include "ui/clipboard.h"

namespace velmo::ui::clipboard {

namespace {
class Memory final : public ClipboardBackend {
 public:
  void setText(const std::string& t) override {
    text_ = t;
    png_.reset();
  }
  void requestText(std::function<void(std::optional<std::string>)> cb) override { cb(text_); }
  void setImagePng(const std::vector<std::uint8_t>& png) override {
    png_ = png;
    text_.reset();
  }
  void requestImagePng(std::function<void(std::optional<std::vector<std::uint8_t>>)> cb) override { cb(png_); }
  void clear() override {
    text_.reset();
    png_.reset();
  }

 private:
  std::optional<std::string> text_;
  std::optional<std::vector<std::uint8_t>> png_;
};

std::shared_ptr<ClipboardBackend>& current() {
  static std::shared_ptr<ClipboardBackend> b = std::make_shared<Memory>();
  return b;
}
}  // namespace

std::shared_ptr<ClipboardBackend> memoryBackend() { return std::make_shared<Memory>(); }
void setBackend(std::shared_ptr<ClipboardBackend> b) { current() = b ? std::move(b) : memoryBackend(); }
ClipboardBackend& backend() { return *current(); }
void setText(const std::string& text) { current()->setText(text); }
void setSecretText(const std::string& text) { current()->setSecretText(text); }
void requestText(std::function<void(std::optional<std::string>)> cb) { current()->requestText(std::move(cb)); }
void setImagePng(const std::vector<std::uint8_t>& png) { current()->setImagePng(png); }
void requestImagePng(std::function<void(std::optional<std::vector<std::uint8_t>>)> cb) {
  current()->requestImagePng(std::move(cb));
}
void clear() { current()->clear(); }

}  // namespace velmo::ui::clipboard
