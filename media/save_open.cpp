#include "media/save_open.h"

#include <cctype>
#include <cstring>

#include "app/db/common.h"
#include "l10n/l10n.h"
#include "media/clean_copies.h"
#include "media/file_facts.h"
#include "media/file_kinds.h"
#include "media/slice_join.h"
#include "runtime/channels.h"
#include "runtime/files.h"
#include "runtime/not_yet.h"
#include "runtime/sealed_layer.h"
#include "runtime/secure.h"
#include "vault/lock_state.h"
#include "vault/plain_views.h"
#include "vault/shredder.h"

namespace velmo::media {

namespace {

class NotYetDocumentSaver final : public DocumentSaver, public rt::NotYet {
 public:
  NotYetDocumentSaver() : rt::NotYet("DocumentSaver") {}
  rt::Task<SaveRecord> saveDocumentOut(std::string, std::string) override {
    asked("saveDocumentOut");
    co_return SaveRecord{};
  }
};

rt::Task<codec::Value> askPlatform(std::string method, codec::Value args) {
  rt::MethodChannel channel("wrem/platform");
  auto asking = channel.invokeMethod(method, std::move(args));
  co_return co_await asking;
}

void setSaving(const std::string& path, bool on) {
  std::set<std::string> next = savingFiles().value();
  if (on) {
    next.insert(path);
  } else {
    next.erase(path);
  }
  savingFiles().setValue(std::move(next));
}

rt::Task<void> shredQuietly(std::optional<std::string> folder) {
  if (!folder) co_return;
  try {
    auto shredding = vault::shredTree(*folder);
    co_await shredding;
  } catch (...) {
    // What is left of "save_clean" goes at the next start.
  }
}

}  // namespace

std::shared_ptr<DocumentSaver>& documentSaver() {
  static std::shared_ptr<DocumentSaver> saver = std::make_shared<NotYetDocumentSaver>();
  return saver;
}

SaveRecord saveRecordOf(const codec::Value& answer) {
  if (answer.asBool() == std::optional<bool>(true)) return SaveRecord{false, SaveState::saved, std::nullopt};
  if (!answer.isMap()) return SaveRecord{false, SaveState::cancelled, std::nullopt};
  SaveRecord r;
  const std::string state = answer.text("state");
  r.state = state == "saved"       ? SaveState::saved
            : state == "unchecked" ? SaveState::unchecked
            : state == "cancelled" ? SaveState::cancelled
            : state == "full"      ? SaveState::full
                                   : SaveState::failed;
  if (const auto* w = answer.get("where"); w && w->asString()) r.where = *w->asString();
  return r;
}

rt::Task<SaveRecord> PlatformDocumentSaver::saveDocumentOut(std::string path, std::string name) {
  codec::Value answer;
  try {
    codec::Value args(codec::mapOf({{"path", path}, {"name", name}, {"backup", false}}));
    auto asking = askPlatform("saveDocument", vault::withFileKey(path, std::move(args)));
    answer = co_await asking;
  } catch (...) {
    co_return SaveRecord{false, SaveState::cancelled, std::nullopt};  // no save dialog on this host
  }
  co_return saveRecordOf(answer);
}

SaveHold& saveHold() {
  static SaveHold hold = [](std::function<rt::Task<SaveRecord>()> action) {
    return vault::lockState().hold<SaveRecord>(std::move(action));
  };
  return hold;
}

std::function<bool()>& shareGoesWithLock() {
  static std::function<bool()> test = [] { return false; };
  return test;
}

std::function<rt::Task<bool>(std::string)>& outsideLauncher() {
  static std::function<rt::Task<bool>(std::string)> launch = [](std::string) { return rt::ready(false); };
  return launch;
}

bool& onDesktopProgram() {
  static bool desktop = true;
  return desktop;
}

rt::ValueNotifier<std::set<std::string>>& savingFiles() {
  static auto* files = new rt::ValueNotifier<std::set<std::string>>();
  return *files;
}

std::optional<std::string> saveAnswerLine(const SaveRecord& record) {
  const auto& l = loc::l10n();
  switch (record.state) {
    case SaveState::saved:
      if (record.where) return l.fileSavedIn(*record.where);
      return l.lockFileSaved();
    case SaveState::unchecked: return l.fileSavedUnchecked();
    case SaveState::cancelled: return std::nullopt;
    case SaveState::failed: return l.fileNotSaved();
    case SaveState::full: return l.fileNotSavedNoSpace();
  }
  return std::nullopt;
}

rt::Task<void> saveReceivedFile(SaveView view, std::string path, std::optional<std::string> name) {
  if (savingFiles().value().count(path)) co_return;
  setSaving(path, true);
  std::optional<std::string> folder;
  std::optional<SaveRecord> result;
  bool dropped = false;
  try {
    auto reading = readFileFacts(path, name);
    const FileFacts facts = co_await reading;
    const std::string target = safeFileName(name, facts);
    std::optional<std::string> source = path;
    if (facts.kind != FileKind::installer) {
      auto asking = sendLaneCleans(path, name.value_or(""));
      if (co_await asking) {
        auto tmpAsk = mediaTemporaryFolder() ? mediaTemporaryFolder()() : rt::ready(std::string());
        const std::string tmp = co_await tmpAsk;
        auto cleaning = cleanedForSave(path, name.value_or(""), tmp);
        const SaveSource made = co_await cleaning;
        folder = made.folder;
        source = made.path;
      }
    }
    if (source) {
      auto saver = documentSaver();
      auto holding = saveHold()([saver, s = *source, target]() { return saver->saveDocumentOut(s, target); });
      result = co_await holding;
    }
  } catch (const vault::LockDropped&) {
    dropped = true;  // the lock switched containers: end quietly
  } catch (...) {
    result.reset();
  }
  auto shredding = shredQuietly(folder);
  co_await shredding;
  setSaving(path, false);
  if (dropped || !view.onScreen || !view.onScreen() || !view.toast) co_return;
  if (!result) {
    view.toast(loc::l10n().fileNotSaved());
  } else if (auto line = saveAnswerLine(*result)) {
    view.toast(*line);
  }
}

rt::Task<OpenAnswer> openWithAnotherApp(std::string path, std::optional<std::string> name) {
  auto reading = readFileFacts(path, name);
  const FileFacts facts = co_await reading;
  if (facts.kind == FileKind::installer) co_return OpenAnswer::refused;
  try {
    codec::Value args(codec::mapOf({{"path", path},
                                    {"name", safeFileName(name, facts)},
                                    {"mime", facts.mime ? codec::Value(*facts.mime) : codec::Value(nullptr)}}));
    auto asking = askPlatform("openFile", vault::withFileKey(path, std::move(args)));
    const codec::Value answer = co_await asking;
    if (answer.asBool() == std::optional<bool>(true)) co_return OpenAnswer::opened;
    if (const auto* s = answer.asString(); s && *s == "refused") co_return OpenAnswer::refused;
  } catch (...) {
    // Any failure of the request: nothing opened it.
  }
  co_return OpenAnswer::nothing;
}

rt::Task<ShareEnd> shareFileOut(std::string path, ShareOut how) {
  if (onDesktopProgram()) co_return ShareEnd::failed;
  try {
    std::optional<std::string> name = how.name;
    if (!how.backup) {
      auto reading = readFileFacts(path, name);
      const FileFacts facts = co_await reading;
      if (facts.kind == FileKind::installer) co_return ShareEnd::failed;
      if (name) name = safeFileName(name, facts);
    }
    const bool quiet = how.backup ? false : (how.quiet || (shareGoesWithLock() && shareGoesWithLock()()));
    auto opt = [](const std::optional<std::string>& s) { return s ? codec::Value(*s) : codec::Value(nullptr); };
    codec::Value args(codec::mapOf({{"path", path},
                                    {"name", opt(name)},
                                    {"text", opt(how.text)},
                                    {"subject", opt(how.subject)},
                                    {"backup", how.backup},
                                    {"quiet", quiet}}));
    auto asking = askPlatform("shareFile", vault::withFileKey(path, std::move(args)));
    const codec::Value answer = co_await asking;
    if (const auto* s = answer.asString()) {
      if (*s == "picked") co_return ShareEnd::picked;
      if (*s == "closed") co_return ShareEnd::closed;
    }
  } catch (...) {
    // Any failure of the request is a failed share.
  }
  co_return ShareEnd::failed;
}

rt::Task<bool> exportToPictures(std::vector<std::uint8_t> bytes, std::string name, std::string mime) {
  try {
    codec::Value args(codec::mapOf({{"bytes", codec::Value(std::move(bytes))}, {"name", name}, {"mime", mime}}));
    auto asking = askPlatform("saveToPictures", std::move(args));
    const codec::Value answer = co_await asking;
    co_return answer.asBool() == std::optional<bool>(true);
  } catch (...) {
    co_return false;
  }
}

bool webAddress(const std::string& address) {
  const auto colon = address.find(':');
  if (colon == std::string::npos) return false;
  std::string scheme = address.substr(0, colon);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "http" && scheme != "https") return false;
  // An address with a host: "//" and at least one character of it.
  if (address.compare(colon + 1, 2, "//") != 0 || address.size() <= colon + 3) return false;
  for (unsigned char c : address) {
    if (c < 0x21 || c == 0x7f) return false;  // no spaces or controls
  }
  return true;
}

