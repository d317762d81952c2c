#include "screens/chat_screen_menu.h"

#include "app/db/message_rules.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "runtime/error_type.h"

namespace velmo::screens::chat {

namespace {

ChatMenuGroups menuWithoutEmpty(ChatMenuGroups groups) {
  ChatMenuGroups out;
  for (auto& g : groups)
    if (!g.empty()) out.push_back(std::move(g));
  return out;
}

}  // namespace

ChatMenuGroups chatMenuRows(const ChatMenuFacts& f) {
  using I = ChatMenuIcon;
  const auto& l = loc::l10n();
  std::vector<ChatMenuRow> first, second, third, fourth;
  first.push_back({.key = "contact", .label = l.chatViewContact(), .icon = I::person});
  if (!f.blocked) {
    if (f.accepted)
      first.push_back({.key = "introduce", .label = l.chatIntroduceTo(), .icon = I::people});
    else
      first.push_back({.key = "introduce",
                       .label = l.chatIntroduceTo(),
                       .icon = I::people,
                       .detail = l.chatAcceptThemFirst(),
                       .enabled = false});
  }
  first.push_back({.key = "photos", .label = l.chatSharedPhotos(), .icon = I::photos});

  second.push_back(f.muted ? ChatMenuRow{.key = "mute", .label = l.chatUnmuteNotifications(), .icon = I::bell}
                           : ChatMenuRow{.key = "mute", .label = l.chatMuteNotifications(), .icon = I::bellOff});
  second.push_back(f.pinned ? ChatMenuRow{.key = "pin", .label = l.chatUnpin(), .icon = I::pinned}
                            : ChatMenuRow{.key = "pin", .label = l.chatPin(), .icon = I::pin});
  // An archived chat opened from the archive is taken out of it from here.
  second.push_back(f.archived ? ChatMenuRow{.key = "archive", .label = l.archivedUnarchive(), .icon = I::unarchive}
                              : ChatMenuRow{.key = "archive", .label = l.chatArchiveChat(), .icon = I::archive});
  if (f.movable && !f.support && !f.blocked)
    second.push_back({.key = "inbox", .label = l.supportMoveToInbox(), .icon = I::inbox});
  if (f.canHide && !f.support)
    second.push_back({.key = "hide",
                      .label = f.hidden ? l.chatShowInList() : l.chatHide(),
                      .icon = f.hidden ? I::eye : I::eyeOff,
                      .violet = true});

  third.push_back({.key = "disguise", .label = l.voiceDisguiseHere(), .icon = I::masks, .switchOn = f.disguiseOn});
  if (!f.blocked && !f.support && !f.isDev) {
    const bool can = f.accepted && f.peerCanShots;
    std::string detail = !f.accepted        ? l.chatAcceptThemFirst()
                         : f.peerCanShots ? l.chatShotsBlocksBoth()
                                          : l.chatShotsWhenTheyUpdateShown();
    third.push_back({.key = "shots",
                     .label = l.chatBlockScreenshots(),
                     .icon = I::lockedPhone,
                     .detail = std::move(detail),
                     .enabled = can,
                     .switchOn = f.shotsBlocking});
  }
  third.push_back({.key = "atmosphere", .label = l.chatWallpaper(), .icon = I::palette});
  third.push_back({.key = "note", .label = l.chatNoteOnThisContact(), .icon = I::note});

  fourth.push_back({.key = "clear", .label = l.chatClearConversation(), .icon = I::sweep, .danger = true});
  fourth.push_back({.key = "block", .label = l.chatBlockContact(), .icon = I::block, .danger = true});
  return menuWithoutEmpty({std::move(first), std::move(second), std::move(third), std::move(fourth)});
}

ChatMenuGroups devMenuRows(const DevMenuFacts& f) {
  using I = ChatMenuIcon;
  const auto& l = loc::l10n();
  return {{{.key = "photos", .label = l.chatSharedPhotos(), .icon = I::photos}},
          {f.muted ? ChatMenuRow{.key = "mute", .label = l.chatUnmuteNotifications(), .icon = I::bell}
                   : ChatMenuRow{.key = "mute", .label = l.chatMuteNotifications(), .icon = I::bellOff},
           f.pinned ? ChatMenuRow{.key = "pin", .label = l.chatUnpin(), .icon = I::pinned}
                    : ChatMenuRow{.key = "pin", .label = l.chatPin(), .icon = I::pin},
           f.archived ? ChatMenuRow{.key = "archive", .label = l.archivedUnarchive(), .icon = I::unarchive}
                      : ChatMenuRow{.key = "archive", .label = l.chatArchiveChat(), .icon = I::archive}},
          {{.key = "delete", .label = l.contactDeleteChat(), .icon = I::bin, .danger = true}}};
}

SharedPhotos sharedPhotosOf(const db::Rows& rows, const std::function<bool(bool outgoing)>& heldBack,
                            const std::function<bool(const std::string& path)>& exists) {
  SharedPhotos out;
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    const db::Row& r = *it;
    if (db::burnWaitsRow(r)) continue;
    const std::string& path = r["media_path"].text();
    if (path.empty()) continue;
    // A stranger's pictures stay unseen until the request is accepted (or
    // someone vouched for them), in the gallery as in the list.
    if (heldBack && heldBack(r["direction"].text() == "out")) continue;
    if (exists && !exists(path)) continue;
    out.paths.push_back(path);
    if (r["secure"].intOr(0) == 1) out.protectedPaths.insert(path);
  }
  return out;
}

std::string noteTrimmed(const std::string& typed) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::size_t a = 0, b = typed.size();
  while (a < b && blank(typed[a])) ++a;
  while (b > a && blank(typed[b - 1])) --b;
  return typed.substr(a, b - a);
}

rt::Task<std::optional<std::string>> saveNote(std::function<rt::Task<void>(std::string trimmed)> store,
                                              std::string typed) {
  std::optional<std::string> failure;
  try {
    co_await store(noteTrimmed(typed));
  } catch (const std::exception&) {
    failure = loc::l10n().commonTryAgain();
  }
  co_return failure;
}

std::optional<std::string> devNoticeOf(bool keyFailed, bool outdated) {
  if (keyFailed) return std::string("dev-key");
  if (outdated) return std::string("dev-old");
  return std::nullopt;
}

bool devNoteShown(bool hasOpening, bool started, bool stopped, bool requestLocked, bool movedAway) {
  return hasOpening && !started && !stopped && !requestLocked && !movedAway;
}

std::optional<DevStopBar> devStopBarOf(bool retired, bool nameless) {
  const auto& l = loc::l10n();
  if (retired) return DevStopBar{.text = l.devKeyRetired(), .keyIcon = true, .startNew = false};
  if (nameless) return DevStopBar{.text = l.devNamelessLineShown(), .keyIcon = false, .startNew = true};
  return std::nullopt;
}

}  // namespace velmo::screens::chat
