// Picked, dropped and pasted media of the chat before they go: pictures
// stripped in memory (never sent when anything is left), files checked
// against the peer's limit, copied cleaned where their kind allows and asked
// about when large; picks planned into albums and shown at once as rows that
// fill in as each item is ready; the desktop tray staged and sent by its
// plan; and the composer's link preview fetched over Tor.
#include <algorithm>
#include <map>

#include "controls/album_grid.h"
#include "controls/file_wait.h"
#include "l10n/l10n.h"
#include "l10n/numbers.h"
#include "messaging/chat/file_names.h"
#include "messaging/chat/links.h"
#include "messaging/wire/ids.h"
#include "runtime/error_type.h"
#include "runtime/files.h"
#include "runtime/sealed_layer.h"
#include "screens/chat_screen_model.h"

namespace velmo::screens::chat {

namespace {

std::int64_t picksNow() { return rt::appClock().nowMs(); }

std::string picksTrimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n\f\v") - b + 1);
}

// The length of a file as a reader sees it (through the sealed layer); none when it cannot be read.
// The worker's task is made first: a lambda made inside a co_await would be freed twice.
Task<std::optional<std::int64_t>> picksLength(std::string path) {
  auto reading = rt::onFileWorker([path] { return rt::file(path)->length(); });
  std::optional<std::int64_t> out;
  try {
    out = co_await reading;
  } catch (...) {
    out.reset();
  }
  co_return out;
}

Task<std::optional<std::vector<std::uint8_t>>> picksRead(std::string path) {
  auto reading = rt::onFileWorker([path] { return rt::file(path)->readAsBytes(); });
  std::optional<std::vector<std::uint8_t>> out;
  try {
    out = co_await reading;
  } catch (...) {
    out.reset();
  }
  co_return out;
}

std::vector<std::string> pickedPaths(const std::vector<PickedItem>& items) {
  std::vector<std::string> out;
  for (const PickedItem& it : items)
    if (it.path) out.push_back(*it.path);
  return out;
}

// The media folder of the chat, "" when it cannot be had.
std::string picksFolder(const db::SessionPtr& s, const std::string& peer) {
  try {
    return s ? s->folderOf(peer) : std::string();
  } catch (...) {
    return {};
  }
}

}  // namespace

// ---- the figures of the size question -----------------------------------------------------------

std::string wireEstimate(std::int64_t bytes) {
  const auto& l = loc::l10n();
  const std::int64_t n = std::max<std::int64_t>(bytes, 0);
  // Base64 makes 4 of 3; a slice carries 16,384 encoded bytes.
  const std::int64_t slices = (n * 4 + 3 * 16'384 - 1) / (3 * 16'384);
  const std::int64_t rounds = (slices + 4) / 5;
  const std::int64_t seconds = (rounds * 22 + 5) / 10;  // 2.2 s a round, halves up
  if (seconds < 20) return l.chatAFewSeconds();
  if (seconds < 90) return l.chatUnderAMinute();
  return l.chatRoughlyMin(static_cast<int>((seconds + 30) / 60));
}

std::string humanBytes(std::int64_t bytes) {
  const auto& l = loc::l10n();
  if (bytes < 1024) return l.chatB2(loc::whole(bytes));
  if (bytes >= 1'048'576) return l.chatMb2(loc::decimal(1, double(bytes) / 1'048'576.0));
  return l.mediaBubblesKb(loc::whole((bytes + 512) / 1024));
}

Task<bool> ChatModel::confirmBigSend(std::int64_t size, bool asItIs) {
  auto self = shared_from_this();
  if (size < kAskFromBytes) co_return true;
  if (!mounted_) co_return false;
  const auto& l = loc::l10n();
  const std::string figure = media()->privateRoute() ? l.chatOverTor(humanBytes(size), wireEstimate(size)) : humanBytes(size);
  std::string line = l.chatBigFilesGoOut();
  if (asItIs) line += "\n\n" + l.fileGoesAsItIs();
  const bool yes = co_await mediaView.confirmBig(figure, line);
  if (mounted_) mediaView.unfocus();
  co_return yes;
}

// ---- preparing one item --------------------------------------------------------------------------

Task<std::optional<ReadyMedia>> ChatModel::readyPhoto(std::vector<std::uint8_t> bytes, std::optional<std::string> uid) {
  auto self = shared_from_this();
  auto m = media();
  std::optional<std::vector<std::uint8_t>> clean = co_await m->photoToSend(std::move(bytes));
  if (!clean) {
    if (toast) toast(loc::l10n().cameraCouldNotStripThat());
    co_return std::nullopt;
  }
  if (!mounted_) co_return std::nullopt;
  const std::string id = uid ? *uid : messaging::newMsgUid();
  const std::string folder = picksFolder(n_.session(), open_.peerId);
  const std::string path = rt::joinPath(folder, id + "." + m->pictureExt(*clean));
  const bool written = !folder.empty() && co_await m->writeMadeCopy(path, std::move(*clean));
  if (!written) {
    if (toast) toast(loc::l10n().cleanFreeSomeSpaceAnd());
    co_return std::nullopt;
  }
  m->makeBlurSoon(path);
  co_return ReadyMedia{.uid = id, .path = path};
}

