// The chat's media going out with a scripted media neighbour: a file shown,
// stored unsent and handed to the sender, the verdict table, resends from the
// stored copy, pictures that do not strip, the size question with its
// figures, the file limit, GIFs, picks planned into albums, and voice notes
// placed, converted, stored and given up on every way out; the desktop
// tray sent by its plan, and the composer's link preview.
#include "controls/desk_attach.h"
#include "controls/file_wait.h"
#include "l10n/l10n.h"
#include "tests/screens/chat_kit.h"
#include "tests/screens/chat_media_kit.h"

namespace velmo::screens::chat::test {
namespace {

class ChatMedia : public ChatTest {
 protected:
  void SetUp() override {
    ChatTest::SetUp();
    n.mediaNow = std::shared_ptr<ChatMediaNeighbours>(std::shared_ptr<void>(), &m);
    // The peer has written: media may go and picks form albums.
    store("in", "hello", "in1", now() - 120'000);
    open();
    run(model->loadMessages());
    // The standing as the page reads it: the peer has answered.
    model->gotCount = 1;
    model->engaged = true;
    model->toast = [this](const std::string& t) { toasts.push_back(t); };
    model->mediaView.confirmBig = [this](std::string figure, std::string line) {
      questions.push_back(figure + " | " + line);
      return rt::ready(answerBig);
    };
    model->mediaView.sayAnywhere = [this](std::string t, std::function<bool()>) { toasts.push_back(t); };
  }
  void until(const std::function<bool()>& done) {
    for (int i = 0; i < 3000 && !done(); ++i) {
      rt::pumpFor(std::chrono::milliseconds(1));
      clock_->advance(0);
    }
    ASSERT_TRUE(done());
  }
  std::string state(const MsgPtr& r) const {
    std::string s = r->sending ? "sending" : r->failed ? "failed" : r->parked ? "parked" : "sent";
    if (r->held) s += "+held";
    return s;
  }
  // A file of the given size outside the chat's folder (as a picker hands it over).
  std::string outside(const std::string& name, std::size_t size, char fill = 'a') {
    const std::string path = (dir_ / name).string();
    rt::file(path)->writeAsBytes(std::vector<std::uint8_t>(size, std::uint8_t(fill)), rt::FileMode::write, true);
    return path;
  }
  std::vector<std::uint8_t> bytesOf(const std::string& path) { return rt::file(path)->readAsBytes(); }
  static std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }
  // The files in the chat's media folder.
  std::vector<std::string> madeFiles() {
    std::vector<std::string> out;
    auto d = rt::directory(n.s->folderOf(kPeer));
    if (!d->exists()) return out;
    for (const auto& e : d->list()) out.push_back(e.path);
    return out;
  }
  std::vector<MsgPtr> mediaRows() const {
    std::vector<MsgPtr> out;
    for (const auto& r : model->messages)
      if (r->out()) out.push_back(r);
    return out;
  }
  db::Row stored(const std::string& uid) { return *run(dbp->messageIn(kPeer, uid)); }

