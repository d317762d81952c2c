#include "media/clean_copies.h"

#include <atomic>
#include <memory>
#include <set>

#include "media/file_copy.h"
#include "media/file_facts.h"
#include "media/file_kinds.h"
#include "meta/file_source.h"
#include "meta/image_strip.h"
#include "meta/meta_reader.h"
#include "meta/mp4_strip.h"
#include "runtime/channels.h"
#include "runtime/encoding.h"
#include "runtime/error_type.h"
#include "runtime/files.h"
#include "runtime/sealed_layer.h"
#include "runtime/secure.h"
#include "runtime/worker.h"
#include "vault/shredder.h"

namespace velmo::media {

namespace {

const char* pictureKindName(meta::PictureKind k) {
  switch (k) {
    case meta::PictureKind::jpeg: return "jpeg";
    case meta::PictureKind::png: return "png";
    case meta::PictureKind::webp: return "webp";
    case meta::PictureKind::heif: return "heif";
    case meta::PictureKind::gif: return "gif";
    case meta::PictureKind::other: break;
  }
  return "other";
}

// The head, judged without a name, says an ISO media video. Blocking.
bool headSaysIsoVideo(const std::string& path) {
  auto head = fileHead(path);
  if (!head) return false;
  const FileFacts f = factsOf(std::nullopt, *head);
  return f.kind == FileKind::video && f.isoMedia;
}

MediaCleaned cleanHere(const std::string& path, const std::string& name, bool raw) {
  if (!raw && (meta::videoNameNeedsStrip(name) || headSaysIsoVideo(path))) {
    const auto stripped = meta::stripMp4Sync(path);
    const bool clean = stripped == std::optional<bool>(true) &&
                       meta::mp4MetadataCountSync(path) == std::optional<std::int64_t>(0);
    return {clean ? MediaClean::clean : MediaClean::refused, true, false};
  }
  const auto stripped = meta::stripPictureFile(path);
  if (!stripped) return {MediaClean::refused, false, false};
  if (!*stripped) return {MediaClean::notMedia, false, false};
  return {readsClean(path) ? MediaClean::clean : MediaClean::refused, false, false};
}

rt::Task<std::string> temporaryOrEmpty() {
  auto& hook = mediaTemporaryFolder();
  if (!hook) co_return std::string();
  try {
    auto asking = hook();
    co_return co_await asking;
  } catch (...) {
    co_return std::string();
  }
}

// The name (or path) with its extension replaced by ".jpg".
std::string withJpgExt(const std::string& s) {
  const auto slash = s.find_last_of('/');
  const auto dot = s.find_last_of('.');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  if (dot == std::string::npos || dot <= start) return s + ".jpg";
  return s.substr(0, dot) + ".jpg";
}

// A redraw of the source, when the platform can make one.
rt::Task<std::optional<std::vector<std::uint8_t>>> drawnClean(std::string source) {
  std::vector<std::uint8_t> bytes;
  try {
    auto reading = rt::onFileWorker([source]() -> std::vector<std::uint8_t> {
      auto f = rt::file(source);
      if (f->length() > kRedrawMaxBytes) return {};
      return f->readAsBytes();
    });
    bytes = co_await reading;
  } catch (...) {
    co_return std::nullopt;
  }
  if (bytes.empty()) co_return std::nullopt;
  auto drawing = cleanJpegOf(bytes);
  auto drawn = co_await drawing;
  rt::secureZero(bytes);
  co_return drawn;
}

struct Said {
  std::set<std::string> keys;
  // True the first time a key is seen.
  bool first(const std::string& key) {
    if (keys.size() > 2000) keys.clear();
    return keys.insert(key).second;
  }
};
Said& said() {
  static Said* s = new Said();
  return *s;
}

void traceLine(const std::string& line) {
  if (auto& sink = mediaTraceSink()) sink(line);
}

}  // namespace

std::function<rt::Task<std::string>()>& mediaTemporaryFolder() {
  static std::function<rt::Task<std::string>()> hook = [] {
    if (auto& vaultTmp = vault::temporaryFolderHook()) return vaultTmp();
    return rt::ready(std::string());
  };
  return hook;
}

std::string safeWorkName(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_' || c == '-';
    out.push_back(keep ? c : '_');
  }
  // A name of dots alone would step out of the work folder.
  if (out.empty() || out.find_first_not_of('.') == std::string::npos) return "file";
  return out;
}

std::string workLeaf() { return rt::toHex(rt::randomBytes(8)); }

bool readsClean(const std::string& path) {
  try {
    auto src = meta::FileSource::open(path);
    try {
      const meta::MetaReport r = meta::readMetaStrict(*src);
      src->close();
      return r.status == meta::MetaStatus::nothing;
    } catch (...) {
      src->close();
      return false;
    }
  } catch (...) {
    return false;
  }
}

