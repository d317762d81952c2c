// The file, video and album parts of conversations: the size texts and the
// too-big line, names that keep their extension, the waiting card's line, the
// reach pill, the video's shape and tag, album cells, the cards' and tiles'
// screen-reader words (through the ATK tree), waiting cards that pause and
// resume, and golden frames of the file cards, the waiting card, a video
// without poster and albums of one to five.
#include <gtest/gtest.h>

#include <atk/atk.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "controls/album_grid.h"
#include "controls/file_reach.h"
#include "controls/file_wait.h"
#include "controls/media_bubbles.h"
#include "controls/theme_colors.h"
#include "controls/video_bubble.h"
#include "l10n/l10n.h"
#include "media/albums.h"
#include "media/file_facts.h"
#include "media/file_waits.h"
#include "media/transfer_progress.h"
#include "media/transfer_views.h"
#include "runtime/clock.h"
#include "runtime/task.h"
#include "tests/ui/support.h"
#include "ui/a11y.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/screen.h"
#include "ui/text_view.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

const loc::AppLocalizations& en() { return loc::l10n(); }

// A picture display that paints each stored picture in a colour of its own,
// so the goldens show where every cell's picture lies.
class PaintedPictures final : public NotYetChatMedia {
 public:
  El sealedPicture(const PictureAsk& ask) override {
    if (ask.path.rfind("/g/", 0) != 0 && ask.path.rfind("/a/", 0) != 0) return NotYetChatMedia::sealedPicture(ask);
    const Color colours[] = {WremColors::sky(), WremColors::violet(), WremColors::green(), WremColors::rose(),
                             WremColors::warm()};
    std::size_t h = std::hash<std::string>()(ask.path);
    return coloredBox(colours[h % 5], expandBox());
  }
  rt::Task<bool> unmeteredNow() override { return rt::ready(unmetered); }
  bool unmetered = false;
};

struct PortScope {
  explicit PortScope(std::shared_ptr<ChatMediaPort> p) { installChatMediaPort(std::move(p)); }
  ~PortScope() { installChatMediaPort(nullptr); }
};

El scope(TextDirection dir, Size size, El child, bool still = false) {
  ScreenInfo info;
  info.size = size;
  info.disableAnimations = still;
  return screenScope(info, directionality(dir, coloredBox(WremColors::surface(), std::move(child))));
}

void walk(const std::vector<a11y::SemanticsNode>& nodes, const std::function<void(const a11y::SemanticsNode&)>& fn) {
  for (const auto& n : nodes) {
    fn(n);
    walk(n.children, fn);
  }
}

std::vector<a11y::SemanticsNode> nodesNamed(HeadlessHost& host, const std::string& prefix) {
  std::vector<a11y::SemanticsNode> out;
  walk(a11y::semanticsTree(host.view()), [&](const a11y::SemanticsNode& n) {
    if (n.name.rfind(prefix, 0) == 0) out.push_back(n);
  });
  return out;
}

std::string atkName(AtkObject* o) {
  const char* n = atk_object_get_name(o);
  return n ? n : "";
}

void atkWalk(AtkObject* o, const std::function<void(AtkObject*)>& fn) {
  const int n = atk_object_get_n_accessible_children(o);
  for (int i = 0; i < n; ++i) {
    AtkObject* c = atk_object_ref_accessible_child(o, i);
    g_object_unref(c);  // the tree keeps it alive
    fn(c);
    atkWalk(c, fn);
  }
}

// A temporary file of n bytes, removed at the end of the scope.
struct TempFile {
  TempFile(const std::string& name, std::size_t n, const std::string& head = {}) {
    dir = std::filesystem::temp_directory_path() / ("velmo-media-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    path = (dir / name).string();
    std::ofstream out(path, std::ios::binary);
    std::string bytes(n, 'x');
    bytes.replace(0, std::min(head.size(), n), head.substr(0, n));
    out << bytes;
  }
  ~TempFile() { std::filesystem::remove(path); }
  std::filesystem::path dir;
  std::string path;
};

}  // namespace

// ---- texts ----------------------------------------------------------------------------------------------