  ScriptedMedia m;
  std::vector<std::string> toasts, questions;
  bool answerBig = true;
};

TEST_F(ChatMedia, AFileIsShownStoredUnsentThenSentAndItsBurnStartsAtOk) {
  model->burnOn = true;
  model->burnSecs = 60;
  m.holdSends = true;
  const std::string source = outside("notes.pdf", 1000, 'n');
  run(model->sendFileFrom(source, "notes.pdf"));
  until([&] { return m.asks.size() == 1; });
  ASSERT_EQ(mediaRows().size(), 1u);
  const MsgPtr r = mediaRows().front();
  ASSERT_TRUE(r->filePath && r->msgUid);
  EXPECT_EQ(r->fileName, "notes.pdf");
  EXPECT_FALSE(r->mediaPath);
  EXPECT_EQ(state(r), "sending");
  EXPECT_NE(*r->filePath, source) << "the send goes from a copy in the chat's folder";
  EXPECT_EQ(r->filePath->rfind(n.s->folderOf(kPeer), 0), 0u);
  EXPECT_EQ(bytesOf(*r->filePath), bytesOf(source));
  // Stored, unsent, before the sender answers.
  const db::Row before = stored(*r->msgUid);
  EXPECT_EQ(before["sent"].intOr(-9), 0);
  EXPECT_EQ(before["file_path"].asText(), *r->filePath);
  const MediaSendAsk& ask = m.asks.front();
  EXPECT_EQ(ask.uid, *r->msgUid);
  EXPECT_EQ(ask.path, *r->filePath);
  EXPECT_EQ(ask.fileName, "notes.pdf");
  EXPECT_EQ(ask.peer, kPeer);
  EXPECT_EQ(ask.burnSecs, 60);
  EXPECT_FALSE(ask.voice);

  clock_->advance(5000);
  m.waiting.front().complete(std::string("ok"));
  until([&] { return !r->sending; });
  EXPECT_EQ(state(r), "sent");
  EXPECT_EQ(r->burnAt, now() + 60'000) << "the burn clock starts at the verdict, not at the pick";
  EXPECT_EQ(stored(*r->msgUid)["sent"].intOr(-9), 1);
  EXPECT_EQ(m.progressEnded, std::vector<std::string>{*r->msgUid});
  EXPECT_TRUE(model->mediaProgress.empty());
}

TEST_F(ChatMedia, TheVerdictTable) {
  const auto& l = loc::l10n();
  struct Case {
    std::string verdict, expect, status, toast;
    std::int64_t storedSent;
  };
  const std::vector<Case> cases{
      {"parked", "parked", "", "", 0},
      {"blocked", "failed+held", "", "", -1},
      {"error: relay timeout", "failed", "error: relay timeout", "", 0},
      {"error: drop full", "failed", "", l.fileServerTryLater(), 0},
      {"error: drop limit", "failed", "", l.fileDayLimit(), 0},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verdict);
    toasts.clear();
    model->statusLine.clear();
    m.verdicts = {c.verdict};
    const std::size_t asked = m.asks.size();
    run(model->sendFileFrom(outside("f" + std::to_string(i++) + ".txt", 10), "a.txt"));
    until([&] { return m.asks.size() == asked + 1 && !mediaRows().back()->sending; });
    const MsgPtr r = mediaRows().back();
    EXPECT_EQ(state(r), c.expect);
    EXPECT_EQ(model->statusLine, c.status);
    EXPECT_EQ(toasts, c.toast.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.toast});
    EXPECT_EQ(stored(*r->msgUid)["sent"].intOr(-9), c.storedSent);
    EXPECT_TRUE(r->filePath && rt::file(*r->filePath)->exists()) << "a failed send keeps its copy for the resend";
  }
}

TEST_F(ChatMedia, AFailedFileIsSentAgainFromItsStoredCopyAndAMissingCopyStaysFailed) {
  m.verdicts = {"error: relay timeout"};
  run(model->sendFileFrom(outside("a.bin", 50), "a.bin"));
  until([&] { return m.asks.size() == 1 && !mediaRows().back()->sending; });
  const MsgPtr r = mediaRows().back();
  ASSERT_EQ(state(r), "failed");
  run(model->retryMedia(r));
  until([&] { return m.asks.size() == 2 && !r->sending; });
  EXPECT_EQ(state(r), "sent");
  EXPECT_EQ(m.asks[1].uid, m.asks[0].uid) << "the same message, not a new one";
  EXPECT_EQ(m.asks[1].path, m.asks[0].path);
  EXPECT_EQ(m.asks[1].fileName, "a.bin");

  // A second row whose copy has gone meanwhile: nothing is sent.
  m.verdicts = {"error: relay timeout"};
  run(model->sendFileFrom(outside("b.bin", 50), "b.bin"));
  until([&] { return m.asks.size() == 3 && !mediaRows().back()->sending; });
  const MsgPtr gone = mediaRows().back();
  rt::file(*gone->filePath)->remove();
  run(model->retryMedia(gone));
  until([&] { return !gone->sending; });
  EXPECT_EQ(state(gone), "failed");
  EXPECT_EQ(m.asks.size(), 3u);
}

TEST_F(ChatMedia, OnlyAStrippedPictureIsWrittenAndSent) {
  // A picture that does not strip is never sent, and nothing of it is kept.
  run(model->sendOneImage(bytes("Xwith-metadata")));
  EXPECT_EQ(toasts, std::vector<std::string>{loc::l10n().cameraCouldNotStripThat()});
  EXPECT_TRUE(mediaRows().empty());
  EXPECT_TRUE(m.asks.empty());
  EXPECT_TRUE(madeFiles().empty());

  run(model->sendOneImage(bytes("pic")));
  until([&] { return m.asks.size() == 1; });
  const MsgPtr r = mediaRows().back();
  ASSERT_TRUE(r->mediaPath);
  EXPECT_FALSE(r->fileName);
  EXPECT_EQ(bytesOf(*r->mediaPath), bytes("pic.")) << "the stripped bytes, not the picked ones";
  EXPECT_EQ(m.asks[0].path, *r->mediaPath);
  EXPECT_FALSE(m.asks[0].fileName);
  EXPECT_EQ(m.blurred, std::vector<std::string>{*r->mediaPath});
}

TEST_F(ChatMedia, TheSizeQuestionAndTheFileLimit) {
  const auto& l = loc::l10n();
  const std::string big = humanBytes(1'000'000);
  EXPECT_EQ(big, "977 KB");
  struct Case {
    const char* what;
    std::size_t size;
    bool privateRoute, cleans, answer;
    std::int64_t limit;
    std::string question;  // empty: none asked
    std::string toast;
    bool sent;
  };
  const std::int64_t plain = 15'728'640, drops = 52'428'800;
  const std::vector<Case> cases{
      {"small files go unasked", 400'000, true, true, true, plain, "", "", true},
      {"private route: the Tor figure", 1'000'000, true, true, true, plain,
       l.chatOverTor(big, l.chatUnderAMinute()) + " | " + l.chatBigFilesGoOut(), "", true},
      {"other routes: the size alone", 1'000'000, false, true, true, plain, big + " | " + l.chatBigFilesGoOut(), "",
       true},
      {"a file sent as it is says so", 1'000'000, false, false, true, plain,
       big + " | " + l.chatBigFilesGoOut() + "\n\n" + l.fileGoesAsItIs(), "", true},
      {"refused", 1'000'000, false, true, false, plain, big + " | " + l.chatBigFilesGoOut(), "", false},
      {"over the limit", 16'000'000, false, true, true, plain, "", controls::fileTooBigLine(16'000'000, plain),
       false},
      {"within a larger limit", 16'000'000, false, true, true, drops, humanBytes(16'000'000) + " | " + l.chatBigFilesGoOut(),
       "", true},
      {"empty", 0, false, true, true, plain, "", l.chatCouldNotReadThat(), false},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    questions.clear();
    toasts.clear();
    m.privateOn = c.privateRoute;
    m.cleans = c.cleans;
    m.limit = c.limit;
    answerBig = c.answer;
    const std::size_t asked = m.asks.size(), rows = mediaRows().size(), files = madeFiles().size();
    const std::string source = outside("s" + std::to_string(i++) + ".dat", c.size);
    run(model->sendFileFrom(source, "s.dat"));
    EXPECT_EQ(questions, c.question.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.question});
    EXPECT_EQ(toasts, c.toast.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.toast});
    if (c.sent) {
      until([&] { return m.asks.size() == asked + 1; });
    } else {
      rt::pumpFor(std::chrono::milliseconds(5));
      EXPECT_EQ(m.asks.size(), asked);
      EXPECT_EQ(mediaRows().size(), rows) << "no row for an item given up";
      EXPECT_EQ(madeFiles().size(), files) << "no copy for an item given up";
    }
    rt::file(source)->remove();
  }
}

