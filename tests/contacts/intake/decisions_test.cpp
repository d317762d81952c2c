// The decision list of the link intake, over fakes of its neighbours.
#include <algorithm>
#include <functional>

#include "intake_kit.h"
#include "runtime/not_yet.h"

namespace velmo::contacts::intake_test {
namespace {


std::string v2Link(const std::string& bundle) {
  return "velmo://share?id=" + kId + "&onion=abc.onion&v=2&bundle=" + bundle;
}
std::string v3Link(const std::string& bundle) {
  return "velmo://share?id=" + kId + "&onion=abc.onion&v=3&bundle=" + bundle + "&fc=" + std::string(64, 'e');
}

// Every refusal: its answer, and nothing written.
TEST(IntakeDecisions, Refusals) {
  const auto& l = loc::l10n();
  struct Case {
    const char* what;
    std::function<void(IntakeWorld&)> setup;
    std::function<std::string(IntakeWorld&)> text;
    std::string answer;
  } cases[] = {
      {"malformed text", {}, [](IntakeWorld&) { return std::string("hello there"); }, l.appInvalidUri()},
      {"own invite", [](IntakeWorld& w) { w.host->own = kId; }, [](IntakeWorld&) { return v1Link(kId, 'a'); },
       l.appYourOwnInvite()},
      {"a developers-chat id", [](IntakeWorld& w) { w.needs->devCards[kId] = DevCard::refused; },
       [](IntakeWorld&) { return v1Link(kId, 'a'); }, l.appInvalidUri()},
      {"the developers' id with another key", [](IntakeWorld& w) { w.needs->devCards[kId] = DevCard::mismatch; },
       [](IntakeWorld&) { return v1Link(kId, 'a'); }, l.devLinkMismatch()},
      {"the developers' card whose chat was deleted",
       [](IntakeWorld& w) {
         w.needs->devCards[kId] = DevCard::dev;
         w.needs->devRow = DevChatSeen{"dev:m1", true};
       },
       [](IntakeWorld&) { return v1Link(kId, 'a'); }, l.devLinkGone()},
      {"an xpub that is not 64 hex digits", {},
       [](IntakeWorld&) { return "velmo://share?id=" + kId + "&onion=o&xpub=abcd"; }, l.appInvalidUri()},
      {"a blocked key", [](IntakeWorld& w) { w.host->blockedKeys.insert(xpubOf('a')); },
       [](IntakeWorld&) { return v1Link(kId, 'a'); }, l.appKeyBlocked()},
      {"a classic bundle without a first-contact key", {}, [](IntakeWorld&) { return v2Link("classic-a"); },
       l.appLinkNeedsUpdate(kId)},
      {"a classic bundle from a handle", [](IntakeWorld& w) { w.needs->handles["fox"] = v2Link("classic-a"); },
       [](IntakeWorld&) { return std::string("@fox"); }, l.handleOlderVelmo()},
      {"a classic card with a first-contact key, from a handle, of no standing contact",
       [](IntakeWorld& w) { w.needs->handles["fox"] = v3Link("classic-a"); },
       [](IntakeWorld&) { return std::string("@fox"); }, l.handleOlderVelmo()},
      {"a classic card from a handle, accepted but without a session",
       [](IntakeWorld& w) {
         w.needs->handles["fox"] = v3Link("classic-a");
         w.host->rows[kId] = contactRowOf(1);
       },
       [](IntakeWorld&) { return std::string("@fox"); }, l.handleOlderVelmo()},
      {"an id hidden in the shut vault", [](IntakeWorld& w) { w.needs->hiddenShut.insert(kId); },
       [](IntakeWorld&) { return v1Link(kId, 'a'); }, l.appInvalidUri()},
      {"an id hidden in the shut vault, from a handle",
       [](IntakeWorld& w) {
         w.needs->hiddenShut.insert(kId);
         w.needs->handles["fox"] = v1Link(kId, 'a');
       },
       [](IntakeWorld&) { return std::string("@fox"); }, l.handleRegistryFailed()},
      {"a key blocked in the shut vault", [](IntakeWorld& w) { w.needs->keyShut.insert(kId); },
       [](IntakeWorld& w) { return w.v4("i1", kId, '1', 'a'); }, l.appInvalidUri()},
      {"a tomb, the sheet declined", [](IntakeWorld& w) { w.needs->tombs.insert(kId); },
       [](IntakeWorld&) { return v1Link(kId, 'a'); }, ""},
      {"another key bound, its name kept",
       [](IntakeWorld& w) {
         w.needs->bound[kId] = keyOf('b');
         w.host->rows[kId] = contactRowOf(1);
       },
       [](IntakeWorld&) { return v1Link(kId, 'a'); }, l.appLinkWordsTaken(kId)},
      {"another key bound, the contact verified",
       [](IntakeWorld& w) {
         w.needs->bound[kId] = keyOf('b');
         w.host->rows[kId] = contactRowOf(1, 1);
       },
       [](IntakeWorld&) { return v1Link(kId, 'a'); }, l.appLinkWordsVerified(kId)},
      {"another key bound, the sheet declined",
       [](IntakeWorld& w) {
         w.needs->bound[kId] = keyOf('b');
         w.needs->holds[kId] = IntakeNameHold::ask;
       },
       [](IntakeWorld&) { return v1Link(kId, 'a'); }, ""},
      {"another key bound, confirmed, then the name is kept after all",
       [](IntakeWorld& w) {
         w.needs->bound[kId] = keyOf('b');
         w.needs->holds[kId] = IntakeNameHold::ask;
         w.needs->holdsAfterAsk[kId] = IntakeNameHold::kept;
         w.host->takeNameAnswers = {true};
       },
       [](IntakeWorld&) { return v1Link(kId, 'a'); }, l.appLinkWordsTaken(kId)},
      {"another key bound, free at first, then asking",
       [](IntakeWorld& w) {
         w.needs->bound[kId] = keyOf('b');
         w.needs->holds[kId] = IntakeNameHold::free;
         w.needs->holdsAfterAsk[kId] = IntakeNameHold::ask;
       },
       [](IntakeWorld&) { return v1Link(kId, 'a'); }, l.appLinkWordsTaken(kId)},
      {"another key bound with a damaged bundle",
       [](IntakeWorld& w) {
         w.needs->bound[kId] = keyOf('b');
         w.needs->holds[kId] = IntakeNameHold::free;
       },
       [](IntakeWorld&) { return v2Link("junk-a"); }, l.appBundleError("bundle unreadable")},
      {"a blocked id", [](IntakeWorld& w) { w.host->blockedIds.insert(kId); },
       [](IntakeWorld&) { return v1Link(kId, 'a'); }, l.appTheyAreBlocked(kId)},
      {"an expired invite", [](IntakeWorld& w) { w.needs->faults["old"] = InviteFault::expired; },
       [](IntakeWorld&) { return std::string("velmo://share?v=4&i=old"); }, l.inviteExpired()},
      {"a v4 link whose frame is unreadable", {},
       [](IntakeWorld&) { return std::string("velmo://share?v=4&i=unknown"); }, l.inviteDamaged()},
      {"a v4 invite without its face key",
       [](IntakeWorld& w) {
         w.v4("i1", kId, '1', 'a');
         w.needs->invites["i1"].edPublic.reset();
       },
       [](IntakeWorld&) { return std::string("velmo://share?v=4&i=i1"); }, l.appInvalidUri()},
      {"a v4 invite whose session cannot start", [](IntakeWorld& w) { w.needs->startFails = true; },
       [](IntakeWorld& w) { return w.v4("i1", kId, '1', 'a'); }, l.appBundleError("pair seed refused")},
      {"a v3 link with a damaged bundle", {}, [](IntakeWorld&) { return v3Link("junk-a"); },
       l.appBundleError("bundle unreadable")},
      {"a v3 classic card that does not verify", [](IntakeWorld& w) { w.host->classicHolds = false; },
       [](IntakeWorld&) { return v3Link("classic-a"); },
       l.appBundleError("ClassicRefused: no post-quantum pre-key")},
      {"a v2 bundle the Signal store refuses", [](IntakeWorld& w) { w.host->processFails = true; },
       [](IntakeWorld&) { return v2Link("good-a"); }, l.appBundleError("bad signature")},
      {"a handle while the services are down", [](IntakeWorld& w) { w.host->ready = false; },
       [](IntakeWorld&) { return std::string("@fox"); }, l.handleSearchNeedsTor()},
      {"a handle nobody claimed", {}, [](IntakeWorld&) { return std::string("@fox"); },
       l.handleNobodyHasClaimed("@fox")},
      {"a text the registry says is no handle",
       [](IntakeWorld& w) { w.needs->handles["fox"] = "error: not a handle"; },
       [](IntakeWorld&) { return std::string("@fox"); }, l.appInvalidUri()},
      {"a registry that cannot be reached", [](IntakeWorld& w) { w.needs->handles["fox"] = "error: timeout"; },
       [](IntakeWorld&) { return std::string("@fox"); }, l.handleRegistryFailed()},
  };
  for (auto& c : cases) {
    IntakeWorld w;
    if (c.setup) c.setup(w);
    const std::string text = c.text(w);
    const LinkAnswer a = w.take(text);
    EXPECT_EQ(a, (LinkAnswer{c.answer, false})) << c.what;
    EXPECT_FALSE(w.wrote()) << c.what;
    for (auto& line : w.host->log) {
      EXPECT_EQ(line.rfind("open", 0), std::string::npos) << c.what << ": " << line;
      EXPECT_EQ(line.rfind("release", 0), std::string::npos) << c.what << ": " << line;
    }
  }
}

TEST(IntakeDecisions, AHiddenChatReadsExactlyLikeAMalformedLink) {
  IntakeWorld hidden, malformed;
  hidden.needs->hiddenShut.insert(kId);
  EXPECT_EQ(hidden.take(v1Link(kId, 'a')), malformed.take("velmo://share?id=" + kId));
  // The pending close work of chats is waited for before the vault is asked.
  EXPECT_EQ(hidden.host->log, (std::vector<std::string>{"afterClose"}));
  // In the decoy container the shut vault is not asked at all.
  IntakeWorld quiet;
  quiet.host->quietNow = true;
  quiet.needs->hiddenShut.insert(kId);
  EXPECT_TRUE(quiet.take(v1Link(kId, 'a')).added);
}

TEST(IntakeDecisions, DevelopersCard) {
  IntakeWorld w;
  w.needs->devCards[kId] = DevCard::dev;
  w.needs->devRow = DevChatSeen{"dev:m2", false};
  EXPECT_EQ(w.take(v1Link(kId, 'a')), (LinkAnswer{"", true}));
  EXPECT_EQ(w.host->log, (std::vector<std::string>{"open dev dev:m2"}));

  // An unreadable row opens the first built-in key's chat and says why in the trace.
  IntakeWorld f;
  f.needs->devCards[kId] = DevCard::dev;
  f.needs->devRowFails = true;
  EXPECT_EQ(f.take(v1Link(kId, 'a')), (LinkAnswer{"", true}));
  EXPECT_EQ(f.host->log, (std::vector<std::string>{"open dev dev:m1"}));
  EXPECT_EQ(f.host->traces, (std::vector<std::string>{"dev link: row unreadable"}));
}

TEST(IntakeDecisions, ATombTakenWithTheSheet) {
  IntakeWorld w;
  w.needs->tombs.insert(kId);
  w.host->takeNameAnswers = {true};
  EXPECT_EQ(w.take(v1Link(kId, 'a'), IntakeOptions{std::nullopt, true}), (LinkAnswer{"", true}));
  EXPECT_EQ(w.host->log, (std::vector<std::string>{
                             "afterClose", "sheet " + kId + " tombed", "upsert " + kId + " onion=abc.onion xpub=" +
                                                                           xpubOf('a').substr(0, 4),
                             "untomb " + kId, "untombShut " + kId, "how " + kId + " scanned took-name took-tomb",
                             "subscribe " + kId + " fresh", "refresh", "open " + kId}));
}

TEST(IntakeDecisions, ANameLetGo) {
  // Asking: the sheet names whether a chat stands; confirmed, the old key's name is released.
  IntakeWorld w;
  w.needs->bound[kId] = keyOf('b');
  w.needs->holds[kId] = IntakeNameHold::ask;
  w.host->rows[kId] = contactRowOf(1);
  w.host->takeNameAnswers = {true};
  EXPECT_EQ(w.take(v1Link(kId, 'a')), (LinkAnswer{loc::l10n().appAlreadySaved(kId), true}));
  EXPECT_EQ(w.host->log[1], "sheet " + kId + " chat");
  EXPECT_EQ(w.host->log[2], "release " + kId);
  EXPECT_NE(std::find(w.host->log.begin(), w.host->log.end(), "how " + kId + " accepted took-name"),
            w.host->log.end());

  // A deleted request (not accepted, archived) asks with the deleted line.
  IntakeWorld d;
  d.needs->bound[kId] = keyOf('b');
  d.needs->holds[kId] = IntakeNameHold::ask;
  d.host->rows[kId] = contactRowOf(0, 0, 1);
  d.take(v1Link(kId, 'a'));
  EXPECT_EQ(d.host->log[1], "sheet " + kId + " deleted");

  // Free: no sheet. When the bound key is gone by the second read, nothing is released.
  IntakeWorld f;
  f.needs->bound[kId] = keyOf('b');
  f.needs->holds[kId] = IntakeNameHold::free;
  EXPECT_TRUE(f.take(v1Link(kId, 'a')).added);
  EXPECT_EQ(f.host->log[1], "release " + kId);

  // The same key bound: nothing to ask or release.
  IntakeWorld s;
  s.needs->bound[kId] = keyOf('a');
  EXPECT_TRUE(s.take(v1Link(kId, 'a')).added);
  for (auto& line : s.host->log) EXPECT_EQ(line.rfind("sheet", 0), std::string::npos) << line;
}

TEST(IntakeDecisions, V4Add) {
  IntakeWorld w;
  const std::string link = w.v4("i1", kId, '1', 'a');
  w.host->asked.insert(kId);
  EXPECT_EQ(w.take(link), (LinkAnswer{"", true}));
  // The link's own onion address is not written (no row yet: empty).
  EXPECT_EQ(w.host->log,
            (std::vector<std::string>{"afterClose", "start " + kId, "upsert " + kId + " onion= xpub=" +
                                                                        xpubOf('a').substr(0, 4) + " asked",
                                      "untombShut " + kId, "how " + kId, "fc " + kId + " fcfc",
                                      "subscribe " + kId + " fresh", "afterAccept " + kId, "refresh",
                                      "open " + kId}));

  // A session that stands already (the same key bound, a session with it): no new start, the row's onion kept.
  IntakeWorld s;
  const std::string again = s.v4("i1", kId, '1', 'a');
  s.needs->bound[kId] = keyOf('a');
  s.needs->sessions.insert(kId);
  s.host->rows[kId] = contactRowOf(1);
  s.host->rows[kId].set("onion", "kept.onion");
  s.needs->inbox.insert(kId);
  EXPECT_EQ(s.take(again), (LinkAnswer{loc::l10n().appAlreadySaved(kId), true}));
  for (auto& line : s.host->log) {
    EXPECT_EQ(line.rfind("start", 0), std::string::npos) << line;
    EXPECT_EQ(line.rfind("fc ", 0), std::string::npos) << line;
  }
  EXPECT_NE(std::find(s.host->log.begin(), s.host->log.end(),
                      "upsert " + kId + " onion=kept.onion xpub=" + xpubOf('a').substr(0, 4)),
            s.host->log.end());
  // Accepted: opened as added, never through the inbox question.
  EXPECT_EQ(s.host->log.back(), "open " + kId);

  // A hello from the key waits: no start, and the acceptance steps run.
  IntakeWorld h;
  const std::string third = h.v4("i1", kId, '1', 'a');
  h.needs->hellosWaiting.insert(keyOf('a'));
  h.needs->inbox.insert(kId);
  EXPECT_TRUE(h.take(third).added);
  EXPECT_NE(std::find(h.host->log.begin(), h.host->log.end(), "afterAccept " + kId), h.host->log.end());
  EXPECT_EQ(std::count_if(h.host->log.begin(), h.host->log.end(), [](auto& l) { return l.rfind("start", 0) == 0; }),
            0);
  // Not accepted and in the support inbox: asked whether to move it.
  EXPECT_EQ(h.host->log.back(), "inbox move " + kId);
}

TEST(IntakeDecisions, V4FromTheDecoyContainer) {
  IntakeWorld w;
  w.host->quietNow = true;
  EXPECT_EQ(w.take(w.v4("i1", kId, '1', 'a')), (LinkAnswer{"", true}));
  EXPECT_EQ(w.host->log, (std::vector<std::string>{"upsert " + kId + " onion= xpub=" + xpubOf('a').substr(0, 4),
                                                   "untombShut " + kId, "how " + kId, "refresh", "open " + kId}));
}

TEST(IntakeDecisions, RoutesByForm) {
  struct Case {
    const char* what;
    std::function<std::string(IntakeWorld&)> text;
    IntakeOptions options;
    std::string route;  // the log line of the add path
    LinkAnswer answer;
  } cases[] = {
      {"a bundle-less v4 invite goes the hello path, answering the invite",
       [](IntakeWorld& w) { return w.v4("qr", kId, '1', 'a', false); }, {}, "hello " + kId + " fc=fcfc answers",
       {"", true}},
      {"a v4 invite of a pair-code exchange", [](IntakeWorld& w) { return w.v4("i1", kId, '1', 'a'); },
       IntakeOptions{db::Row{}, false}, "pair " + kId, {"paired", true}},
      {"a v3 link with a first-contact key", [](IntakeWorld&) { return v3Link("good-a"); },
       IntakeOptions{std::nullopt, true}, "hello " + kId + " fc=eeee scanned", {"", true}},
      {"a v3 classic card that verifies", [](IntakeWorld&) { return v3Link("classic-a"); }, {},
       "hello " + kId + " fc=eeee classic", {"", true}},
      {"a v3 link whose fc is not 64 characters takes the bundle add",
       [](IntakeWorld&) { return "velmo://share?id=" + kId + "&onion=abc.onion&v=3&bundle=good-a&fc=eeee"; }, {},
       "bundle " + kId + " good-a", {"", true}},
      {"a v2 link", [](IntakeWorld&) { return v2Link("good-a"); }, {}, "bundle " + kId + " good-a", {"", true}},
      {"a v1 link", [](IntakeWorld&) { return v1Link(kId, 'a'); }, {},
       "upsert " + kId + " onion=abc.onion xpub=" + xpubOf('a').substr(0, 4), {"", true}},
      {"a web-form v1 link in a sentence",
       [](IntakeWorld&) {
         return "see https://web.test/i#id=" + kId + "&onion=abc.onion&xpub=" + xpubOf('a') + " ok";
       },
       {}, "upsert " + kId + " onion=abc.onion xpub=" + xpubOf('a').substr(0, 4), {"", true}},
  };
  for (auto& c : cases) {
    IntakeWorld w;
    const std::string text = c.text(w);
    EXPECT_EQ(w.take(text, c.options), c.answer) << c.what;
    EXPECT_NE(std::find(w.host->log.begin(), w.host->log.end(), c.route), w.host->log.end()) << c.what;
  }
}

TEST(IntakeDecisions, AClassicCardFromAHandleOfAStandingContact) {
  // Accepted with a session (or accepted in the decoy container): the hello path as for a link.
  for (bool quiet : {false, true}) {
    IntakeWorld w;
    w.host->quietNow = quiet;
    w.needs->handles["fox"] = v3Link("classic-a");
    w.host->rows[kId] = contactRowOf(1);
    if (!quiet) w.needs->sessions.insert(kId);
    EXPECT_EQ(w.take("@fox"), (LinkAnswer{"", true})) << quiet;
    EXPECT_EQ(w.host->log.back(), "hello " + kId + " fc=eeee classic") << quiet;
  }
}

TEST(IntakeDecisions, BundleAddTakesTheBundleFirst) {
  IntakeWorld w;
  EXPECT_TRUE(w.take(v2Link("good-a")).added);
  EXPECT_EQ(w.host->log, (std::vector<std::string>{"afterClose", "process " + kId,
                                                   "upsert " + kId + " onion=abc.onion xpub=",
                                                   "bundle " + kId + " good-a", "untombShut " + kId, "how " + kId,
                                                   "subscribe " + kId + " fresh", "refresh", "open " + kId}));
}

TEST(IntakeDecisions, RoomLinks) {
  IntakeWorld w;
  EXPECT_EQ(w.take("join us velmo://room?id=r1 and velmo://room?id=r2"), (LinkAnswer{"", false}));
  EXPECT_EQ(w.host->log, (std::vector<std::string>{"join velmo://room?id=r1", "open room r1"}));

  IntakeWorld in;
  in.needs->joinAnswer = loc::l10n().appYouAreAlreadyIn();
  EXPECT_EQ(in.take("velmo://room?id=r1"), (LinkAnswer{in.needs->joinAnswer, false}));
  EXPECT_EQ(in.host->log.back(), "open room r1");

  IntakeWorld no;
  no.needs->joinAnswer = "That room is full";
  EXPECT_EQ(no.take("velmo://room?id=r1"), (LinkAnswer{"That room is full", false}));
  EXPECT_EQ(no.host->log, (std::vector<std::string>{"join velmo://room?id=r1"}));
}

TEST(IntakeDecisions, WithNeighboursNotYetBuiltNothingIsAdded) {
  rt::resetNotYetAsked();
  auto host = std::make_shared<IntakeFakeHost>();
  LinkIntake intake(notYetIntakeNeeds(), host);
  for (const std::string& text : {v1Link(kId, 'a'), v2Link("good-a"), std::string("velmo://share?v=4&i=abc"),
                                  std::string("@fox")}) {
    const LinkAnswer a = run(intake.handleWremUriAdded(text));
    EXPECT_FALSE(a.added) << text;
    EXPECT_FALSE(a.message.empty()) << text;
  }
  for (auto& line : host->log) EXPECT_EQ(line.rfind("upsert", 0), std::string::npos) << line;
  EXPECT_FALSE(rt::notYetAsked().empty());
  // Joining a room fails with the stand-in's error.
  EXPECT_THROW(run(intake.handleWremUriAdded("velmo://room?id=r1")), rt::NotYetError);
  // A typed handle answers as a registry that cannot be reached.
  EXPECT_EQ(run(intake.handleWremUriAdded(" @Fox ")), (LinkAnswer{loc::l10n().handleRegistryFailed(), false}));
}

}  // namespace
}  // namespace velmo::contacts::intake_test