Task<std::optional<ReadyMedia>> ChatModel::readyFile(std::string path, std::string pickedName, bool asked,
                                                     std::optional<std::string> uid) {
  auto self = shared_from_this();
  auto m = media();
  const auto& l = loc::l10n();
  const std::string name = messaging::sentFileName(pickedName);
  const std::optional<std::int64_t> length = co_await picksLength(path);
  if (!length || *length <= 0) {
    if (toast) toast(l.chatCouldNotReadThat());
    co_return std::nullopt;
  }
  const std::int64_t limit = co_await m->fileLimitFor(open_.peerId);
  if (*length > limit) {
    if (toast) toast(controls::fileTooBigLine(*length, limit));
    co_return std::nullopt;
  }
  const bool raw = co_await m->rawPicture(path, name);
  if (!asked) {
    const bool cleans = co_await m->sendLaneCleans(path, name);
    const bool yes = co_await confirmBigSend(*length, !cleans);
    if (!yes) co_return std::nullopt;
  }
  const std::string id = uid ? *uid : messaging::newMsgUid();
  const std::string folder = picksFolder(n_.session(), open_.peerId);
  if (folder.empty()) {
    if (toast) toast(l.chatCouldNotReadThat());
    co_return std::nullopt;
  }
  const auto ext = messaging::fileExtension(name);
  const std::string target = rt::joinPath(folder, "f_" + id + (ext ? "." + *ext : std::string()));
  const SendCopyMade copy = co_await m->copyForSend(path, target, name, raw);
  if (!copy.path) {
    if (toast) toast(copy.video ? l.chatCouldNotCleanThat() : l.chatCouldNotReadThat());
    co_return std::nullopt;
  }
  m->makeBlurSoon(*copy.path);
  co_return ReadyMedia{.uid = id, .path = *copy.path, .fileName = copy.name};
}

// ---- picks ---------------------------------------------------------------------------------------

Task<std::optional<PickedSend>> ChatModel::preview(std::vector<PickedItem> items,
                                                   std::function<Task<std::vector<PickedItem>>()> more) {
  auto self = shared_from_this();
  if (!mounted_) co_return std::nullopt;
  auto m = media();
  const int room = roomLeft;
  if (!mediaWaits && room > 0) {
    std::weak_ptr<ChatModel> weak = weak_from_this();
    ReviewAsk ask{.items = std::move(items),
                  .more = std::move(more),
                  .protect = mediaChoice,
                  .maxItems = room,
                  .sizeCheck = [weak](std::vector<PickedItem> chosen) -> Task<bool> {
                    auto me = weak.lock();
                    if (!me) return rt::ready(false);
                    return me->askBig(std::move(chosen));
                  },
                  .closedUnsent = [m](std::vector<PickedItem> left) {
                    rt::detach(m->shredPicked(pickedPaths(left)), "chat: picker copies");
                  }};
    std::optional<PickedSend> answer = co_await mediaView.review(std::move(ask));
    co_return answer;
  }
  co_await m->shredPicked(pickedPaths(items));
  if (toast) toast(mediaWaits ? loc::l10n().requestSenderMediaLater() : loc::l10n().chatWaitingForThemTo());
  co_return std::nullopt;
}

Task<bool> ChatModel::askBig(std::vector<PickedItem> items) {
  auto self = shared_from_this();
  std::int64_t total = 0;
  for (const PickedItem& it : items) {
    if (!it.path) continue;
    const std::optional<std::int64_t> n = co_await picksLength(*it.path);
    total += n.value_or(0);
  }
  const bool yes = co_await confirmBigSend(total);
  co_return yes;
}