TEST_F(ChatMedia, TheTorEstimateAndTheSizeTexts) {
  const auto& l = loc::l10n();
  const std::vector<std::pair<std::int64_t, std::string>> estimates{
      {0, l.chatAFewSeconds()},           {100'000, l.chatAFewSeconds()},
      {1'000'000, l.chatUnderAMinute()},  {10'000'000, "Roughly 6 min"},
      {15'728'640, "Roughly 9 min"},
  };
  for (const auto& [n, words] : estimates) EXPECT_EQ(wireEstimate(n), words) << n;
  const std::vector<std::pair<std::int64_t, std::string>> sizes{
      {0, "0 B"}, {1023, "1,023 B"}, {1024, "1 KB"}, {1'000'000, "977 KB"}, {1'048'576, "1.0 MB"},
      {15'728'640, "15.0 MB"},
  };
  for (const auto& [n, words] : sizes) EXPECT_EQ(humanBytes(n), words) << n;
}

TEST_F(ChatMedia, GifsFromTheComputer) {
  const auto& l = loc::l10n();
  struct Case {
    const char* what;
    std::size_t size;
    char first;
    std::string toast;
    bool sent;
  };
  const std::vector<Case> cases{
      {"at the limit", std::size_t(kGifMaxBytes), 'G', "", true},
      {"one byte over", std::size_t(kGifMaxBytes) + 1, 'G', l.chatGifTooBig8(), false},
      {"not cleaned", 100, 'X', l.chatCouldNotCleanThatGif(), false},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    toasts.clear();
    const std::size_t asked = m.asks.size();
    const std::string source = outside("g" + std::to_string(i++) + ".gif", c.size, c.first);
    run(model->sendGifFile(source));
    EXPECT_EQ(toasts, c.toast.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.toast});
    if (c.sent) {
      until([&] { return m.asks.size() == asked + 1; });
      EXPECT_TRUE(mediaRows().back()->mediaPath) << "a GIF goes as a picture";
    } else {
      EXPECT_EQ(m.asks.size(), asked);
    }
    rt::file(source)->remove();
  }
  // A GIF that cannot be read.
  toasts.clear();
  run(model->sendGifFile((dir_ / "none.gif").string()));
  EXPECT_EQ(toasts, std::vector<std::string>{l.chatCouldNotReadThat()});
}

