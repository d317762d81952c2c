#include "app/blur_files.h"

#include <exception>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "runtime/files.h"
#include "runtime/loop.h"
#include "runtime/secure.h"
#include "vault/pictures.h"
#include "vault/shredder.h"

namespace velmo::app {

namespace {

// The sealed layer's error for an area without its key.
bool blurReadLocked(const std::exception& e) { return std::string_view(e.what()).starts_with("SealedLocked"); }

}  // namespace

std::function<bool(const std::string& path)>& blurSealedPlace() {
  static auto* place = new std::function<bool(const std::string&)>();
  return *place;
}

bool SealedLayerBlurFiles::sealedAt(const std::string& path) {
  if (!rt::processFileSystem()) return false;
  const auto& place = blurSealedPlace();
  return place && place(path);
}

bool SealedLayerBlurFiles::exists(const std::string& path) {
  auto fs = rt::processFileSystem();
  return fs && fs->file(path)->exists();
}

media::BlurFileRead SealedLayerBlurFiles::read(const std::string& path, std::optional<std::size_t> maxBytes) {
  auto fs = rt::processFileSystem();
  if (!fs) return {};
  try {
    auto file = fs->file(path);
    if (!maxBytes) return {file->readAsBytes(), false};
    std::vector<std::uint8_t> head(*maxBytes);
    auto open = file->open(rt::FileMode::read);
    std::int64_t got = 0;
    while (got < static_cast<std::int64_t>(head.size())) {
      const std::int64_t n = open->readInto(head.data() + got, static_cast<std::int64_t>(head.size()) - got);
      if (n <= 0) break;
      got += n;
    }
    open->close();
    rt::secureZero(head.data() + got, head.size() - static_cast<std::size_t>(got));
    head.resize(static_cast<std::size_t>(got));
    return {std::move(head), false};
  } catch (const std::exception& e) {
    return {std::nullopt, blurReadLocked(e)};
  }
}

void SealedLayerBlurFiles::write(const std::string& path, std::span<const std::uint8_t> bytes) {
  auto fs = rt::processFileSystem();
  if (!fs) throw std::runtime_error("no sealed layer");
  fs->file(path)->writeAsBytes(bytes, rt::FileMode::write, true);
}

void installBlurStore() {
  media::blurFiles() = std::make_shared<SealedLayerBlurFiles>();
  vault::pictureHooks().stopBlurs = [] { media::stopBlurs(); };
  vault::pictureHooks().forgetBlurs = [] { media::forgetBlurs(); };
  // A shredded media file takes its blur out of memory too (its sealed
  // sibling is shredded with it). The store lives on the interface thread.
  vault::forgetBlurHook() = [](const std::string& path) {
    if (rt::onInterfaceThread()) {
      media::forgetBlurOf(path);
    } else {
      rt::post([path] { media::forgetBlurOf(path); });
    }
  };
}

}  // namespace velmo::app