Task<void> ChatModel::sendPicked(PickedSend picked) {
  auto self = shared_from_this();
  if (picked.items.empty() || !mounted_) co_return;
  auto m = media();
  const bool alone = !engaged && gotCount == 0;
  auto plan = media::albumPlan(picked.items, picked.caption, alone);
  const std::optional<std::string> replyTo = takeQuote();
  const std::optional<std::int64_t> secs = burnOn ? std::optional<std::int64_t>(burnSecs) : std::nullopt;
  const std::int64_t now = picksNow();
  MsgList rows;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    auto row = std::make_shared<Msg>("out", plan[i].caption, now + std::int64_t(i),
                                     Msg::Made{.album = plan[i].album,
                                               .burnSecs = secs,
                                               .msgUid = messaging::newMsgUid(),
                                               .replyTo = i == 0 ? replyTo : std::nullopt,
                                               .secure = picked.secure,
                                               .sending = true});
    row->preparing = true;
    rows.push_back(row);
    messages.push_back(row);
  }
  normalise();
  statusLine.clear();
  quote.reset();
  rebuild();
  mediaView.keepDraft();
  list.scrollToEnd(true);

  // One after the other, each awaited.
  std::vector<std::pair<MsgPtr, ReadyMedia>> ready;
  for (std::size_t i = 0; i < plan.size() && mounted_; ++i) {
    const PickedItem& item = plan[i].item;
    std::optional<ReadyMedia> r;
    if (item.bytes) {
      r = co_await readyPhoto(*item.bytes, rows[i]->msgUid);
    } else if (item.path) {
      const std::string base = rt::baseName(*item.path);
      r = co_await readyFile(*item.path, messaging::madeName(base, "mp4"), true, rows[i]->msgUid);
    }
    if (r) ready.emplace_back(rows[i], std::move(*r));
  }
  if (!mounted_) {
    for (const auto& [row, r] : ready) co_await m->shred(r.path);
    co_return;
  }
  // The quote moves to the first item that survived.
  if (!ready.empty() && replyTo) ready.front().first->replyTo = replyTo;
  if (ready.size() < plan.size()) {
    std::vector<MsgPtr> kept;
    for (const auto& [row, r] : ready) kept.push_back(row);
    auto again = media::albumPlan(kept, picked.caption, alone);
    for (const MsgPtr& row : rows) {
      const bool stays = std::any_of(kept.begin(), kept.end(), [&](const MsgPtr& k) { return k == row; });
      if (!stays) std::erase(messages, row);
    }
    for (auto& p : again) {
      p.item->album = p.album;
      p.item->text = p.caption;
    }
    normalise();
    rebuild();
  }
  for (std::size_t i = 0; i < ready.size(); ++i) {
    if (!mounted_) {
      for (std::size_t k = i; k < ready.size(); ++k) co_await m->shred(ready[k].second.path);
      co_return;
    }
    const MsgPtr row = ready[i].first;
    co_await sendReady(ready[i].second, row->text, row);
  }
}

// ---- one file, one picture, one GIF ----------------------------------------------------------------

Task<void> ChatModel::sendFileFrom(std::string path, std::string name) {
  auto self = shared_from_this();
  if (requestLocked || sayMediaLater()) co_return;
  std::optional<ReadyMedia> r = co_await readyFile(path, name);
  if (r && mounted_) co_await sendReady(*r, "");
  if (r && !mounted_) co_await media()->shred(r->path);
}

Task<void> ChatModel::sendOneImage(std::vector<std::uint8_t> bytes) {
  auto self = shared_from_this();
  if (requestLocked || sayMediaLater()) co_return;
  std::optional<ReadyMedia> r = co_await readyPhoto(std::move(bytes));
  if (r && mounted_) co_await sendReady(*r, "");
  if (r && !mounted_) co_await media()->shred(r->path);
}

Task<void> ChatModel::sendGifFile(std::string path) {
  auto self = shared_from_this();
  const auto& l = loc::l10n();
  // The size first: a file over the limit is never read into memory.
  const std::optional<std::int64_t> length = co_await picksLength(path);
  if (!length) {
    if (toast) toast(l.chatCouldNotReadThat());
    co_return;
  }
  if (*length > kGifMaxBytes) {
    if (toast) toast(l.chatGifTooBig8());
    co_return;
  }
  std::optional<std::vector<std::uint8_t>> bytes = co_await picksRead(path);
  if (!bytes) {
    if (toast) toast(l.chatCouldNotReadThat());
    co_return;
  }
  std::optional<std::vector<std::uint8_t>> clean = co_await media()->stripPicture(std::move(*bytes));
  if (!clean) {
    if (toast) toast(l.chatCouldNotCleanThatGif());
    co_return;
  }
  if (!mounted_) co_return;
  co_await sendOneImage(std::move(*clean));
}

// ---- the desktop tray ----------------------------------------------------------------------------

Task<void> ChatModel::stage(std::vector<std::string> paths) {
  auto self = shared_from_this();
  if (!composerShown || !tray) co_return;
  if (mediaWaits) {
    tray->say(loc::l10n().requestSenderMediaLater());
    co_return;
  }
  auto m = media();
  const std::string peer = open_.peerId;
  co_await tray->add(std::move(paths), [m, peer] { return m->fileLimitFor(peer); });
}