TEST_F(ChatMedia, PicksFormAlbumsOfAtMostTenAndARefusedPictureDropsOut) {
  // 23 pictures in a chat the peer has written to: 8, 8 and 7, the caption on the first only.
  PickedSend many{.caption = "trip"};
  for (int k = 0; k < 23; ++k) many.items.push_back(PickedItem{.bytes = bytes("p" + std::to_string(k))});
  run(model->sendPicked(std::move(many)));
  until([&] { return m.asks.size() == 23; });
  std::map<std::string, std::int64_t> albums;
  for (const MediaSendAsk& a : m.asks) {
    ASSERT_TRUE(a.album);
    albums[a.album->id] = a.album->n;
  }
  ASSERT_EQ(albums.size(), 3u);
  std::vector<std::int64_t> counts{m.asks[0].album->n, m.asks[8].album->n, m.asks[16].album->n};
  EXPECT_EQ(counts, (std::vector<std::int64_t>{8, 8, 7}));
  EXPECT_EQ(m.asks[0].caption, "trip");
  for (std::size_t k = 1; k < m.asks.size(); ++k) EXPECT_EQ(m.asks[k].caption, "") << k;
  for (std::size_t k = 0; k < 23; ++k) EXPECT_EQ(m.asks[k].album->i, std::int64_t(k < 16 ? k % 8 : k - 16)) << k;

  // Three with the first refused: the album of two keeps the caption on its new first.
  m.asks.clear();
  toasts.clear();
  const std::size_t before = model->messages.size();
  PickedSend three{.caption = "look"};
  for (const char* b : {"Xa", "b", "c"}) three.items.push_back(PickedItem{.bytes = bytes(b)});
  run(model->sendPicked(std::move(three)));
  until([&] { return m.asks.size() == 2; });
  EXPECT_EQ(toasts, std::vector<std::string>{loc::l10n().cameraCouldNotStripThat()});
  EXPECT_EQ(model->messages.size(), before + 2) << "the refused placeholder is gone";
  ASSERT_TRUE(m.asks[0].album && m.asks[1].album);
  EXPECT_EQ(m.asks[0].album->id, m.asks[1].album->id);
  EXPECT_EQ(m.asks[0].album->n, 2);
  EXPECT_EQ(m.asks[1].album->i, 1);
  EXPECT_EQ(m.asks[0].caption, "look");
  EXPECT_EQ(bytesOf(m.asks[0].path), bytes("b."));
  const MsgPtr first = row(m.asks[0].uid);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text, "look");
  EXPECT_FALSE(first->preparing);
}

