#include "desktop/desk_save.h"

#include "desktop/desk_dialogs.h"
#include "desktop/desk_wait.h"
#include "desktop/paths.h"
#include "desktop/sealed_format.h"
#include "desktop/sealed_io.h"
#include "runtime/encoding.h"
#include "runtime/files.h"
#include "runtime/secure.h"

namespace velmo::desktop {

namespace {

constexpr int kNoSpace = 28;

struct Stopped {};

// The stage returns to "idle" however the operation ends.
struct StageGuard {
  std::string& stage;
  ~StageGuard() { stage = "idle"; }
};

codec::Value outcome(const char* state) { return codec::Value(codec::mapOf({{"state", std::string(state)}})); }

void dropQuietly(const std::string& path) {
  try {
    auto f = rt::file(path);
    if (f->exists()) f->remove();
  } catch (...) {
    // Best-effort delete of a partial temporary file.
  }
}

}  // namespace

DesktopSave::DesktopSave() : dialog([](std::string name) { return saveDialog(std::move(name)); }) {}

DesktopSave& deskSaver() {
  static DesktopSave saver;
  return saver;
}

std::string freePartPath(const std::string& target) {
  std::string part = target + ".part";
  for (int i = 0; i < 64; ++i) {
    if (rt::plainFileSystem()->typeOf(part, false) == rt::EntityType::notFound) return part;
    auto salt = rt::randomBytes(4);
    part = target + "." + rt::toHex(salt) + ".part";
  }
  return part;
}


bool isDiskFull(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const rt::FileSystemError& e) {
    return e.osError() == kNoSpace;
  } catch (...) {
    return false;
  }
}

rt::Task<codec::Value> DesktopSave::save(std::string source, std::string name) {
  if (stage_ != "idle") co_return outcome("failed");
  StageGuard guard{stage_};
  stopAsked_ = false;
  copied_ = 0;
  stage_ = "picking";
  std::optional<std::string> chosen;
  try {
    auto asked = dialog(rt::baseName(name));
    chosen = co_await asked;
  } catch (...) {
    co_return outcome("failed");
  }
  if (!chosen || chosen->empty() || stopAsked_) co_return outcome("cancelled");
  const std::string target = rt::normalizePath(*chosen);
  if (target == rt::normalizePath(source)) co_return outcome("failed");

  stage_ = "copying";
  const std::string part = freePartPath(target);
  std::exception_ptr failure;
  bool stopped = false;
  try {
    {
      auto in = rt::file(source)->open(rt::FileMode::read);
      auto out = rt::file(part)->open(rt::FileMode::writeOnly);
      std::exception_ptr inner;
      try {
        std::vector<std::uint8_t> buf(static_cast<std::size_t>(kBlock));
        for (;;) {
          if (stopAsked_) throw Stopped{};
          const auto n = in->readInto(buf.data(), kBlock);
          if (n <= 0) break;
          out->write(buf.data(), n);
          copied_ += n;
          co_await yieldToLoop();
        }
        rt::secureZero(buf);
        out->flush();
      } catch (...) {
        inner = std::current_exception();
      }
      try {
        out->close();
      } catch (...) {
        if (!inner) inner = std::current_exception();
      }
      try {
        in->close();
      } catch (...) {
        // Cleanup on a path that may already have failed: the first error is the one rethrown.
      }
      if (inner) std::rethrow_exception(inner);
    }
    stage_ = "checking";
    if (rt::file(part)->length() != rt::file(source)->length()) throw rt::FileSystemError("short copy", part);
    rt::file(part)->rename(target);
    syncFolder(rt::dirName(target));
  } catch (const Stopped&) {
    stopped = true;
  } catch (...) {
    failure = std::current_exception();
  }
  if (stopped || failure) {
    dropQuietly(part);
    if (stopped) co_return outcome("cancelled");
    if (isFileLayerError(failure) && isDiskFull(failure)) co_return outcome("full");
    co_return outcome("failed");
  }
  co_return codec::Value(
      codec::mapOf({{"state", std::string("saved")}, {"where", rt::baseName(rt::dirName(target))}}));
}

rt::Task<std::string> DesktopSave::saveAs(std::string source, std::string name) {
  auto running = save(std::move(source), std::move(name));
  const auto result = co_await running;
  const std::string state = result.text("state");
  if (state == "saved") co_return "saved";
  if (state == "cancelled") co_return "kept";
  co_return "failed";
}

namespace {
rt::Task<bool> writeAll(std::shared_ptr<const std::vector<std::uint8_t>> bytes, std::string path) {
  rt::file(path)->writeAsBytes(*bytes, rt::FileMode::writeOnly, true);
  co_return rt::file(path)->length() == static_cast<std::int64_t>(bytes->size());
}
}  // namespace

rt::Task<std::string> DesktopSave::saveBytes(std::vector<std::uint8_t> bytes, std::string name) {
  auto held = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  Writer writer = [held](std::string path) { return writeAll(held, std::move(path)); };
  auto running = saveWith(std::move(name), std::move(writer));
  co_return co_await running;
}

rt::Task<std::string> DesktopSave::saveWith(std::string name, Writer writer) {
  auto picking = pickTo(std::move(name));
  auto chosen = co_await picking;
  if (!chosen) co_return "kept";
  auto writing = writeTo(std::move(*chosen), std::move(writer));
  const std::string answer = co_await writing;
  co_return answer == "saved" ? "saved" : "failed";
}

rt::Task<std::optional<std::string>> DesktopSave::pickTo(std::string name) {
  if (stage_ != "idle") co_return std::nullopt;
  StageGuard guard{stage_};
  stage_ = "picking";
  try {
    auto asked = dialog(rt::baseName(name));
    auto chosen = co_await asked;
    if (chosen && chosen->empty()) chosen.reset();
    co_return chosen;
  } catch (...) {
    co_return std::nullopt;
  }
}

rt::Task<std::string> DesktopSave::writeTo(std::string target, Writer writer) {
  if (stage_ != "idle") co_return "failed";
  StageGuard guard{stage_};
  stage_ = "copying";
  target = rt::normalizePath(target);
  const std::string part = freePartPath(target);
  std::exception_ptr failure;
  try {
    auto writing = writer(part);
    const bool ok = co_await writing;
    if (ok && rt::file(part)->exists()) {
      rt::file(part)->rename(target);
      syncFolder(rt::dirName(target));
      co_return "saved";
    }
  } catch (...) {
    failure = std::current_exception();
  }
  dropQuietly(part);
  if (failure && isFileLayerError(failure) && isDiskFull(failure)) co_return "full";
  co_return "failed";
}

bool DesktopSave::cancel() {
  stopAsked_ = true;
  return true;
}

codec::Value DesktopSave::state() const {
  return codec::Value(codec::mapOf({{"stage", stage_}, {"copied", copied_}}));
}

}  // namespace velmo::desktop
