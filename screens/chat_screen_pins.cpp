#include "screens/chat_screen_pins.h"

#include "app/db/message_rules.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "runtime/error_type.h"

namespace velmo::screens::chat {

namespace {

std::optional<std::string> pinText(const db::Row& r, const char* col) {
  auto t = r[col].asText();
  if (t && t->empty()) return std::nullopt;
  return t;
}

}  // namespace

controls::PinEntry pinEntryOf(const db::Row& row, const std::string& peerId, const PinFaces& faces, bool held) {
  controls::PinEntry e;
  e.msgUid = row["msg_uid"].text();
  const bool own = row["direction"].text() == "out";
  if (own) {
    e.author = loc::l10n().groupChatYou();
    e.authorId = faces.ownFaceId;
    e.face = faces.ownFace;
  } else {
    e.author = faces.isDev ? loc::l10n().devName() : !faces.nickname.empty() ? faces.nickname : peerId;
    e.authorId = peerId;
    e.face = faces.peerFace;
  }
  e.time = row["written_at"].asInt().value_or(row["sent_at"].intOr(0));
  e.text = row["plaintext"].text();
  e.mediaPath = pinText(row, "media_path");
  e.fileName = pinText(row, "file_name");
  e.sticker = pinText(row, "sticker");
  if (held && !own && (e.mediaPath || e.fileName)) {
    // A stranger's picture or file stays unseen until the request is
    // accepted (or someone vouched for them), here as in the list.
    e.mediaPath.reset();
    e.fileName.reset();
    if (e.text.empty()) e.text = loc::l10n().requestReceiverMediaLater();
  }
  return e;
}

ChatPins::ChatPins(std::shared_ptr<ChatModel> model, ChatNeighbours& n) : model_(std::move(model)), n_(n) {
  loadedId_ = model_->reloaded.addListener([this, alive = std::weak_ptr<bool>(alive_)] {
    if (auto a = alive.lock(); a && *a) rt::detach(refreshPinCount(), "chat: pin count");
  });
}

ChatPins::~ChatPins() {
  *alive_ = false;
  model_->reloaded.removeListener(loadedId_);
}

Task<void> ChatPins::togglePin(MsgPtr row) {
  if (!row || !row->msgUid) co_return;
  auto alive = alive_;
  auto model = model_;
  const std::string uid = *row->msgUid;
  const bool pinning = !row->pinned;
  if (pinning) {
    // The limit counts every stored pin, timed ones not yet read among them.
    const db::Rows all = co_await n_.session()->pinnedIn(std::nullopt, model->open().peerId);
    if (all.size() >= kChatPinsMost) {
      if (*alive && model->mounted() && model->toast)
        model->toast(loc::l10n().chatThisChatHasPins(std::int64_t(kChatPinsMost)));
      co_return;
    }
  }
  if (!*alive || !model->mounted()) co_return;
  const bool yes = co_await confirm(pinning);
  if (!yes || !*alive) co_return;
  co_await setPinned(uid, pinning);
}

Task<void> ChatPins::setPinned(std::string uid, bool pinned) {
  auto alive = alive_;
  auto model = model_;
  auto tools = n_.tools();
  co_await tools->pinInChat(model->open().peerId, uid, pinned);
  if (!*alive || !model->mounted()) co_return;
  for (const MsgPtr& r : model->messages)
    if (r->msgUid && *r->msgUid == uid) r->pinned = pinned;
  model->changed.notifyListeners();
  co_await refreshPinCount();
}

Task<db::Rows> ChatPins::shownPins() {
  const db::Rows all = co_await n_.session()->pinnedIn(std::nullopt, model_->open().peerId);
  db::Rows out;
  for (const db::Row& r : all)
    if (!db::burnWaitsRow(r)) out.push_back(r);
  co_return out;
}

Task<void> ChatPins::refreshPinCount() {
  auto alive = alive_;
  auto model = model_;
  db::Rows shown;
  try {
    shown = co_await shownPins();
  } catch (const std::exception& e) {
    if (*alive) n_.trace("chat: pins not counted (" + rt::errorTypeName(e) + ")");
    co_return;
  }
  if (!*alive || !model->mounted()) co_return;
  const int count = static_cast<int>(shown.size());
  if (count == pinCount_) co_return;
  pinCount_ = count;
  changed.notifyListeners();
}

Task<std::vector<controls::PinEntry>> ChatPins::loadPins() {
  auto alive = alive_;
  const db::Rows shown = co_await shownPins();
  std::vector<controls::PinEntry> out;
  if (!*alive) co_return out;
  const std::string peer = model_->open().peerId;
  for (const db::Row& r : shown) {
    const bool media = pinText(r, "media_path") || pinText(r, "file_name");
    const bool held = heldBack(r["direction"].text() == "out", media);
    out.push_back(pinEntryOf(r, peer, faces, held));
  }
  co_return out;
}

Task<void> ChatPins::jumpToPin(std::string uid) {
  auto alive = alive_;
  auto model = model_;
  if (!model->byUid.count(uid)) {
    model->wholeHistory = true;
    model->landing = true;
    co_await model->loadMessages();
    if (!*alive || !model->mounted()) co_return;
  }
  // Lands on the row, or goes to the newest rows when it is not there.
  if (model->byUid.count(uid))
    model->list.jumpTo(uid);
  else
    model->list.scrollToEnd(false);
}

Task<void> ChatPins::toggleSaved(MsgPtr row) {
  if (!row || !row->msgUid) co_return;
  auto alive = alive_;
  auto model = model_;
  const bool saved = !row->saved;
  row->saved = saved;
  model->changed.notifyListeners();
  try {
    co_await n_.session()->setSaved(*row->msgUid, saved);
  } catch (const std::exception& e) {
    // Not stored: the row shows what storage holds.
    n_.trace("chat: saving not stored (" + rt::errorTypeName(e) + ")");
    row->saved = !saved;
    if (*alive && model->mounted()) model->changed.notifyListeners();
    co_return;
  }
  if (*alive && model->mounted() && model->toast)
    model->toast(saved ? loc::l10n().chatSaved() : loc::l10n().chatRemovedFromSaved());
}

}  // namespace velmo::screens::chat