TEST_F(ChatMedia, PicksBeforeThePeerHasWrittenGoOneByOne) {
  model->gotCount = 0;
  model->engaged = false;
  PickedSend picked{.caption = "hi"};
  for (const char* b : {"a", "b", "c"}) picked.items.push_back(PickedItem{.bytes = bytes(b)});
  run(model->sendPicked(std::move(picked)));
  until([&] { return m.asks.size() == 3; });
  for (const MediaSendAsk& a : m.asks) EXPECT_FALSE(a.album);
  EXPECT_EQ(m.asks[0].caption, "hi");
  EXPECT_EQ(m.asks[1].caption, "");
}

// A tray holding what the test stages: photos go with the caption, each file
// with its own caption "file:<caption>"; what it gave and let go is recorded.
struct ListTray final : controls::StagedTray {
  std::vector<controls::StagedItem> held, taken, letGo;
  rt::Notifier changed;
  bool isEmpty() override { return held.empty(); }
  std::vector<controls::StagedItem> items() override { return held; }
  std::optional<std::string> line() override { return std::nullopt; }
  rt::Task<void> add(std::vector<std::string>, controls::StagedLimit) override { return rt::ready(); }
  rt::Task<void> addPicture(rt::SecureBytes, controls::StagedLimit) override { return rt::ready(); }
  void say(std::string) override {}
  void clear() override { held.clear(); }
  std::vector<controls::StagedItem> take() override {
    taken = std::exchange(held, {});
    return taken;
  }
  void sent(const std::vector<controls::StagedItem>& items) override { letGo = items; }
  controls::StagedPlan plan(const std::vector<controls::StagedItem>& items, const std::string& caption) override {
    controls::StagedPlan p;
    for (const auto& it : items) {
      if (it.kind == controls::StagedKind::file) {
        p.files.emplace_back(it, "file:" + caption);
      } else {
        p.media.push_back(it);
      }
    }
    return p;
  }
  rt::Task<std::optional<std::vector<std::uint8_t>>> bytesOf(controls::StagedItem item) override {
    return rt::ready(std::optional<std::vector<std::uint8_t>>(rt::file(item.path)->readAsBytes()));
  }
  rt::Notifier& changes() override { return changed; }
  ui::El strip() override { return ui::sizedBox(0, 0); }
};

class ChatTray : public ChatMedia {
 protected:
  void SetUp() override {
    ChatMedia::SetUp();
    model->tray = tray;
    model->mediaView.composerText = [this] { return composer; };
    model->mediaView.clearComposer = [this] { composer.clear(); };
  }
  void stage(const std::string& name, std::size_t size, controls::StagedKind kind) {
    tray->held.push_back(controls::StagedItem{.path = outside(name, size, 'p'), .name = name, .size = std::int64_t(size), .kind = kind});
  }
  std::shared_ptr<ListTray> tray = std::make_shared<ListTray>();
  std::string composer;
};