namespace {
// The address handed to the desktop's launcher; false when there is none or it fails.
rt::Task<bool> launchOutside(std::string address) {
  try {
    auto& launch = outsideLauncher();
    if (!launch) co_return false;
    auto opening = launch(address);
    co_return co_await opening;
  } catch (...) {
    co_return false;
  }
}
}  // namespace

rt::Task<bool> openOutside(std::string address) {
  if (!webAddress(address)) co_return false;
  auto launching = launchOutside(std::move(address));
  co_return co_await launching;
}

namespace {

// A coordinate as the place reader writes it: an optional sign, digits and at
// most one decimal point; the end of what was read.
std::size_t placeCoordinateAt(const std::string& s, std::size_t at) {
  std::size_t i = at;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  const std::size_t digits = i;
  bool point = false;
  while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || (s[i] == '.' && !point))) {
    if (s[i] == '.') point = true;
    ++i;
  }
  return i > digits ? i : std::string::npos;
}

// "lat,lng" from `at`; the end of it, or npos.
std::size_t placeCoordinatesAt(const std::string& s, std::size_t at) {
  const std::size_t lat = placeCoordinateAt(s, at);
  if (lat == std::string::npos || lat >= s.size() || s[lat] != ',') return std::string::npos;
  return placeCoordinateAt(s, lat + 1);
}

