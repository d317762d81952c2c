#pragma once
// Texts that another application shares into this one. The home screen runs
// ShareTexts: it waits for the app lock to open first, never offers a text in
// another identity (everyday, decoy, vault) than the one where it was first
// offered, waits until no voice note is being recorded, asks which chat the
// text is for and puts it into that chat's composer, and handles each shared
// text once in the process. On the desktop the tools channel never holds a
// shared text, so a pass ends at its first step.
//
// Its neighbours: the tools bridge (ShareBridge, over the "wrem/tools"
// channel), the gate (ShareGate, over the application's signals and the lock
// state's identity) and the chat screens' picker and composer (SharePicker,
// a refusing stand-in until the chat screens serve it).
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "controls/announce.h"
#include "runtime/codec.h"
#include "runtime/not_yet.h"
#include "runtime/task.h"
#include "ui/element.h"

namespace velmo::controls {

// One text shared in.
struct SharedText {
  std::string id;                   // never empty
  std::string text;                 // subject and body joined
  std::optional<std::string> seen;  // the where tag of where it was first offered
  bool operator==(const SharedText&) const = default;
};

// "everyday" or "decoy", followed by "+vault" while the vault is open.
std::string shareSessionTag(bool decoy, bool vault);
// The tag of this moment, from the lock state.
std::string shareSessionTagNow();

class ShareBridge {
 public:
  virtual ~ShareBridge() = default;
  // The next text waiting, or none (also when the channel is missing or fails).
  virtual rt::Task<std::optional<SharedText>> peekSharedText() = 0;
  virtual void dropSharedText(const std::string& id) = 0;
  // Ties the text to the identity of the where tag.
  virtual void seenSharedText(const std::string& id, const std::string& where) = 0;
};

// The tools bridge over the "wrem/tools" channel.
class ChannelShareBridge final : public ShareBridge {
 public:
  rt::Task<std::optional<SharedText>> peekSharedText() override;
  void dropSharedText(const std::string& id) override;
  void seenSharedText(const std::string& id, const std::string& where) override;
  // The shared text an answer of "takeSharedText" holds: a map with a
  // non-empty "id", its "text" (and "subject", joined before it), and "seen".
  static std::optional<SharedText> textOf(const codec::Value& answer);
};

class ShareGate {
 public:
  virtual ~ShareGate() = default;
  // Whether the text may be offered now: waits while the application is locked
  // (a text offered nowhere yet stops waiting, not cleared, when the
  // application goes to the background); then an untagged text is cleared, a
  // tagged one only in the identity of its tag. The wait also ends, not
  // cleared, when `until` finishes (the owner's end).
  virtual rt::Task<bool> clear(SharedText text, rt::Task<void> until) = 0;
  // The where tag of this moment.
  virtual std::string where() = 0;
};

// The gate over the application's signals (appSignals() when none) and a
// source of the where tag (shareSessionTagNow when none).
class SignalsShareGate final : public ShareGate {
 public:
  explicit SignalsShareGate(std::shared_ptr<AppSignals> signals = {}, std::function<std::string()> where = {});
  rt::Task<bool> clear(SharedText text, rt::Task<void> until) override;
  std::string where() override;

 private:
  std::shared_ptr<AppSignals> signals() const;
  std::shared_ptr<AppSignals> signals_;
  std::function<std::string()> where_;
};

// What the chat picker is opened with.
struct ShareAsk {
  std::string title;      // "Choose a chat"
  std::string emptyLine;  // for an empty list
  std::string text;       // the text to place
  bool devChoice = false;
};

class SharePicker {
 public:
  virtual ~SharePicker() = default;
  // The application has any chats.
  virtual bool anyChats() = 0;
  // The developers chat may be offered: started, writable from here, its key not retired.
  virtual bool devChoice() = 0;
  // Opens the chat picker over ctx; `opened` gets a closer of the picker once
  // it shows. Answers the chosen chat, or none (cancelled or closed).
  virtual rt::Task<std::optional<std::string>> pickChat(ui::BuildContext& ctx, ShareAsk ask,
                                                        std::function<void(std::function<void()> close)> opened) = 0;
  // Puts the text into the chat's composer, opening the chat when it is not on screen.
  virtual rt::Task<void> landWords(ui::BuildContext& ctx, std::string chat, std::string text) = 0;
};

// Until the chat screens serve it: no chats, nothing picked (so a text is
// dropped, never placed), nothing landed.
class NotYetSharePicker final : public SharePicker, public rt::NotYet {
 public:
  NotYetSharePicker() : rt::NotYet("SharePicker") {}
  bool anyChats() override;
  bool devChoice() override;
  rt::Task<std::optional<std::string>> pickChat(ui::BuildContext& ctx, ShareAsk ask,
                                                std::function<void(std::function<void()> close)> opened) override;
  rt::Task<void> landWords(ui::BuildContext& ctx, std::string chat, std::string text) override;
};

struct ShareNeighbours {
  std::shared_ptr<ShareBridge> bridge;  // ChannelShareBridge when none
  std::shared_ptr<ShareGate> gate;      // SignalsShareGate when none
  std::shared_ptr<SharePicker> picker;  // NotYetSharePicker when none
};

// One per home screen.
class ShareTexts {
 public:
  explicit ShareTexts(ShareNeighbours n = {});
  ~ShareTexts();
  ShareTexts(const ShareTexts&) = delete;
  ShareTexts& operator=(const ShareTexts&) = delete;

  // One pass over the texts waiting in the bridge while stillHere holds (ctx
  // is the owner's, valid while it does). A call while a pass runs returns at once.
  rt::Task<void> take(ui::BuildContext& ctx, std::function<bool()> stillHere);
  // A text arrived: a running pass is told to ask the bridge again (its picker
  // closes); then take.
  void arrived(ui::BuildContext& ctx, std::function<bool()> stillHere);
  // Ends every wait of a running pass.
  void dispose();
  bool taking() const { return taking_; }

  // The ids handled in this process (each is offered once).
  static std::set<std::string>& done();

 private:
  void finish(const std::string& id);
  void popSheet();
  ShareNeighbours n_;
  bool taking_ = false;
  bool again_ = false;
  std::function<void()> sheet_;  // closes the picker while it is up
  rt::Completer<void> ended_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmo::controls