TEST_F(ChatTray, ATrayIsSentByItsPlanWithTheComposersCaption) {
  stage("one.jpg", 10, controls::StagedKind::photo);
  stage("two.jpg", 12, controls::StagedKind::photo);
  stage("doc.pdf", 30, controls::StagedKind::file);
  composer = "  for you \n";
  run(model->sendTray());
  until([&] { return m.asks.size() == 3; });
  EXPECT_TRUE(tray->isEmpty());
  EXPECT_EQ(tray->letGo.size(), 3u) << "the tray lets go of every item it gave";
  EXPECT_EQ(composer, "") << "the caption left the composer";
  ASSERT_TRUE(m.asks[0].album && m.asks[1].album);
  EXPECT_EQ(m.asks[0].album->id, m.asks[1].album->id);
  EXPECT_EQ(m.asks[0].caption, "for you");
  EXPECT_EQ(m.asks[1].caption, "");
  EXPECT_FALSE(m.asks[0].fileName);
  EXPECT_EQ(m.asks[2].fileName, "doc.pdf");
  EXPECT_EQ(m.asks[2].caption, "file:for you");
  EXPECT_FALSE(m.asks[2].album);
}

TEST_F(ChatTray, ARefusedSizeQuestionOrNoRoomLeavesTheTrayAsItWas) {
  stage("clip.mp4", 600'000, controls::StagedKind::video);
  stage("a.jpg", 10, controls::StagedKind::photo);
  composer = "hey";
  answerBig = false;
  run(model->sendTray());
  EXPECT_EQ(questions.size(), 1u);
  EXPECT_EQ(tray->held.size(), 2u);
  EXPECT_TRUE(tray->taken.empty());
  EXPECT_EQ(composer, "hey");
  EXPECT_TRUE(m.asks.empty());

  // Before the peer has answered, a tray holding more than may still go is refused.
  model->gotCount = 0;
  model->engaged = false;
  model->roomLeft = 1;
  answerBig = true;
  run(model->sendTray());
  EXPECT_EQ(toasts, std::vector<std::string>{loc::l10n().chatWaitingForThemTo()});
  EXPECT_EQ(tray->held.size(), 2u);
  EXPECT_TRUE(m.asks.empty());
}

TEST_F(ChatTray, TheLinkPreviewIsFetchedOverTorAndItsTitleCut) {
  const auto& l = loc::l10n();
  composer = "see https://example.org/page now";
  m.page = "<html><head><title>" + std::string(200, 'a') + "</title></head></html>";
  run(model->addPreview());
  EXPECT_EQ(m.fetched, std::vector<std::string>{"https://example.org/page"});
  ASSERT_TRUE(model->previewCard);
  EXPECT_EQ(model->previewCard->at("title"), std::string(119, 'a') + "\xE2\x80\xA6") << "cut to 120 units with its ellipsis";
  EXPECT_EQ(model->previewCard->at("url"), "https://example.org/page");
  EXPECT_FALSE(model->previewBusy);

  struct Case {
    const char* what;
    std::string page;
    bool plain;
    std::string toast;  // empty: nothing fetched
  };
  const std::vector<Case> cases{
      {"tor down", "error: tor not ready", false, l.chatTorIsNotUp()},
      {"unreachable", "error: timeout", false, l.chatCouldnTReachIt()},
      {"no title", "<html></html>", false, l.chatNoTitleCameBack()},
      {"links stay plain in this chat", "<title>x</title>", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m.fetched.clear();
    toasts.clear();
    model->previewCard.reset();
    model->plainLinks = c.plain;
    m.page = c.page;
    run(model->addPreview());
    EXPECT_EQ(m.fetched.empty(), c.toast.empty());
    EXPECT_EQ(toasts, c.toast.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.toast});
    EXPECT_FALSE(model->previewCard);
  }
}

class ChatVoice : public ChatMedia {
 protected:
  controls::VoiceTake take(bool disguised = false) {
    return controls::VoiceTake{.path = outside("take" + std::to_string(takes++) + ".wav", 4000, 'w'),
                               .ms = 1500,
                               .disguised = disguised};
  }
  int takes = 0;
};

TEST_F(ChatVoice, ANoteIsPlacedInTheChatsFolderConvertedWhenThePeerPlaysOpusStoredAndSent) {
  for (const bool opus : {false, true}) {
    SCOPED_TRACE(opus ? "opus" : "wav");
    m.opus = opus;
    m.asks.clear();
    m.shredded.clear();
    run(model->sendVoice(take()));
    until([&] { return m.asks.size() == 1; });
    const MsgPtr r = mediaRows().back();
    ASSERT_TRUE(r->filePath && r->msgUid);
    const std::string wire = opus ? "voice.ogg" : "voice.wav";
    EXPECT_EQ(r->fileName, wire);
    EXPECT_EQ(r->filePath->rfind(n.s->folderOf(kPeer), 0), 0u);
    EXPECT_TRUE(rt::file(*r->filePath)->exists());
    EXPECT_EQ(m.asks[0].fileName, wire);
    EXPECT_EQ(m.asks[0].path, *r->filePath);
    EXPECT_TRUE(m.asks[0].voice);
    EXPECT_FALSE(m.asks[0].voiceDisguised);
    const db::Row st = stored(*r->msgUid);
    EXPECT_EQ(st["file_name"].asText(), wire);
    EXPECT_EQ(st["file_path"].asText(), *r->filePath);
    if (opus) {
      // The placed WAV is shredded once nothing holds it.
      until([&] { return !m.shredded.empty(); });
      EXPECT_EQ(m.shredded.back().substr(m.shredded.back().size() - 4), ".wav");
    }
  }
  EXPECT_EQ(m.keepAsked, 2) << "each note is stored under the chat's move guard";
}

TEST_F(ChatVoice, ANoteGivenUpLeavesNoRowAndNoFile) {
  const auto& l = loc::l10n();
  struct Case {
    const char* what;
    bool disguised, places, room, keeps, lockedFirst;
    std::string toast;
  };
  const std::vector<Case> cases{
      {"not stored", false, true, true, false, false, l.voiceNotSent()},
      {"locked", false, true, true, true, true, l.voiceLockedNotSent()},
      {"disguise failed", true, false, true, true, false, l.voiceNotDisguised()},
      {"no room to disguise", true, false, false, true, false, l.voiceNoRoomNotSent()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    toasts.clear();
    m.places = c.places;
    m.room = c.room;
    m.keeps = c.keeps;
    m.lockedNow = c.lockedFirst;
    const std::size_t rows = model->messages.size();
    run(model->sendVoice(take(c.disguised)));
    EXPECT_EQ(toasts, std::vector<std::string>{c.toast});
    EXPECT_EQ(model->messages.size(), rows);
    EXPECT_TRUE(m.asks.empty());
    EXPECT_TRUE(madeFiles().empty()) << "nothing made for the note is left behind";
  }
}

TEST_F(ChatVoice, ALockWhileTheNoteWaitsToBeStoredGivesItUp) {
  m.keepGate.emplace();
  const std::size_t rows = model->messages.size();
  auto sending = model->sendVoice(take());
  until([&] { return m.keepAsked == 1; });
  EXPECT_EQ(model->messages.size(), rows + 1) << "the placed note shows while it is stored";
  m.lock();
  m.keepGate->complete();
  run(std::move(sending));
  EXPECT_EQ(toasts, std::vector<std::string>{loc::l10n().voiceLockedNotSent()});
  EXPECT_EQ(model->messages.size(), rows);
  EXPECT_TRUE(m.asks.empty());
  EXPECT_TRUE(madeFiles().empty());
  db::Db d = run(dbp->open());
  EXPECT_EQ(run(d->query("SELECT * FROM messages WHERE peer_id = ?", db::Args{kPeer})).size(), 1u)
      << "only the peer's greeting is stored";
}

}  // namespace
}  // namespace velmo::screens::chat::test