MediaCleaned cleanMediaFileHere(const std::string& path, const std::string& name, bool raw) {
  try {
    return cleanHere(path, name, raw);
  } catch (...) {
    const bool unreadable = vault::isFileLayerError(std::current_exception());
    return {MediaClean::refused, meta::videoNameNeedsStrip(name), unreadable};
  }
}

rt::Task<MediaCleaned> cleanMediaFile(std::string path, std::string name, bool raw) {
  try {
    auto running = rt::onFileWorker([path, name, raw] { return cleanMediaFileHere(path, name, raw); });
    co_return co_await running;
  } catch (...) {
    co_return MediaCleaned{MediaClean::refused, meta::videoNameNeedsStrip(name), false};
  }
}

rt::Task<MediaCleaned> copyClean(std::string source, std::string destination, std::string name, bool raw) {
  const MediaCleaned failed{MediaClean::refused, nameSaysVideo(name), true};
  const std::string tmp = co_await temporaryOrEmpty();
  if (tmp.empty()) co_return failed;
  const std::string work = rt::joinPath(rt::joinPath(tmp, "save_clean"), workLeaf());
  const std::string copy = rt::joinPath(work, safeWorkName(name));
  auto touched = std::make_shared<std::atomic<bool>>(false);
  std::optional<MediaCleaned> cleaned;
  try {
    auto running = rt::onFileWorker([=] {
      rt::directory(work)->create(true);
      copyFileThrough(source, copy);
      const MediaCleaned c = cleanMediaFileHere(copy, name, raw);
      if (c.result == MediaClean::refused) return c;
      touched->store(true);
      moveOrCopy(copy, destination);
      return c;
    });
    cleaned = co_await running;
  } catch (...) {
    cleaned.reset();
  }
  try {
    auto shredding = vault::shredTree(work);
    co_await shredding;
  } catch (...) {
    // The start-up sweep takes what is left of "save_clean".
  }
  if (cleaned) co_return *cleaned;
  if (touched->load()) {
    auto shredding = vault::shredFile(destination);
    co_await shredding;
  }
  co_return failed;
}

rt::Task<SaveSource> cleanedForSave(std::string path, std::string name, std::string temporary) {
  if (temporary.empty()) co_return SaveSource{};
  const std::string work = rt::joinPath(rt::joinPath(temporary, "save_clean"), workLeaf());
  const std::string copy = rt::joinPath(work, safeWorkName(name));
  std::optional<MediaCleaned> cleaned;
  try {
    auto copying = rt::onFileWorker([=] {
      rt::directory(work)->create(true);
      copyFileThrough(path, copy);
    });
    co_await copying;
    auto cleaning = cleanMediaFile(copy, name);
    cleaned = co_await cleaning;
  } catch (...) {
    cleaned.reset();
  }
  if (cleaned && cleaned->result == MediaClean::clean) co_return SaveSource{work, copy};
  try {
    auto shredding = vault::shredTree(work);
    co_await shredding;
  } catch (...) {
    // Swept at the next start.
  }
  if (cleaned && cleaned->result == MediaClean::notMedia) co_return SaveSource{std::nullopt, path};
  co_return SaveSource{};
}

rt::Task<SendCopy> copyForSend(std::string source, std::string destination, std::string name, bool raw) {
  bool unreadable = false;
  if (!raw) {
    auto cleaning = copyClean(source, destination, name);
    const MediaCleaned c = co_await cleaning;
    if (c.result != MediaClean::refused) co_return SendCopy{name, destination, false, false};
    if (c.video) co_return SendCopy{name, std::nullopt, true, true};
    unreadable = c.unreadable;
  }
  auto drawing = drawnClean(source);
  if (auto drawn = co_await drawing) {
    const std::string jpg = withJpgExt(destination);
    auto writing = writeMadeCopy(jpg, std::move(*drawn));
    if (co_await writing) co_return SendCopy{withJpgExt(name), jpg, false, false};
  }
  if (raw) {
    auto cleaning = copyClean(source, destination, name, true);
    const MediaCleaned c = co_await cleaning;
    if (c.result != MediaClean::refused) co_return SendCopy{name, destination, false, false};
    unreadable = c.unreadable;
  }
  if (unreadable) co_return SendCopy{name, std::nullopt, false, false};
  // A picture the strippers know but could not clean is not sent as it came:
  // it would leave with the metadata the send lane promised to remove.
  co_return SendCopy{name, std::nullopt, false, true};
}