Task<void> ChatModel::stagePicture(rt::SecureBytes bytes) {
  auto self = shared_from_this();
  if (!composerShown || !tray) co_return;
  if (mediaWaits) {
    tray->say(loc::l10n().requestSenderMediaLater());
    co_return;
  }
  auto m = media();
  const std::string peer = open_.peerId;
  co_await tray->addPicture(std::move(bytes), [m, peer] { return m->fileLimitFor(peer); });
}

Task<void> ChatModel::sendTray() {
  auto self = shared_from_this();
  if (!tray || requestLocked || sayMediaLater()) co_return;
  if (!engaged && gotCount == 0 && static_cast<int>(tray->items().size()) > roomLeft) {
    if (toast) toast(loc::l10n().chatWaitingForThemTo());
    co_return;
  }
  if (traySending) co_return;
  traySending = true;
  std::exception_ptr error;
  try {
    co_await sendTrayNow();
  } catch (...) {
    error = std::current_exception();
  }
  traySending = false;
  if (error) std::rethrow_exception(error);
}

Task<void> ChatModel::sendTrayNow() {
  auto self = shared_from_this();
  auto m = media();
  auto trayNow = tray;
  const std::string caption = picksTrimmed(mediaView.composerText());
  const controls::StagedPlan plan = trayNow->plan(trayNow->items(), caption);
  std::vector<PickedItem> picks;
  for (const controls::StagedItem& item : plan.media) {
    if (item.kind == controls::StagedKind::video) {
      picks.push_back(PickedItem{.path = item.path});
      continue;
    }
    std::optional<std::vector<std::uint8_t>> bytes = co_await trayNow->bytesOf(item);
    if (!bytes) {
      const std::string line = loc::l10n().chatCouldNotReadThat();
      if (mediaView.sayAnywhere) {
        mediaView.sayAnywhere(line, {});
      } else if (toast) {
        toast(line);
      }
      continue;
    }
    picks.push_back(PickedItem{.bytes = std::move(*bytes)});
  }
  if (!mounted_) co_return;
  // A refused size question (or a closed screen) leaves the tray as it was.
  const bool yes = co_await askBig(picks);
  if (!yes || !mounted_) co_return;
  if (m->locked()) co_return;
  const std::vector<controls::StagedItem> taken = trayNow->take();
  mediaView.clearComposer();
  // Made before the try: a temporary inside a co_await there would be freed twice.
  PickedSend pickedSend{.items = std::move(picks), .caption = caption, .secure = mediaChoice};
  const bool anyPicks = !pickedSend.items.empty();
  std::exception_ptr error;
  try {
    if (anyPicks) co_await sendPicked(std::move(pickedSend));
    for (const auto& [item, fileCaption] : plan.files) {
      if (!mounted_ || m->locked()) break;
      std::optional<ReadyMedia> r = co_await readyFile(item.path, item.name);
      if (!r) continue;
      if (!mounted_) {
        co_await m->shred(r->path);
        break;
      }
      co_await sendReady(*r, fileCaption);
    }
  } catch (...) {
    error = std::current_exception();
  }
  trayNow->sent(taken);
  if (error) std::rethrow_exception(error);
}

// ---- the link preview ----------------------------------------------------------------------------

Task<void> ChatModel::addPreview() {
  auto self = shared_from_this();
  const auto& l = loc::l10n();
  const std::optional<std::string> url = messaging::firstUrl(mediaView.composerText());
  if (!url || previewBusy || n_.quietContainer() || n_.everydayHeld() || plainLinks) co_return;
  previewBusy = true;
  rebuild();
  try {
    auto port = media();
    const std::string address = *url;
    const std::string page = co_await port->torStrictGet(address);
    std::optional<std::string> title;
    if (page.rfind("error:", 0) != 0) title = messaging::titleFromHtml(page);
    if (!mounted_) co_return;
    if (!title || picksTrimmed(*title).empty()) {
      if (toast)
        toast(page.rfind("error: tor", 0) == 0 ? l.chatTorIsNotUp()
              : page.rfind("error:", 0) == 0   ? l.chatCouldnTReachIt()
                                               : l.chatNoTitleCameBack());
    } else {
      const messaging::StringPairs card = messaging::senderPreview(*url, *title);
      previewCard = std::map<std::string, std::string>(card.begin(), card.end());
    }
  } catch (const std::exception& e) {
    n_.trace("chat: preview not fetched (" + rt::errorTypeName(e) + ")");
    if (mounted_ && toast) toast(l.chatCouldnTFetchIt());
  }
  if (mounted_) {
    previewBusy = false;
    rebuild();
  }
}

}  // namespace velmo::screens::chat
