#include "media/voice_takes.h"

#include <exception>
#include <vector>

#include "media/file_copy.h"
#include "runtime/channels.h"
#include "runtime/files.h"
#include "runtime/not_yet.h"
#include "runtime/sealed_layer.h"
#include "vault/shredder.h"

namespace velmo::media {

namespace {

class NotYetMasker final : public rt::NotYet {
 public:
  NotYetMasker() : rt::NotYet("VoiceMasker") {}
  rt::Task<bool> mask() const {
    asked("maskWavFile");
    return rt::ready(false);
  }
};

rt::Task<void> shredAll(std::vector<std::optional<std::string>> paths) {
  for (auto& p : paths) {
    if (!p || p->empty()) continue;
    auto shredding = vault::shredFile(*p);
    co_await shredding;
  }
}

rt::Task<bool> existsNow(std::string path) {
  auto looking = rt::onFileWorker([path] { return rt::typeOf(path, false) != rt::EntityType::notFound; });
  co_return co_await looking;
}

enum class Moved { no, yes, failed };

}  // namespace

VoiceMasker& voiceMasker() {
  static VoiceMasker masker = [](std::string, std::string) {
    static NotYetMasker standIn;
    return standIn.mask();
  };
  return masker;
}

std::function<rt::Task<std::optional<std::int64_t>>()>& voiceFreeBytes() {
  static std::function<rt::Task<std::optional<std::int64_t>>()> source =
      []() -> rt::Task<std::optional<std::int64_t>> {
    rt::MethodChannel channel("wrem/tools");
    auto asking = channel.invokeMethod("freeBytes");
    const codec::Value answer = co_await asking;
    const auto n = answer.asInt();
    if (!n || *n < 0) co_return std::nullopt;
    co_return *n;
  };
  return source;
}

std::string sendPathOf(const std::string& take) {
  if (take.ends_with(".wav")) return take.substr(0, take.size() - 4) + "_s.wav";
  return take + ".s";
}

rt::Task<bool> moveFile(std::string from, std::string to) {
  auto moving = rt::onFileWorker([from, to]() -> Moved {
    if (rt::typeOf(from, false) == rt::EntityType::notFound) return Moved::no;
    try {
      rt::file(from)->rename(to);
      return Moved::yes;
    } catch (...) {
      if (!vault::isFileLayerError(std::current_exception())) throw;
    }
    try {
      copyFileThrough(from, to);
    } catch (...) {
      if (!vault::isFileLayerError(std::current_exception())) throw;
      return Moved::failed;
    }
    if (!vault::shredNow(from) && rt::typeOf(from, false) != rt::EntityType::notFound) rt::file(from)->remove();
    return Moved::yes;
  });
  const Moved moved = co_await moving;
  if (moved == Moved::failed) {
    auto shredding = shredAll({to, from});
    co_await shredding;
  }
  co_return moved == Moved::yes;
}

rt::Task<void> dropTake(std::string take, std::optional<std::string> copy) {
  auto shredding = shredAll({take, copy});
  co_await shredding;
}

rt::Task<bool> placeVoice(std::string take, std::string target, bool disguise, std::optional<std::string> copy) {
  const std::string output = sendPathOf(take);
  bool placed = false;
  bool failed = false;
  try {
    if (!disguise) {
      auto dropping = shredAll({copy});
      co_await dropping;
      auto moving = moveFile(take, target);
      placed = co_await moving;
      auto shredding = shredAll({take});
      co_await shredding;
      co_return placed;
    }
    if (copy) {
      auto moving = moveFile(*copy, target);
      if (co_await moving) {
        auto shredding = shredAll({copy, output, take});
        co_await shredding;
        co_return true;
      }
    }
    auto looking = existsNow(take);
    if (!co_await looking) {
      auto shredding = shredAll({copy, output, take});
      co_await shredding;
      co_return false;
    }
    auto masking = voiceMasker()(take, output);
    if (!co_await masking) {
      auto shredding = shredAll({copy, output, take});
      co_await shredding;
      co_return false;
    }
    auto moving = moveFile(output, target);
    placed = co_await moving;
    auto shredding = shredAll({copy, output, take});
    co_await shredding;
    if (!placed) {
      auto partial = shredAll({target});
      co_await partial;
    }
    co_return placed;
  } catch (...) {
    failed = true;
  }
  if (failed) {
    std::vector<std::optional<std::string>> all{target, copy, take};
    if (disguise) all.push_back(output);
    auto shredding = shredAll(std::move(all));
    co_await shredding;
  }
  co_return false;
}

rt::Task<bool> roomForVoice(std::int64_t ms, bool withTake) {
  std::optional<std::int64_t> free;
  try {
    auto& source = voiceFreeBytes();
    if (!source) co_return true;
    auto asking = source();
    free = co_await asking;
  } catch (...) {
    co_return true;
  }
  if (!free) co_return true;
  const std::int64_t seconds = ms <= 0 ? 0 : (ms + 999) / 1000;
  const std::int64_t need = seconds * kVoiceBytesPerSecond * (withTake ? 4 : 3) + kVoiceRoomSpare;
  co_return *free >= need;
}

}  // namespace velmo::media