TEST(FileSizes, BytesKilobytesAndMegabytesAtTheirEdges) {
  struct Case {
    std::int64_t n;
    const char* text;
  };
  for (const Case& c : {Case{0, "0 B"}, Case{1'023, "1,023 B"}, Case{1'024, "1 KB"}, Case{1'536, "2 KB"},
                        Case{1'048'575, "1,024 KB"}, Case{1'048'576, "1.0 MB"}, Case{15'770'583, "15.0 MB"}}) {
    EXPECT_EQ(media::humanFileSize(en(), c.n), c.text) << c.n;
  }
}

TEST(FileTooBig, FallsBackToKilobytesWhenBothReadAlikeAndNamesTheUpdateBelowFiftyMebibytes) {
  EXPECT_EQ(fileTooBigLine(en(), 15'770'583, 15'728'640),
            "This file is 15,401 KB. This chat takes files up to 15,360 KB until everyone in it updates Velmo.");
  EXPECT_EQ(fileTooBigLine(en(), 60 * 1'048'576, 52'428'800), "This file is 60.0 MB. Files can be up to 50.0 MB.");
  EXPECT_EQ(fileTooBigLine(en(), 60 * 1'048'576, 52'428'799),
            "This file is 60.0 MB. This chat takes files up to 50.0 MB until everyone in it updates Velmo.");
  // Equal sizes in megabytes where rounding the kilobytes apart still tells them apart.
  EXPECT_EQ(fileTooBigLine(en(), 1'048'577, 1'048'576),
            "This file is 1,025 KB. This chat takes files up to 1,024 KB until everyone in it updates Velmo.");
}

TEST(FileNames, TheTailIsTheExtensionAndRightToLeftBasesAreFound) {
  struct Split {
    const char* name;
    const char* base;
    const char* tail;
  };
  for (const Split& c : {Split{"report.pdf", "report", ".pdf"}, Split{"archive.tar.gz", "archive.tar", ".gz"},
                         Split{"README", "README", ""}, Split{".bashrc", ".bashrc", ""}, Split{"trailing.", "trailing.", ""},
                         Split{"weird.toolongextension", "weird.toolongextension", ""},
                         Split{"\u05D3\u05D5\u05D7.PDF", "\u05D3\u05D5\u05D7", ".PDF"}}) {
    EXPECT_EQ(splitFileName(c.name), (NameParts{c.base, c.tail})) << c.name;
  }
  struct Dir {
    const char* base;
    bool rtl;
  };
  for (const Dir& c : {Dir{"\u05D3\u05D5\u05D7", true}, Dir{"2024 - \u062A\u0642\u0631\u064A\u0631", true},
                       Dir{"\uFEFB", true}, Dir{"report \u05D3", false}, Dir{"123", false}, Dir{"", false},
                       Dir{"\u00E9t\u00E9", false}}) {
    EXPECT_EQ(baseRunsRtl(c.base), c.rtl) << c.base;
  }
}

TEST(FileWaitLine, SaysWhatTheWaitIsAndAWifiRuleOnAnUnmeteredNetworkOffersTheTap) {
  const media::FileWait asks{2 * 1'048'576, media::WaitState::asks, media::AutoGet::wifi, 0};
  EXPECT_EQ(fileWaitLine(en(), asks, std::nullopt, false), "2.0 MB · Downloads on Wi-Fi");
  EXPECT_EQ(fileWaitLine(en(), asks, std::nullopt, true), "2.0 MB · Tap to download");
  const media::FileWait never = asks.copyWith(media::WaitState::asks);
  EXPECT_EQ(fileWaitLine(en(), media::FileWait{2'048, media::WaitState::asks, media::AutoGet::never, 0}, std::nullopt, false),
            "2 KB · Tap to download");
  (void)never;
  const media::FileWait coming = asks.copyWith(media::WaitState::coming, 0.25);
  EXPECT_EQ(coming.rule, media::AutoGet::wifi);
  EXPECT_EQ(fileWaitLine(en(), coming, std::nullopt, false), "Receiving · 512 KB of 2.0 MB");
  EXPECT_EQ(fileWaitLine(en(), coming, 30, false), "Receiving · 512 KB of 2.0 MB · less than a minute left");
  const media::FileWait paused = coming.copyWith(media::WaitState::paused);
  EXPECT_DOUBLE_EQ(paused.share, 0.25) << "the share stays when none is given";
  EXPECT_EQ(fileWaitLine(en(), paused, 30, false), "Paused · 512 KB of 2.0 MB");
  EXPECT_EQ(fileWaitHint(en(), media::WaitState::asks), "Download");
  EXPECT_EQ(fileWaitHint(en(), media::WaitState::coming), "Pause the download");
  EXPECT_EQ(fileWaitHint(en(), media::WaitState::paused), "Resume");
}

TEST(FileReach, WordsOnTheWayHavingAndSettledWithLosses) {
  struct Case {
    std::int64_t have, of, gaveUp;
    const char* words;
  };
  for (const Case& c : {Case{0, 4, 0, "Sent · on its way"}, Case{1, 4, 0, "Sent · 1 of 4 has it"},
                        Case{3, 4, 0, "Sent · 3 of 4 have it"}, Case{3, 5, 2, "Sent · 2 didn't get it"},
                        Case{2, 5, 2, "Sent · 2 of 5 have it"}, Case{4, 4, 0, "Sent · 4 of 4 have it"}}) {
    EXPECT_EQ(fileReachWords(en(), c.have, c.of, c.gaveUp), c.words) << c.have << "/" << c.of << "/" << c.gaveUp;
  }
}

TEST(VideoShape, AspectsAreClampedAndHeightsStayWithin90And280) {
  auto facts = [](int w, int h) {
    auto f = std::make_shared<media::VideoInfo>();
    f->width = w;
    f->height = h;
    return media::VideoFacts(f);
  };
  struct Case {
    media::VideoFacts facts;
    std::optional<std::pair<int, int>> blur;
    double width, height;
  };
  const Case cases[] = {
      {facts(1080, 1920), std::nullopt, 240, 280},  // 0.5625 → 0.62; 387 → 280
      {facts(4000, 400), std::nullopt, 240, 100},   // 10 → 2.4
      {facts(1920, 1080), std::nullopt, 240, 135},
      {facts(1920, 0), std::nullopt, 240, 135},     // no height: 16:9
      {nullptr, std::make_pair(300, 300), 240, 240},  // the blur's shape without facts
      {nullptr, std::nullopt, 160, 90},             // 16:9, 90 high
      {nullptr, std::nullopt, 120, 90},             // 67.5 → 90
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(videoHeight(c.width, videoAspect(c.facts, c.blur)), c.height) << c.width;
  }
}

TEST(VideoTag, DotsUntilLoadedThenVideoOrTheLengthAndTheSize) {
  auto f = std::make_shared<media::VideoInfo>();
  f->lengthMs = 83'400;
  EXPECT_EQ(videoTagText(en(), nullptr, false, std::nullopt), "\u2026");
  EXPECT_EQ(videoTagText(en(), nullptr, true, std::nullopt), "Video");
  EXPECT_EQ(videoTagText(en(), nullptr, true, 1'025), "Video · 2 KB") << "kilobytes rounded up";
  EXPECT_EQ(videoTagText(en(), f, false, 3 * 1'048'576 + 524'288), "1:23 · 3.5 MB");
  EXPECT_EQ(videoHeroTag("/m/v.mp4"), "video:/m/v.mp4");
}

TEST(AlbumCells, OneToFourItemsAndPlusThreeAtSeven) {
  struct Case {
    std::size_t n;
    double width, height;
    std::vector<media::AlbumCell> cells;
  };
  const double x = 298;
  const Case cases[] = {
      {1, 300, 300, {{0, 0, 0, 300, 300, 0}}},
      {2, 300, 186, {{0, 0, 0, 149, 186, 0}, {1, 151, 0, 300, 186, 0}}},
      {3, 300, 240, {{0, 0, 0, 0.62 * x, 240, 0}, {1, 0.62 * x + 2, 0, 300, 119, 0}, {2, 0.62 * x + 2, 121, 300, 240, 0}}},
      {4, 300, 300, {{0, 0, 0, 149, 149, 0}, {1, 151, 0, 300, 149, 0}, {2, 0, 151, 149, 300, 0}, {3, 151, 151, 300, 300, 0}}},
      {7, 300, 300, {{0, 0, 0, 149, 149, 0}, {1, 151, 0, 300, 149, 0}, {2, 0, 151, 149, 300, 0}, {3, 151, 151, 300, 300, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_DOUBLE_EQ(media::albumGridHeight(c.n, c.width), c.height);
    const auto cells = media::albumCells(c.n, c.width);
    ASSERT_EQ(cells.size(), c.cells.size());
    for (std::size_t k = 0; k < cells.size(); ++k) {
      EXPECT_EQ(cells[k].index, c.cells[k].index);
      EXPECT_NEAR(cells[k].left, c.cells[k].left, 1e-9);
      EXPECT_NEAR(cells[k].top, c.cells[k].top, 1e-9);
      EXPECT_NEAR(cells[k].right, c.cells[k].right, 1e-9);
      EXPECT_NEAR(cells[k].bottom, c.cells[k].bottom, 1e-9);
      EXPECT_EQ(cells[k].more, c.cells[k].more);
    }
  }
}

TEST(MediaTileLabel, NamesTheKindTheSenderAndTheDay) {
  EXPECT_EQ(mediaTileLabel("3 May", std::string("Ana"), true), "Video from Ana, 3 May");
  EXPECT_EQ(mediaTileLabel("3 May", std::string("Ana"), false), "Photo from Ana, 3 May");
  EXPECT_EQ(mediaTileLabel("3 May", std::string(""), false), "Photo, 3 May");
  EXPECT_EQ(mediaTileLabel("3 May", std::nullopt, true), "Video, 3 May");
}

// ---- cards ------------------------------------------------------------------------------------------------

TEST(FileCardView, ALongNameKeepsItsExtensionInsideTheCard) {
  rt::ScopedVirtualClock clock;
  HeadlessHost host({400, 200});
  const std::string name = std::string(120, 'a') + ".docx";
  // The name line alone, as wide as a card: the extension is drawn whole at its end.
  host.setRoot(scope(TextDirection::ltr, {400, 200},
                     align(Alignment::topLeft, sizedBox(200, 40, shownFileName(splitFileName(name), {.fontSize = 13})))));
  host.settle();
  auto tail = host.rectOfLabel(".docx");
  ASSERT_TRUE(tail) << "the extension is drawn whole";
  EXPECT_LE(tail->right, 200.5) << "and inside the line";
  EXPECT_GT(tail->width(), 20);
  host.setRoot(scope(TextDirection::ltr, {400, 200}, align(Alignment::topLeft, make<FileCard>({.name = name}))));
  host.settle();
  // Without a path the card is plain text for readers, not a button.
  auto nodes = nodesNamed(host, std::string(10, 'a'));
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_NE(nodes[0].role, a11y::Role::button);
  EXPECT_EQ(nodes[0].name, name + ", DOCX");
}

TEST(FileCardView, AStoredFileReadsItsSizeAndAnInstallerWarnsAndSaves) {
  rt::ScopedVirtualClock clock;
  TempFile pdf("notes.pdf", 2'048, "%PDF-1.7\n");
  TempFile apk("game.apk", 4'096, std::string("PK\x03\x04", 4));
  rt::waitFor(media::readFileFacts(pdf.path, "notes.pdf"), std::chrono::seconds(30));
  rt::waitFor(media::readFileFacts(apk.path, "game.apk"), std::chrono::seconds(30));
  HeadlessHost host({400, 400});
  host.setRoot(scope(TextDirection::ltr, {400, 400},
                     Column({.crossAxisAlignment = CrossAxisAlignment::start,
                             .children = {make<FileCard>({.path = pdf.path, .name = "notes.pdf"}),
                                          make<FileCard>({.path = apk.path, .name = "game.apk"})}})));
  host.settle();
  auto docs = nodesNamed(host, "notes");
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0].name, "notes.pdf, PDF, 2 KB");
  EXPECT_EQ(docs[0].role, a11y::Role::button);
  EXPECT_EQ(docs[0].description, "Opens in another app");
  auto games = nodesNamed(host, "game");
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(games[0].name,
            "game.apk, App installer, 4 KB, This is an app installer. Only install apps from people you trust.");
  EXPECT_EQ(games[0].description, "Save to device");
}

TEST(MediaArrivingView, Is220By165WhenNothingBoundsItAndSaysOnItsWay) {
  EXPECT_EQ(MediaArriving::sizeIn(BoxConstraints{}), (Size{220, 165}));
  EXPECT_EQ(MediaArriving::sizeIn(BoxConstraints{0, 100, 0, kInfinity}), (Size{100, 120}));
  EXPECT_EQ(MediaArriving::sizeIn(BoxConstraints{0, 400, 0, kInfinity}), (Size{400, 240}));
  rt::ScopedVirtualClock clock;
  HeadlessHost host({300, 300});
  host.setRoot(scope(TextDirection::ltr, {300, 300}, Column({.crossAxisAlignment = CrossAxisAlignment::start, .children = {Row({.children = {create<MediaArriving>()}})}})));
  host.advance(100);
  auto r = host.rectOfLabel("On its way");
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(r->width(), 220);
  EXPECT_DOUBLE_EQ(r->height(), 165);
}

TEST(NoteMediaView, OnlyRowsWithAPhotoFileOrStickerHaveMediaAndAPhotoTagNamesItsPath) {
  db::Row empty;
  EXPECT_FALSE(noteHasMedia(empty));
  db::Row photo;
  photo.set("media_path", db::Value(std::string("/m/p.jpg")));
  EXPECT_TRUE(noteHasMedia(photo));
  db::Row blank;
  blank.set("file_path", db::Value(std::string("")));
  blank.set("sticker", db::Value(std::string("not a sticker")));
  EXPECT_FALSE(noteHasMedia(blank)) << "an empty path and an unreadable sticker are no media";
  EXPECT_EQ(notePhotoTag("/m/p.jpg"), std::string("photo\x1f/m/p.jpg\x1fnotes"));
}

// ---- waiting ----------------------------------------------------------------------------------------------

TEST(WaitingCard, TapsDownloadPauseAndResumeAndTheHintFollowsTheState) {
  rt::ScopedVirtualClock clock;
  auto port = std::make_shared<PaintedPictures>();
  PortScope ps(port);
  media::resetFileWaitsForTest();
  std::vector<std::string> calls;
  HeadlessHost host({400, 200});
  host.setRoot(scope(TextDirection::ltr, {400, 200},
                     align(Alignment::topLeft,
                           make<FileWaitOr>({.uid = "m1",
                                             .name = "clip.zip",
                                             .onDownload = [&](const std::string& u) { calls.push_back("down " + u); },
                                             .onPause = [&](const std::string& u) { calls.push_back("pause " + u); },
                                             .content = [](BuildContext&) { return text("stored"); }}))));
  host.settle();
  EXPECT_TRUE(host.view().findByLabel("stored")) << "no wait: the content";
  media::setFileWait("m1", media::FileWait{3 * 1'048'576, media::WaitState::asks, media::AutoGet::never, 0});
  host.settle();
  struct Step {
    media::WaitState state;
    const char* hint;
    const char* call;
  };
  for (const Step& s : {Step{media::WaitState::asks, "Download", "down m1"},
                        Step{media::WaitState::coming, "Pause the download", "pause m1"},
                        Step{media::WaitState::paused, "Resume", "down m1"}}) {
    SCOPED_TRACE(s.hint);
    media::setFileWait("m1", media::fileWaitOf("m1")->copyWith(s.state, 0.5));
    host.settle();
    auto nodes = nodesNamed(host, "clip.zip, ");
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].description, s.hint);
    EXPECT_EQ(nodes[0].role, a11y::Role::button);
    calls.clear();
    host.tap(nodes[0].rect.center());
    host.settle();
    EXPECT_EQ(calls, std::vector<std::string>{s.call});
  }
  media::setFileWait("m1", std::nullopt);
  host.settle();
  EXPECT_TRUE(host.view().findByLabel("stored")) << "the wait ended: the stored file shows again";
  EXPECT_TRUE(nodesNamed(host, "clip.zip, ").empty());
}

TEST(WaitingCard, AWifiRuleReadsTapToDownloadOnAnUnmeteredNetworkAndAPhotoReadsPhoto) {
  rt::ScopedVirtualClock clock;
  auto port = std::make_shared<PaintedPictures>();
  port->unmetered = true;
  PortScope ps(port);
  HeadlessHost host({400, 200});
  const media::FileWait w{1'048'576, media::WaitState::asks, media::AutoGet::wifi, 0};
  host.setRoot(scope(TextDirection::ltr, {400, 200}, align(Alignment::topLeft, make<WaitingFileCard>({.uid = "p", .wait = w}))));
  host.settle();
  auto nodes = nodesNamed(host, "Photo, ");
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].name, "Photo, 1.0 MB · Tap to download");
}

// ---- albums -----------------------------------------------------------------------------------------------

namespace {

media::AlbumTile photoTile(const std::string& path) { return media::AlbumTile{.path = path}; }

struct AlbumBench {
  std::vector<std::size_t> opened, held;
  std::vector<std::string> downloads, pauses;
  El grid(std::vector<std::optional<media::AlbumTile>> tiles, double width = 300) {
    return make<AlbumGrid>(AlbumGridProps{.tiles = std::move(tiles),
                                          .width = width,
                                          .onOpen = [this](std::size_t i) { opened.push_back(i); },
                                          .onHold = [this](std::size_t i) { held.push_back(i); },
                                          .onDownload = [this](const std::string& u) { downloads.push_back(u); },
                                          .onPause = [this](const std::string& u) { pauses.push_back(u); }});
  }
};

}  // namespace

TEST(AlbumTiles, ReadersHearPhotoOneOfThreeThroughTheAtkTreeAndTheMoreCount) {
  rt::ScopedVirtualClock clock;
  PortScope ps(std::make_shared<PaintedPictures>());
  AlbumBench b;
  HeadlessHost host({400, 400});
  host.setRoot(scope(TextDirection::ltr, {400, 400},
                     align(Alignment::topLeft, b.grid({photoTile("/a/1.jpg"), photoTile("/a/2.jpg"),
                                                       media::AlbumTile{.path = "/a/3.mp4", .video = true}}))));
  host.settle();
  AtkObject* root = a11y::newRoot(host.view());
  a11y::refresh(root);
  std::vector<std::pair<std::string, AtkRole>> seen;
  atkWalk(root, [&](AtkObject* o) { seen.emplace_back(atkName(o), atk_object_get_role(o)); });
  auto has = [&](const std::string& name, AtkRole role) {
    for (const auto& [n, r] : seen)
      if (n == name && r == role) return true;
    return false;
  };
  EXPECT_TRUE(has("Album, 3 items", ATK_ROLE_PANEL));
  EXPECT_TRUE(has("Photo, 1 of 3", ATK_ROLE_PUSH_BUTTON));
  EXPECT_TRUE(has("Photo, 2 of 3", ATK_ROLE_PUSH_BUTTON));
  EXPECT_TRUE(has("Video, 3 of 3", ATK_ROLE_PUSH_BUTTON));
  a11y::detach(root);
  g_object_unref(root);

  auto second = host.rectOfLabel("Photo, 2 of 3");
  ASSERT_TRUE(second);
  host.tap(second->center());
  host.settle();
  EXPECT_EQ(b.opened, std::vector<std::size_t>{1});

  // Seven items: four cells, the fourth says three more.
  std::vector<std::optional<media::AlbumTile>> seven;
  for (int i = 0; i < 7; ++i) seven.push_back(photoTile("/a/" + std::to_string(i) + ".jpg"));
  host.setRoot(scope(TextDirection::ltr, {400, 400}, align(Alignment::topLeft, b.grid(seven))));
  host.settle();
  auto fourth = nodesNamed(host, "Photo, 4 of 7");
  ASSERT_EQ(fourth.size(), 1u);
  EXPECT_EQ(fourth[0].description, "3 more");
  EXPECT_EQ(nodesNamed(host, "Photo, ").size(), 4u) << "four cells are drawn";
  EXPECT_TRUE(nodesNamed(host, "Photo, 5 of 7").empty());
}

namespace {

// A picture display that gives each picture a small size of its own, as a
// stored picture at its natural aspect would be.
class SmallPictures final : public NotYetChatMedia {
 public:
  El sealedPicture(const PictureAsk&) override { return sizedBox(12, 8, coloredBox(WremColors::sky())); }
};

}  // namespace

TEST(AlbumTiles, EachPictureFillsItsCellWhateverSizeItComesIn) {
  rt::ScopedVirtualClock clock;
  PortScope ps(std::make_shared<SmallPictures>());
  AlbumBench b;
  HeadlessHost host({400, 400});
  host.setRoot(scope(TextDirection::ltr, {400, 400},
                     align(Alignment::topLeft, b.grid({photoTile("/a/1.jpg"), photoTile("/a/2.jpg"), photoTile("/a/3.jpg")}))));
  host.settle();
  const Color sky = WremColors::sky();
  for (int i = 1; i <= 3; ++i) {
    auto cell = host.rectOfLabel("Photo, " + std::to_string(i) + " of 3");
    ASSERT_TRUE(cell) << i;
    const double in = 6;  // clear of the cell's rounded corners
    for (Offset p : {cell->center(), Offset{cell->left + in, cell->top + in}, Offset{cell->right - in, cell->bottom - in},
                     Offset{cell->right - in, cell->top + in}, Offset{cell->left + in, cell->bottom - in}}) {
      Color c = host.pixel(p.dx, p.dy);
      EXPECT_EQ(c.withAlpha(255).hex(), sky.withAlpha(255).hex()) << "cell " << i << " at " << p.dx << "," << p.dy;
    }
  }
}

TEST(AlbumTiles, AnAlbumStillOnItsWayOpensOnlyOnceAFileIsStored) {
  rt::ScopedVirtualClock clock;
  PortScope ps(std::make_shared<PaintedPictures>());
  AlbumBench b;
  HeadlessHost host({400, 400});
  host.setRoot(scope(TextDirection::ltr, {400, 400}, align(Alignment::topLeft, b.grid({std::nullopt, std::nullopt})), true));
  host.advance(100);
  auto way = nodesNamed(host, "On its way, 1 of 2");
  ASSERT_EQ(way.size(), 1u);
  EXPECT_NE(way[0].role, a11y::Role::button);
  host.tap(way[0].rect.center());
  host.advance(100);
  EXPECT_TRUE(b.opened.empty());
  host.setRoot(scope(TextDirection::ltr, {400, 400}, align(Alignment::topLeft, b.grid({std::nullopt, photoTile("/a/x.jpg")})), true));
  host.advance(100);
  way = nodesNamed(host, "On its way, 1 of 2");
  ASSERT_EQ(way.size(), 1u);
  EXPECT_EQ(way[0].role, a11y::Role::button);
  host.tap(way[0].rect.center());
  host.advance(300);
  EXPECT_EQ(b.opened, std::vector<std::size_t>{0});
}

TEST(AlbumTiles, AWaitingItemPausesAndResumesAndItsHintFollows) {
  rt::ScopedVirtualClock clock;
  PortScope ps(std::make_shared<PaintedPictures>());
  media::resetFileWaitsForTest();
  media::setFileWait("w", media::FileWait{1'048'576, media::WaitState::coming, media::AutoGet::never, 0.4});
  AlbumBench b;
  HeadlessHost host({400, 400});
  host.setRoot(scope(TextDirection::ltr, {400, 400},
                     align(Alignment::topLeft, b.grid({photoTile("/a/1.jpg"), media::AlbumTile{.waiting = "w"}}))));
  host.settle();
  auto cell = nodesNamed(host, "Photo, 2 of 2, 1.0 MB");
  ASSERT_EQ(cell.size(), 1u);
  EXPECT_EQ(cell[0].description, "Pause the download");
  host.tap(cell[0].rect.center());
  host.settle();
  EXPECT_EQ(b.pauses, std::vector<std::string>{"w"});
  media::setFileWait("w", media::fileWaitOf("w")->copyWith(media::WaitState::paused));
  host.settle();
  cell = nodesNamed(host, "Photo, 2 of 2, 1.0 MB");
  ASSERT_EQ(cell.size(), 1u);
  EXPECT_EQ(cell[0].description, "Resume");
  host.tap(cell[0].rect.center());
  host.settle();
  EXPECT_EQ(b.downloads, std::vector<std::string>{"w"});
  // The entry goes: the face keeps the last wait until the screen rebuilds the cell.
  media::setFileWait("w", std::nullopt);
  host.settle();
  EXPECT_EQ(nodesNamed(host, "Photo, 2 of 2, 1.0 MB").size(), 1u);
  media::resetFileWaitsForTest();
}

// ---- golden frames ----------------------------------------------------------------------------------------

namespace {

El filesFrame() {
  const media::FileWait asks{3 * 1'048'576 + 314'572, media::WaitState::asks, media::AutoGet::never, 0};
  std::vector<El> left = {
      make<FileCard>({.name = "Quarterly report with a very long name indeed.pdf"}),
      make<FileCard>({.name = "holiday.heic"}),
      make<FileCard>({.name = "interview.mkv"}),
      make<FileCard>({.name = "voice memo.flac"}),
      make<FileCard>({.name = "sources.zip"}),
      make<FileCard>({.name = "\u05D3\u05D5\u05D7 \u05E9\u05E0\u05EA\u05D9.docx"}),
      make<FileCard>({.name = "notes.txt"}),
      make<FileCard>({.name = "blob"}),
  };
  std::vector<El> right = {
      make<FileCard>({.name = "game.apk", .own = true}),
      vgap(8),
      make<WaitingFileCard>({.uid = "g1", .name = std::string("\u062A\u0642\u0631\u064A\u0631.pdf"), .wait = asks}),
      vgap(8),
      make<WaitingFileCard>({.uid = "g2", .name = std::string("film.mp4"), .wait = asks.copyWith(media::WaitState::coming, 0.4)}),
      vgap(8),
      make<WaitingFileCard>({.uid = "g3", .wait = asks.copyWith(media::WaitState::paused, 0.7)}),
      vgap(8),
      create<FileReachPill>(3, 5, 2),
      vgap(6),
      create<FileReachPill>(2, 5, 0),
      vgap(10),
      make<VideoBubble>({.path = "/nowhere/clip.mp4", .width = 240}),
  };
  El ownBg = make<DecoratedBox>({.decoration = {.color = WremColors::amber()}, .child = std::move(right[0])});
  right[0] = std::move(ownBg);
  return padding(EdgeInsets::all(12),
                 Row({.crossAxisAlignment = CrossAxisAlignment::start,
                      .children = {sizedBox(270, std::nullopt, Column({.crossAxisAlignment = CrossAxisAlignment::start,
                                                                       .children = std::move(left)})),
                                   hgap(16),
                                   sizedBox(270, std::nullopt, Column({.crossAxisAlignment = CrossAxisAlignment::start,
                                                                       .children = std::move(right)}))}}));
}

El albumsFrame() {
  media::resetFileWaitsForTest();
  media::setFileWait("aw", media::FileWait{2 * 1'048'576, media::WaitState::asks, media::AutoGet::never, 0});
  auto grid = [](std::vector<std::optional<media::AlbumTile>> tiles) {
    return padding(EdgeInsets::all(6), make<AlbumGrid>(AlbumGridProps{.tiles = std::move(tiles), .width = 180, .onOpen = [](std::size_t) {}}));
  };
  auto p = [](const char* path) { return std::optional<media::AlbumTile>(photoTile(path)); };
  std::optional<media::AlbumTile> video = media::AlbumTile{.path = "/g/v.mp4", .video = true};
  std::optional<media::AlbumTile> lost = media::AlbumTile{.lost = true};
  std::optional<media::AlbumTile> waiting = media::AlbumTile{.waiting = "aw"};
  return padding(EdgeInsets::all(6),
                 make<Wrap>({.children = {grid({p("/g/a.jpg")}), grid({p("/g/b.jpg"), video}), grid({p("/g/c.jpg"), lost, waiting}),
                                    grid({p("/g/d.jpg"), p("/g/e.jpg"), std::nullopt, video}),
                                    grid({p("/g/f.jpg"), p("/g/g.jpg"), p("/g/h.jpg"), p("/g/i.jpg"), p("/g/j.jpg")})}}));
}

}  // namespace

TEST(MediaGoldens, FileCardsWaitingCardsAndAVideoWithoutPosterAndAlbumsOfOneToFive) {
  struct Case {
    bool light;
    TextDirection dir;
  };
  for (const Case& c : {Case{false, TextDirection::ltr}, Case{true, TextDirection::ltr}, Case{false, TextDirection::rtl},
                        Case{true, TextDirection::rtl}}) {
    const std::string tail = std::string(c.light ? "light" : "dark") + (c.dir == TextDirection::rtl ? "-rtl" : "");
    WremColors::setLight(c.light);
    WremColors::setAccent(WremAccent::yellow);
    {
      SCOPED_TRACE("files " + tail);
      rt::ScopedVirtualClock clock;
      PortScope ps(std::make_shared<PaintedPictures>());
      HeadlessHost host({600, 720});
      host.setRoot(scope(c.dir, {600, 720}, filesFrame()));
      host.pump();
      host.advance(900);
      uitest::expectGoldenIn(host, "tests/controls/goldens", "controls-", "media-files-" + tail);
    }
    {
      SCOPED_TRACE("albums " + tail);
      rt::ScopedVirtualClock clock;
      PortScope ps(std::make_shared<PaintedPictures>());
      HeadlessHost host({600, 420});
      host.setRoot(scope(c.dir, {600, 420}, albumsFrame()));
      host.pump();
      host.advance(900);
      uitest::expectGoldenIn(host, "tests/controls/goldens", "controls-", "media-albums-" + tail);
    }
    media::resetFileWaitsForTest();
    WremColors::resetForTesting();
  }
}

// ---- opening received files -------------------------------------------------------------------------------

namespace {

// Records what the opening asks of the viewers and the sheet.
class OpeningPort final : public NotYetChatMedia {
 public:
  rt::Task<void> openPhoto(BuildContext&, std::string path, bool secure, std::string, double) override {
    photos.push_back(path + (secure ? " secure" : " plain"));
    return rt::ready();
  }
  rt::Task<FileSheetChoice> showFileSheet(BuildContext&, media::FileFacts, std::string name, std::string) override {
    sheets.push_back(name);
    return rt::ready(choice);
  }
  std::vector<std::string> photos, sheets;
  FileSheetChoice choice = FileSheetChoice::none;
};

}  // namespace

TEST(OpenReceivedFile, PicturesOpenInTheViewerKeptChatsOnlyToastAndTheSheetDecidesTheRest) {
  rt::ScopedVirtualClock clock;
  auto port = std::make_shared<OpeningPort>();
  PortScope ps(port);
  TempFile jpg("shot.jpg", 64, std::string("\xFF\xD8\xFF\xE0", 4));
  TempFile pdf("paper.pdf", 64, "%PDF-1.7\n");
  HeadlessHost host({200, 200});
  BuildContext* ctx = nullptr;
  std::vector<std::string> toasts;
  host.setRoot(builder([&](BuildContext& c) {
    ctx = &c;
    return sizedBox(10, 10);
  }));
  host.settle();
  ASSERT_TRUE(ctx);
  FileOpenView view{.context = [&] { return ctx; }, .toast = [&](const std::string& t) { toasts.push_back(t); }};
  auto run = [&](std::string path, std::string name, bool kept, media::KeptIn where) {
    rt::waitFor(openReceivedFile(view, std::move(path), std::move(name), kept, where), std::chrono::seconds(30));
  };

  run(jpg.path, "shot.jpg", true, media::KeptIn::chat);
  EXPECT_EQ(port->photos, std::vector<std::string>{jpg.path + " secure"}) << "a kept chat's picture still opens, shielded";
  run(jpg.path, "shot.jpg", false, media::KeptIn::chat);
  EXPECT_EQ(port->photos.back(), jpg.path + " plain");

  run(pdf.path, "paper.pdf", true, media::KeptIn::group);
  EXPECT_EQ(toasts, std::vector<std::string>{"Opening others’ files in other apps is off in this group"});
  EXPECT_TRUE(port->sheets.empty()) << "a kept file never reaches the sheet";
  run(pdf.path, "paper.pdf", true, media::KeptIn::room);
  EXPECT_EQ(toasts.back(), "Opening others’ files in other apps is off in this room");

  run(pdf.path, "paper.pdf", false, media::KeptIn::chat);
  EXPECT_EQ(port->sheets, std::vector<std::string>{"paper.pdf"});
  EXPECT_EQ(toasts.size(), 2u) << "a dismissed sheet does nothing more";

  // Gone before the facts are read: nothing is asked.
  ctx = nullptr;
  run(pdf.path, "paper.pdf", false, media::KeptIn::chat);
  EXPECT_EQ(port->sheets.size(), 1u);
}

namespace {

class SavingSaver final : public media::DocumentSaver {
 public:
  rt::Task<media::SaveRecord> saveDocumentOut(std::string path, std::string name) override {
    saved.push_back(name);
    (void)path;
    return rt::ready(media::SaveRecord{.state = media::SaveState::cancelled});
  }
  std::vector<std::string> saved;
};

}  // namespace

TEST(OpenReceivedFile, AnInstallerIsSavedWithoutTheSheetAndNothingThatOpensItSharesInstead) {
  rt::ScopedVirtualClock clock;
  auto port = std::make_shared<OpeningPort>();
  PortScope ps(port);
  auto saver = std::make_shared<SavingSaver>();
  auto before = media::documentSaver();
  media::documentSaver() = saver;
  TempFile apk("tool.apk", 64, std::string("PK\x03\x04", 4));
  TempFile doc("letter.txt", 64, "Dear friend");
  HeadlessHost host({200, 200});
  BuildContext* ctx = nullptr;
  host.setRoot(builder([&](BuildContext& c) {
    ctx = &c;
    return sizedBox(10, 10);
  }));
  host.settle();
  std::vector<std::string> toasts;
  FileOpenView view{.context = [&] { return ctx; }, .toast = [&](const std::string& t) { toasts.push_back(t); }};
  rt::waitFor(openReceivedFile(view, apk.path, "tool.apk"), std::chrono::seconds(30));
  EXPECT_EQ(saver->saved, std::vector<std::string>{"tool.apk"});
  EXPECT_TRUE(port->sheets.empty());

  // Open chosen, and no app answers (no platform here): the toast, then sharing (which fails quietly).
  port->choice = FileSheetChoice::open;
  rt::waitFor(openReceivedFile(view, doc.path, "letter.txt"), std::chrono::seconds(30));
  EXPECT_EQ(port->sheets, std::vector<std::string>{"letter.txt"});
  EXPECT_EQ(toasts, std::vector<std::string>{"Nothing here opens that · sharing instead"});
  media::documentSaver() = before;
}

// ---- the transfer shells and the video bubble ---------------------------------------------------------------

TEST(TransferShells, TheStripCancelsTheSendAndPausesTheFetchAndTheLabelFollowsTheTick) {
  rt::ScopedVirtualClock clock;
  media::resetTransfersForTest();
  std::vector<std::string> cancels, pauses;
  HeadlessHost host({600, 200});
  host.setRoot(scope(TextDirection::ltr, {600, 200},
                     align(Alignment::topLeft,
                           sizedBox(600, 60, incomingMediaBanner(
                                                 "c|p", [&](const std::string& u) { cancels.push_back(u); },
                                                 [&](const std::string& u) { pauses.push_back(u); })))));
  host.settle();
  HeadlessHost label({200, 100});
  label.setRoot(scope(TextDirection::ltr, {200, 100}, align(Alignment::topLeft, sendProgressLabel("m1"))));
  label.settle();
  EXPECT_TRUE(nodesNamed(host, "Cancel sending").empty()) << "nothing runs";
  media::mediaProgressStart("m1", 0, "c|p", false);
  media::mediaProgressUpdate("m1", 0.4);
  host.settle();
  label.settle();
  EXPECT_TRUE(label.rectOfLabel("40% ")) << "the percentage beside the bubble, with its gap";
  auto cancel = nodesNamed(host, "Cancel sending");
  ASSERT_EQ(cancel.size(), 1u);
  host.tap(cancel[0].rect.center());
  host.settle();
  EXPECT_EQ(cancels, std::vector<std::string>{"m1"});
  media::mediaProgressEnd("m1");
  media::incomingMediaUpdate("c|p", 1, 3, std::nullopt, std::string("f7"));
  host.settle();
  auto pause = nodesNamed(host, "Pause the download");
  ASSERT_EQ(pause.size(), 1u);
  host.tap(pause[0].rect.center());
  host.settle();
  EXPECT_EQ(pauses, std::vector<std::string>{"f7"});
  EXPECT_TRUE(cancels.size() == 1u);
  media::resetTransfersForTest();
}

TEST(VideoBubbleView, WithoutFactsItIsSixteenByNineAndItsTagGoesFromDotsToVideo) {
  rt::ScopedVirtualClock clock;
  PortScope ps(std::make_shared<PaintedPictures>());
  int taps = 0;
  HeadlessHost host({400, 300});
  host.setRoot(scope(TextDirection::ltr, {400, 300},
                     align(Alignment::topLeft,
                           make<VideoBubble>({.path = "/nowhere/v.mp4", .width = 240, .onTap = [&] { ++taps; }}))));
  host.pump();
  auto early = nodesNamed(host, "Video, ");
  ASSERT_EQ(early.size(), 1u);
  host.settle();
  auto later = nodesNamed(host, "Video, ");
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].name, "Video, Video") << "loaded without facts and without a size";
  EXPECT_DOUBLE_EQ(later[0].rect.width(), 240);
  EXPECT_DOUBLE_EQ(later[0].rect.height(), 135);
  host.tap(later[0].rect.center());
  host.settle();
  EXPECT_EQ(taps, 1);
}
