#pragma once
// The one-to-one chat screens open in the process, listed by peer id in the
// order they opened, and what other parts of the program do through them:
// empty their composers when a chat's draft is dropped or has expired, ask
// whether a chat is on screen (a draft that is being typed does not expire),
// and hand words to an open chat instead of opening a second one. The list
// holds its screens only while they exist; it never keeps one alive. A listed
// screen that is no longer mounted (it is closing) is skipped by every
// operation. Interface thread only.
#include <map>
#include <string>
#include <vector>

#include "app/db/session.h"
#include "runtime/task.h"

namespace velmo::screens::chat {

// One open chat screen as the list reaches it.
class OpenChatScreen {
 public:
  virtual ~OpenChatScreen() = default;
  virtual bool screenMounted() = 0;
  // The screen's page is in front (not covered by another page).
  virtual bool pageInFront() = 0;
  // The screen's page is the top route of its navigator.
  virtual bool pageOnTop() = 0;
  // The container's chat key the chat opened under ("<container>|<peer>").
  virtual std::string chatKey() = 0;
  // Empties the composer; with the reply, the quote and the draft's reply go too.
  virtual void emptyComposer(bool withReply) = 0;
  // Puts words into the composer (the user still sends them).
  virtual void takeWords(const std::string& words) = 0;
};

class OpenChats {
 public:
  // A screen that opened / closed. Adding one twice lists it once.
  void add(const std::string& peer, OpenChatScreen* screen);
  void remove(const std::string& peer, OpenChatScreen* screen);
  // The screens listed for the peer, oldest first (mounted or not).
  std::vector<OpenChatScreen*> of(const std::string& peer) const;
  // The peers with a list (a list that became empty goes with its key).
  std::vector<std::string> peers() const;

 private:
  std::map<std::string, std::vector<OpenChatScreen*>> open_;
};

// The process's list.
OpenChats& openChats();

// Empties the composer of every mounted open screen of the peer, then deletes
// the chat's kept draft in the database that serves it (also when no screen
// is open).
rt::Task<void> dropChatDraft(db::SessionPtr session, std::string peer);
// Empties the composer, the quote and the draft's reply of each mounted open
// screen of the peer that opened the chat under that container.
void emptyChatComposer(const std::string& containerId, const std::string& peer);
// True when a mounted open screen of the peer has its page in front.
bool chatOnScreen(const std::string& peer);
// Hands the words to the first mounted open screen of the peer whose page is
// the top route of its navigator; false when none took them.
bool landInOpenChat(const std::string& peer, const std::string& words);

}  // namespace velmo::screens::chat