namespace {
// The picture a stripper answered, none for a refusal or a failure.
rt::Task<std::optional<std::vector<std::uint8_t>>> pictureOf(rt::Task<meta::Picture> stripping) {
  meta::Picture clean;
  try {
    clean = co_await stripping;
  } catch (...) {
    co_return std::nullopt;
  }
  if (!clean) co_return std::nullopt;
  co_return *clean;
}
}  // namespace

rt::Task<std::optional<std::vector<std::uint8_t>>> pictureForSend(std::vector<std::uint8_t> bytes) {
  auto picture = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  return pictureOf(meta::photoToSendOffUi(std::move(picture)));
}

rt::Task<std::optional<std::vector<std::uint8_t>>> pictureStripped(std::vector<std::uint8_t> bytes) {
  auto picture = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  return pictureOf(rt::onWorker([picture] { return meta::stripPictureBytes(picture); }));
}

std::string madePictureExt(std::span<const std::uint8_t> bytes) { return meta::pictureExt(bytes); }

rt::Task<bool> writeMadeCopy(std::string path, std::vector<std::uint8_t> bytes) {
  auto held = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
  bool written = false;
  try {
    auto writing = rt::onFileWorker([path, held] {
      rt::file(path)->writeAsBytes(*held, rt::FileMode::writeOnly, true);
      return true;
    });
    written = co_await writing;
  } catch (...) {
    written = false;
  }
  rt::secureZero(*held);
  if (!written) {
    auto shredding = vault::shredFile(path);
    co_await shredding;
  }
  co_return written;
}

rt::Task<std::optional<std::vector<std::uint8_t>>> drawAsJpeg(std::vector<std::uint8_t> bytes, int maxEdge,
                                                              int quality) {
  if (bytes.empty() || static_cast<std::int64_t>(bytes.size()) > kRedrawMaxBytes) co_return std::nullopt;
  try {
    codec::Value args(codec::mapOf({{"bytes", codec::Value(std::move(bytes))},
                                    {"maxEdge", std::int64_t(maxEdge)},
                                    {"quality", std::int64_t(quality)}}));
    rt::MethodChannel channel("wrem/platform");
    auto asking = channel.invokeMethod("shrinkJpeg", std::move(args));
    codec::Value answer = co_await asking;
    const auto* out = answer.asBytes();
    if (!out || out->empty() || meta::pictureKind(*out) != meta::PictureKind::jpeg) co_return std::nullopt;
    co_return *out;
  } catch (...) {
    traceLine("convert: " + rt::errorTypeName(std::current_exception()));
    co_return std::nullopt;
  }
}

rt::Task<std::optional<std::vector<std::uint8_t>>> cleanJpegOf(std::vector<std::uint8_t> bytes) {
  auto drawing = drawAsJpeg(std::move(bytes), 4096, 90);
  auto drawn = co_await drawing;
  if (!drawn) co_return std::nullopt;
  auto cleaning = meta::photoToSendOffUi(std::make_shared<const std::vector<std::uint8_t>>(std::move(*drawn)));
  meta::Picture cleaned = co_await cleaning;
  if (!cleaned) co_return std::nullopt;
  co_return std::vector<std::uint8_t>(*cleaned);
}

// ---- the media trace ------------------------------------------------------------------------------

std::function<void(const std::string&)>& mediaTraceSink() {
  static std::function<void(const std::string&)> sink;
  return sink;
}

void mediaTraceOnce(const std::string& key, const std::string& text) {
  if (!said().first("blur " + key)) return;
  traceLine("media " + text);
}

void traceDecode(const std::string& path, const std::optional<std::string>& errorType) {
  const std::string outcome = errorType ? "decode failed" : "decode ok";
  if (!said().first(outcome + " " + path)) return;
  std::string line = "media " + outcome + " " + mediaKindOf(path);
  if (errorType) line += " " + *errorType;
  traceLine(line);
}

std::string mediaKindOf(const std::string& path) {
  std::unique_ptr<rt::OpenFile> f;
  try {
    f = rt::file(path)->open(rt::FileMode::read);
    const auto head = meta::pictureHead(*f);
    f->close();
    return pictureKindName(meta::pictureKind(head));
  } catch (...) {
    const std::string type = rt::errorTypeName(std::current_exception());
    if (f) {
      try {
        f->close();
      } catch (...) {
        // Closing after a failed read; the read's error is the one told.
      }
    }
    return "unread " + type;
  }
}

std::string traceCode(const std::string& errorText) {
  std::string s = errorText;
  if (const auto at = s.find("error: "); at != std::string::npos) s.erase(at, 7);
  std::string kept;
  for (char c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ') kept.push_back(c);
  }
  const auto first = kept.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  kept = kept.substr(first, kept.find_last_not_of(' ') - first + 1);
  if (kept.size() > 32) kept.resize(32);
  return kept;
}

void forgetMediaTracesForTesting() { said().keys.clear(); }

}  // namespace velmo::media
