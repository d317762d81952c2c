#include "controls/share_sheet.h"

#include <exception>
#include <utility>

#include "l10n/l10n.h"
#include "runtime/channels.h"
#include "runtime/codec.h"
#include "ui/view.h"
#include "vault/lock_state.h"
#include "voice/voice_lengths.h"

namespace velmo::controls {

namespace share_sheet_impl {

// The first of a wait and the owner's end: the wait's answer when it came
// first, none when the end did. A wait that fails passes its failure on. The
// wait is read through a holder of this frame's, so a wait that never ends
// holds nothing after the owner's end.
template <class T>
rt::Task<std::optional<T>> untilEnded(rt::Task<T> wait, rt::Task<void> ended) {
  rt::Completer<std::optional<T>> first;
  auto held = std::make_shared<rt::Task<T>>(wait);
  std::weak_ptr<rt::Task<T>> weak = held;
  ended.onDone([first] { first.complete(std::nullopt); });
  wait.onDone([first, weak] {
    auto w = weak.lock();
    if (!w) return;
    if (w->failed()) {
      first.fail(w->error());
    } else {
      first.complete(w->get());
    }
  });
  co_return co_await first.task();
}

// The same for a wait without an answer: true when it ended first.
rt::Task<bool> untilEndedVoid(rt::Task<void> wait, rt::Task<void> ended) {
  rt::Completer<bool> first;
  auto held = std::make_shared<rt::Task<void>>(wait);
  std::weak_ptr<rt::Task<void>> weak = held;
  ended.onDone([first] { first.complete(false); });
  wait.onDone([first, weak] {
    auto w = weak.lock();
    if (!w) return;
    if (w->failed()) {
      first.fail(w->error());
    } else {
      first.complete(true);
    }
  });
  co_return co_await first.task();
}

// The end of the frame being drawn (or of the next one).
rt::Task<void> frameEnd(ui::BuildContext& ctx) {
  rt::Completer<void> end;
  if (ui::View* v = ctx.view()) {
    v->addPostFrameCallback([end] { end.complete(); });
    v->requestFrame();
  } else {
    end.complete();
  }
  co_await end.task();
}

}  // namespace share_sheet_impl

std::string shareSessionTag(bool decoy, bool vault) {
  std::string tag = decoy ? "decoy" : "everyday";
  if (vault) tag += "+vault";
  return tag;
}

std::string shareSessionTagNow() {
  const auto& lock = vault::lockState();
  return shareSessionTag(lock.inDecoy(), lock.inVault());
}

// ---- the tools bridge

std::optional<SharedText> ChannelShareBridge::textOf(const codec::Value& answer) {
  if (!answer.isMap()) return std::nullopt;
  SharedText t;
  t.id = answer.text("id");
  if (t.id.empty()) return std::nullopt;
  const std::string subject = answer.text("subject");
  const std::string body = answer.text("text");
  if (!subject.empty() && !body.empty()) {
    t.text = subject + "\n" + body;
  } else {
    t.text = subject.empty() ? body : subject;
  }
  const codec::Value* seen = answer.get("seen");
  if (seen && seen->asString() && !seen->asString()->empty()) t.seen = *seen->asString();
  return t;
}

rt::Task<std::optional<SharedText>> ChannelShareBridge::peekSharedText() {
  codec::Value answer;
  try {
    rt::MethodChannel channel("wrem/tools");
    auto asking = channel.invokeMethod("takeSharedText");
    answer = co_await asking;
  } catch (...) {
    co_return std::nullopt;
  }
  co_return textOf(answer);
}

void ChannelShareBridge::dropSharedText(const std::string& id) {
  try {
    rt::MethodChannel channel("wrem/tools");
    rt::detach(channel.invokeMethod("dropSharedText", codec::Value(codec::mapOf({{"id", id}}))).then([](codec::Value) {}),
               "dropSharedText");
  } catch (...) {
  }
}

void ChannelShareBridge::seenSharedText(const std::string& id, const std::string& where) {
  try {
    rt::MethodChannel channel("wrem/tools");
    rt::detach(channel.invokeMethod("seenSharedText", codec::Value(codec::mapOf({{"id", id}, {"where", where}})))
                   .then([](codec::Value) {}),
               "seenSharedText");
  } catch (...) {
  }
}

// ---- the gate

SignalsShareGate::SignalsShareGate(std::shared_ptr<AppSignals> signals, std::function<std::string()> where)
    : signals_(std::move(signals)), where_(std::move(where)) {}

std::shared_ptr<AppSignals> SignalsShareGate::signals() const { return signals_ ? signals_ : appSignals(); }

std::string SignalsShareGate::where() { return where_ ? where_() : shareSessionTagNow(); }

rt::Task<bool> SignalsShareGate::clear(SharedText text, rt::Task<void> until) {
  auto s = signals();
  if (s->locked()) {
    // Waits for the unlock; a text offered nowhere yet stops waiting when the
    // application goes to the background.
    rt::Completer<bool> opened;
    const bool untagged = !text.seen.has_value();
    auto check = [s, opened, untagged] {
      if (!s->locked()) {
        opened.complete(true);
      } else if (untagged && s->resumed() == false) {
        opened.complete(false);
      }
    };
    rt::Subscription sub = s->onChange(check);
    until.onDone([opened] { opened.complete(false); });
    check();
    const bool unlocked = co_await opened.task();
    sub.cancel();
    if (!unlocked) co_return false;
  }
  if (!text.seen) co_return true;
  co_return *text.seen == where();
}

// ---- the stand-in picker

bool NotYetSharePicker::anyChats() {
  asked("anyChats");
  return false;
}
bool NotYetSharePicker::devChoice() {
  asked("devChoice");
  return false;
}
rt::Task<std::optional<std::string>> NotYetSharePicker::pickChat(ui::BuildContext&, ShareAsk,
                                                                 std::function<void(std::function<void()>)>) {
  asked("pickChat");
  return rt::ready(std::optional<std::string>());
}
rt::Task<void> NotYetSharePicker::landWords(ui::BuildContext&, std::string, std::string) {
  asked("landWords");
  return rt::ready();
}

// ---- the passes

ShareTexts::ShareTexts(ShareNeighbours n) : n_(std::move(n)) {
  if (!n_.bridge) n_.bridge = std::make_shared<ChannelShareBridge>();
  if (!n_.gate) n_.gate = std::make_shared<SignalsShareGate>();
  if (!n_.picker) n_.picker = std::make_shared<NotYetSharePicker>();
}

ShareTexts::~ShareTexts() {
  *alive_ = false;
  dispose();
}

std::set<std::string>& ShareTexts::done() {
  static std::set<std::string> ids;
  return ids;
}

void ShareTexts::dispose() { ended_.complete(); }

void ShareTexts::finish(const std::string& id) {
  done().insert(id);
  n_.bridge->dropSharedText(id);
}

void ShareTexts::popSheet() {
  if (auto close = std::exchange(sheet_, nullptr)) close();
}

void ShareTexts::arrived(ui::BuildContext& ctx, std::function<bool()> stillHere) {
  if (taking_) {
    again_ = true;
    popSheet();
  }
  rt::detach(take(ctx, std::move(stillHere)), "ShareTexts.take");
}

rt::Task<void> ShareTexts::take(ui::BuildContext& ctx, std::function<bool()> stillHere) {
  using namespace share_sheet_impl;
  if (taking_) co_return;
  taking_ = true;
  // Everything below reads members only while alive holds; the owner's end
  // (dispose, or the destructor) ends every wait.
  std::shared_ptr<bool> alive = alive_;
  auto shared = n_;
  const rt::Task<void> ended = ended_.task();
  struct Clear {
    std::shared_ptr<bool> alive;
    bool* taking;
    ~Clear() {
      if (*alive) *taking = false;
    }
  } clear{alive, &taking_};
  auto here = [&] { return *alive && !ended.done() && stillHere(); };

  while (here()) {
    auto peeking = shared.bridge->peekSharedText();
    const std::optional<SharedText> next = co_await peeking;
    if (!next || !*alive) break;
    const SharedText text = *next;
    if (done().contains(text.id)) {
      shared.bridge->dropSharedText(text.id);
      break;
    }
    bool cleared = false;
    if (!text.text.empty()) {
      auto gating = untilEnded(shared.gate->clear(text, ended), ended);
      const std::optional<bool> answer = co_await gating;
      cleared = answer.value_or(false);
    }
    if (!here()) break;
    if (!cleared) {
      finish(text.id);
      continue;
    }
    auto recording = untilEndedVoid(voice::voiceNotesDone(), ended);
    co_await recording;
    if (!here() || !ctx.mounted()) break;
    auto frame = frameEnd(ctx);
    co_await frame;
    if (!here() || !ctx.mounted()) break;

    again_ = false;
    auto again = shared.bridge->peekSharedText();
    const std::optional<SharedText> still = co_await again;
    if (!*alive) break;
    if (!still || still->id != text.id) continue;

    shared.bridge->seenSharedText(text.id, shared.gate->where());
    if (!here() || !ctx.mounted()) break;

    const auto& l = loc::l10n();
    ShareAsk ask{.title = l.shareChooseChat(),
                 .emptyLine = shared.picker->anyChats() ? l.shareNoOne() : l.shareNoChats(),
                 .text = text.text,
                 .devChoice = shared.picker->devChoice()};
    std::weak_ptr<bool> weak = alive;
    auto picking = untilEnded(
        shared.picker->pickChat(ctx, std::move(ask),
                                [this, weak, &ctx](std::function<void()> close) {
                                  auto a = weak.lock();
                                  if (!a || !*a) return;
                                  sheet_ = close;
                                  if (!again_) return;
                                  // A text arrived before the picker showed: it closes after the next frame.
                                  if (ui::View* v = ctx.view()) {
                                    v->addPostFrameCallback([this, weak] {
                                      auto b = weak.lock();
                                      if (b && *b) popSheet();
                                    });
                                    v->requestFrame();
                                  }
                                }),
        ended);
    const std::optional<std::optional<std::string>> picked = co_await picking;
    if (!*alive) break;
    sheet_ = nullptr;
    if (!here()) break;
    if (again_) continue;
    finish(text.id);
    if (!ctx.mounted()) break;
    if (picked && *picked) {
      auto landing = shared.picker->landWords(ctx, **picked, text.text);
      co_await landing;
    }
  }
}

}  // namespace velmo::controls