bool placeLabelChar(unsigned char c) {
  return c != 0 && (std::isalnum(c) || std::strchr("-_.!~*'()%", c) != nullptr);
}

}  // namespace

bool placeAddress(const std::string& address) {
  // geo:<lat>,<lng>?[z=<zoom>&]q=<lat>,<lng>[(<encoded label>)]
  const std::string head = "geo:";
  if (address.compare(0, head.size(), head) != 0) return false;
  std::size_t at = placeCoordinatesAt(address, head.size());
  if (at == std::string::npos || at >= address.size() || address[at] != '?') return false;
  ++at;
  if (address.compare(at, 2, "z=") == 0) {
    at += 2;
    const std::size_t digits = at;
    while (at < address.size() && std::isdigit(static_cast<unsigned char>(address[at]))) ++at;
    if (at == digits || at - digits > 2 || at >= address.size() || address[at] != '&') return false;
    ++at;
  }
  if (address.compare(at, 2, "q=") != 0) return false;
  at = placeCoordinatesAt(address, at + 2);
  if (at == std::string::npos) return false;
  if (at == address.size()) return true;
  if (address[at] != '(' || address.back() != ')') return false;
  for (std::size_t i = at + 1; i + 1 < address.size(); ++i) {
    const auto c = static_cast<unsigned char>(address[i]);
    // The label is percent-encoded: no spaces, controls or separators.
    if (!placeLabelChar(c)) return false;
    if (c == '%' && (i + 2 >= address.size() - 1 || !std::isxdigit(static_cast<unsigned char>(address[i + 1])) ||
                     !std::isxdigit(static_cast<unsigned char>(address[i + 2]))))
      return false;
  }
  return true;
}

rt::Task<bool> openPlaceOutside(std::string address) {
  if (!placeAddress(address)) co_return false;
  auto launching = launchOutside(std::move(address));
  co_return co_await launching;
}

namespace {
rt::Task<std::string> writeFresh(std::string path, std::vector<std::uint8_t> bytes) {
  auto held = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
  auto writing = rt::onFileWorker([path, held] { rt::file(path)->writeAsBytes(*held, rt::FileMode::writeOnly, true); });
  std::exception_ptr failure;
  try {
    co_await writing;
  } catch (...) {
    failure = std::current_exception();
  }
  rt::secureZero(*held);
  if (failure) {
    auto shredding = vault::shredFile(path);
    co_await shredding;
    std::rethrow_exception(failure);
  }
  co_return path;
}
}  // namespace

rt::Task<std::string> saveFileBytes(std::vector<std::uint8_t> bytes, std::string fileName,
                                    db::WremContainer container) {
  auto writing = writeFresh(receivedFileFor(fileName, container), std::move(bytes));
  co_return co_await writing;
}

rt::Task<std::string> saveMediaBytes(std::vector<std::uint8_t> bytes, db::WremContainer container) {
  auto writing = writeFresh(receivedImageFor(container), std::move(bytes));
  co_return co_await writing;
}

std::optional<std::vector<std::uint8_t>> blobOf(const codec::Value& value) {
  if (const auto* b = value.asBytes()) return *b;
  auto fromInts = [](const auto& list) -> std::optional<std::vector<std::uint8_t>> {
    std::vector<std::uint8_t> out;
    out.reserve(list.size());
    for (const auto& i : list) {
      if (i < 0 || i > 255) return std::nullopt;
      out.push_back(static_cast<std::uint8_t>(i));
    }
    return out;
  };
  if (const auto* l = std::get_if<codec::Int32List>(&value.v)) return fromInts(*l);
  if (const auto* l = std::get_if<codec::Int64List>(&value.v)) return fromInts(*l);
  if (const auto* l = value.asList()) {
    std::vector<std::uint8_t> out;
    out.reserve(l->size());
    for (const auto& v : *l) {
      const auto i = v.asInt();
      if (!i || *i < 0 || *i > 255) return std::nullopt;
      out.push_back(static_cast<std::uint8_t>(*i));
    }
    return out;
  }
  return std::nullopt;
}

}  // namespace velmo::media
