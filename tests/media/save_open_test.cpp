// Saving received files (each saver outcome's notice, cleaned copies, the
// installer kept byte for byte, one save per path, a lock that switched
// containers, a closed view), opening, sharing and launching, and the video
// facts with a fake platform.
#include <gtest/gtest.h>
#include <zlib.h>

#include "l10n/l10n.h"
#include "media/file_facts.h"
#include "media/save_open.h"
#include "media/video_facts.h"
#include "runtime/channels.h"
#include "runtime/files.h"
#include "vault/lock_state.h"
#include "vault/pictures.h"
#include "tests/app/db/db_fixture.h"
#include "tests/media/media_tmp.h"
#include "tests/meta/meta_bytes.h"

namespace velmo::media::savetest {
using Bytes = metatest::Bytes;
namespace {

using namespace metatest;
using test::MediaTmp;

Bytes gpsJpeg() {
  const Bytes tiff = leTiff.build({Dir{{leTiff.ascii(271, "Maker Cam"), leTiff.ascii(305, "Cam OS")}}});
  return jpeg(exifSeg(tiff));
}

// A ZIP archive with stored entries.
Bytes storedZip(const std::vector<std::pair<std::string, Bytes>>& entries) {
  Bytes out, central;
  for (const auto& [name, data] : entries) {
    const auto crc = static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    const auto offset = static_cast<std::uint32_t>(out.size());
    const Bytes common = le16(20) + le16(0) + le16(0) + le16(0) + le16(0) + le32(crc) +
                         le32(static_cast<std::uint32_t>(data.size())) + le32(static_cast<std::uint32_t>(data.size())) +
                         le16(static_cast<std::uint32_t>(name.size())) + le16(0);
    out += Bytes("PK\x03\x04", 4) + common + name + data;
    central += Bytes("PK\x01\x02", 4) + le16(20) + common + le16(0) + le16(0) + le16(0) + le32(0) + le32(offset) + name;
  }
  const auto at = static_cast<std::uint32_t>(out.size());
  const auto n = static_cast<std::uint32_t>(entries.size());
  return out + central + Bytes("PK\x05\x06", 4) + le16(0) + le16(0) + le16(n) + le16(n) +
         le32(static_cast<std::uint32_t>(central.size())) + le32(at) + le16(0);
}

// The saver as the save flow sees it: records what it was asked and what it
// could read at that moment, and answers a set record (or waits for one).
struct FakeSaver final : DocumentSaver {
  struct Asked {
    std::string path, name, bytes;
  };
  std::vector<Asked> asked;
  SaveRecord answer{false, SaveState::saved, std::string("Downloads")};
  std::optional<rt::Completer<SaveRecord>> held;
  rt::Task<SaveRecord> saveDocumentOut(std::string path, std::string name) override {
    asked.push_back({path, name, MediaTmp::read(path)});
    if (held) return held->task();
    return rt::ready(answer);
  }
};

class SaveFlow : public MediaTmp {
 protected:
  void SetUp() override {
    MediaTmp::SetUp();
    forgetFileFactsForTesting();
    saver_ = std::make_shared<FakeSaver>();
    documentSaver() = saver_;
    saveHold() = [this](std::function<rt::Task<SaveRecord>()> action) -> rt::Task<SaveRecord> {
      if (dropLock_) throw vault::LockDropped();
      return action();
    };
  }
  void TearDown() override {
    documentSaver() = nullptr;
    saveHold() = nullptr;
    MediaTmp::TearDown();
  }
  SaveView view() {
    return SaveView{[this] { return onScreen_; }, [this](const std::string& t) { toasts_.push_back(t); }};
  }
  void save(const std::string& path, std::optional<std::string> name) {
    rt::waitFor(saveReceivedFile(view(), path, std::move(name)));
  }

  std::shared_ptr<FakeSaver> saver_;
  std::vector<std::string> toasts_;
  bool onScreen_ = true;
  bool dropLock_ = false;
};

TEST_F(SaveFlow, EachSaverOutcomeHasItsNotice) {
  const auto& l = loc::l10n();
  struct Case {
    SaveRecord record;
    std::vector<std::string> toasts;
  };
  const Case cases[] = {
      {{false, SaveState::saved, std::string("Downloads")}, {"Saved in Downloads"}},
      {{false, SaveState::saved, std::nullopt}, {"Saved"}},
      {{false, SaveState::unchecked, std::nullopt}, {l.fileSavedUnchecked()}},
      {{false, SaveState::cancelled, std::nullopt}, {}},
      {{false, SaveState::failed, std::nullopt}, {"Could not save the file"}},
      {{false, SaveState::full, std::nullopt}, {"Not saved: there isn't enough space there"}},
  };
  const std::string doc = put("media/in_1.pdf", "%PDF-1.4\n%%EOF\n");
  for (const Case& c : cases) {
    toasts_.clear();
    saver_->answer = c.record;
    save(doc, "report.pdf");
    EXPECT_EQ(toasts_, c.toasts);
  }
  EXPECT_EQ(l.fileSavedUnchecked(), "Saved, but Velmo couldn't check the copy");
  ASSERT_EQ(saver_->asked.size(), 6u);
  EXPECT_EQ(saver_->asked[0].path, doc) << "a file with nothing to clean is saved as it is";
  EXPECT_EQ(saver_->asked[0].name, "report.pdf");
}

TEST_F(SaveFlow, PicturesAreSavedFromACleanedCopyThatIsShreddedAfterwards) {
  const std::string jpg = put("media/in_2.jpg", gpsJpeg());
  save(jpg, "holiday.jpg");
  ASSERT_EQ(saver_->asked.size(), 1u);
  const auto& a = saver_->asked[0];
  EXPECT_EQ(a.path.rfind(tmp() + "/save_clean/", 0), 0u) << a.path;
  EXPECT_EQ(a.bytes.find("Maker Cam"), std::string::npos);
  EXPECT_EQ(a.bytes.rfind("\xff\xd8\xff", 0), 0u);
  EXPECT_FALSE(exists(a.path));
  EXPECT_TRUE(workFolders().empty());
  EXPECT_EQ(read(jpg), gpsJpeg());
  EXPECT_EQ(toasts_, std::vector<std::string>{"Saved in Downloads"});
}

TEST_F(SaveFlow, APictureThatCannotBeCleanedIsNotSaved) {
  const std::string png = put("media/in_3.png", pngSig() + ihdr() + chunk("tEXt", Bytes("Author\0Ann", 10)));
  save(png, "scan.png");
  EXPECT_TRUE(saver_->asked.empty());
  EXPECT_EQ(toasts_, std::vector<std::string>{"Could not save the file"});
  EXPECT_TRUE(workFolders().empty());
}

TEST_F(SaveFlow, AnInstallerNamedAsAZipIsSavedByteForByte) {
  const Bytes apk = storedZip({{"AndroidManifest.xml", "<manifest/>"}, {"classes.dex", "dex\n035"}});
  const std::string path = put("media/in_4.zip", apk);
  save(path, "photos.zip");
  ASSERT_EQ(saver_->asked.size(), 1u);
  EXPECT_EQ(saver_->asked[0].path, path);
  EXPECT_EQ(saver_->asked[0].name, "photos_zip.apk");
  EXPECT_EQ(saver_->asked[0].bytes, apk);
}

TEST_F(SaveFlow, ADoublePressRunsOneSave) {
  const std::string doc = put("media/in_5.pdf", "%PDF-1.4\n%%EOF\n");
  saver_->held.emplace();
  auto first = saveReceivedFile(view(), doc, "a.pdf");
  rt::pumpUntil([&] { return !saver_->asked.empty(); }, std::chrono::seconds(10));
  EXPECT_EQ(savingFiles().value(), std::set<std::string>{doc});
  auto second = saveReceivedFile(view(), doc, "a.pdf");
  EXPECT_TRUE(second.done()) << "the second press ends at once";
  saver_->held->complete(SaveRecord{false, SaveState::saved, std::string("Documents")});
  rt::waitFor(first);
  EXPECT_EQ(saver_->asked.size(), 1u);
  EXPECT_EQ(toasts_, std::vector<std::string>{"Saved in Documents"});
  EXPECT_TRUE(savingFiles().value().empty());
}

TEST_F(SaveFlow, ALockThatSwitchedContainersOrAClosedViewShowsNothing) {
  const std::string jpg = put("media/in_6.jpg", gpsJpeg());
  dropLock_ = true;
  save(jpg, "a.jpg");
  EXPECT_TRUE(toasts_.empty());
  EXPECT_TRUE(workFolders().empty());
  EXPECT_TRUE(savingFiles().value().empty());

  dropLock_ = false;
  saver_->held.emplace();
  auto running = saveReceivedFile(view(), jpg, "a.jpg");
  rt::pumpUntil([&] { return !saver_->asked.empty(); }, std::chrono::seconds(10));
  onScreen_ = false;  // the conversation closed meanwhile
  saver_->held->complete(SaveRecord{false, SaveState::saved, std::string("Pictures")});
  rt::waitFor(running);
  EXPECT_TRUE(toasts_.empty());
  EXPECT_TRUE(workFolders().empty());
}

TEST(SaveRecords, HostAnswers) {
  struct Case {
    codec::Value answer;
    SaveRecord record;
  };
  const Case cases[] = {
      {codec::Value(true), {false, SaveState::saved, std::nullopt}},
      {codec::Value("saved"), {false, SaveState::cancelled, std::nullopt}},
      {codec::Value(codec::mapOf({{"state", "saved"}, {"where", "Music"}})), {false, SaveState::saved, "Music"}},
      {codec::Value(codec::mapOf({{"state", "unchecked"}})), {false, SaveState::unchecked, std::nullopt}},
      {codec::Value(codec::mapOf({{"state", "full"}, {"where", 4}})), {false, SaveState::full, std::nullopt}},
      {codec::Value(codec::mapOf({{"state", "odd"}})), {false, SaveState::failed, std::nullopt}},
  };
  for (const Case& c : cases) EXPECT_EQ(saveRecordOf(c.answer), c.record);
}

// ---- opening, sharing, launching ------------------------------------------------------------------

class Handing : public MediaTmp {
 protected:
  void SetUp() override {
    MediaTmp::SetUp();
    forgetFileFactsForTesting();
    rt::messenger().setAnswer("wrem/platform",
                              rt::MethodChannel::answerer([this](const codec::MethodCall& call) -> rt::Task<codec::Value> {
                                methods_.push_back(call.method);
                                if (call.method == "openFile") co_return codec::Value("refused");
                                if (call.method == "shareFile") co_return codec::Value("picked");
                                if (call.method == "saveToPictures") co_return codec::Value(true);
                                throw rt::NotImplemented(call.method, "wrem/platform");
                              }));
  }
  void TearDown() override {
    rt::messenger().setAnswer("wrem/platform", nullptr);
    onDesktopProgram() = true;
    outsideLauncher() = nullptr;
    MediaTmp::TearDown();
  }
  std::vector<std::string> methods_;
};

TEST_F(Handing, OpeningAndSharingOnTheDesktop) {
  const std::string doc = put("media/in_7.pdf", "%PDF-1.4\n%%EOF\n");
  EXPECT_EQ(rt::waitFor(openWithAnotherApp(doc, "a.pdf")), OpenAnswer::refused);
  EXPECT_EQ(methods_, std::vector<std::string>{"openFile"});
  methods_.clear();
  EXPECT_EQ(rt::waitFor(shareFileOut(doc, {.name = "a.pdf"})), ShareEnd::failed);
  EXPECT_TRUE(methods_.empty()) << "the desktop has no share sheet to ask";

  const std::string apk = put("media/in_8.apk", storedZip({{"AndroidManifest.xml", "<m/>"}}));
  EXPECT_EQ(rt::waitFor(openWithAnotherApp(apk, "game.apk")), OpenAnswer::refused);
  onDesktopProgram() = false;
  EXPECT_EQ(rt::waitFor(shareFileOut(apk, {.name = "game.apk"})), ShareEnd::failed);
  EXPECT_TRUE(methods_.empty()) << "installers are refused before any request";
  EXPECT_EQ(rt::waitFor(shareFileOut(doc, {.name = "a.pdf"})), ShareEnd::picked);
  EXPECT_TRUE(rt::waitFor(exportToPictures(kitBytes(gpsJpeg()), "Velmo_1.jpg", "image/jpeg")));
}

TEST_F(Handing, OnlyWebAddressesGoOutside) {
  std::vector<std::string> launched;
  outsideLauncher() = [&](std::string a) {
    launched.push_back(a);
    return rt::ready(true);
  };
  struct Case {
    const char* address;
    bool opens;
  };
  for (const Case& c : {Case{"https://example.org/a?b=c", true}, Case{"HTTP://example.org", true},
                        Case{"file:///etc/passwd", false}, Case{"javascript:alert(1)", false},
                        Case{"/usr/bin/xterm", false}, Case{"https:", false}, Case{"https://", false},
                        Case{"https://a b", false}, Case{"smb://host/share", false}, Case{"", false}}) {
    EXPECT_EQ(rt::waitFor(openOutside(c.address)), c.opens) << c.address;
  }
  EXPECT_EQ(launched.size(), 2u);
  outsideLauncher() = [](std::string) -> rt::Task<bool> { throw std::runtime_error("no launcher"); };
  EXPECT_FALSE(rt::waitFor(openOutside("https://example.org")));
}

TEST_F(Handing, OnlyAPlacesOwnMapLinkGoesOutside) {
  std::vector<std::string> launched;
  outsideLauncher() = [&](std::string a) {
    launched.push_back(a);
    return rt::ready(true);
  };
  struct Case {
    const char* address;
    bool opens;
  };
  // The forms the place reader writes, and what a peer might slip in instead.
  for (const Case& c : {Case{"geo:48.2,0?q=48.2,0", true},
                        Case{"geo:-33.86,151.2?z=12&q=-33.86,151.2(Caf%C3%A9%20(north))", true},
                        Case{"geo:+1.5,2?q=+1.5,2", true},
                        Case{"geo:1,2", false}, Case{"geo:1,2?q=1,2(a b)", false},
                        Case{"geo:1,2?q=1,2(a)b", false}, Case{"geo:1,2?q=1,2(%zz)", false},
                        Case{"geo:1,2?q=1,2(%4", false}, Case{"geo:1,2?q=1,2&x=1", false},
                        Case{"geo:1,2?z=123&q=1,2", false}, Case{"geo:1..2,3?q=1,2", false},
                        Case{"GEO:1,2?q=1,2", false}, Case{"geo://evil/x?q=1,2", false},
                        Case{"geo:1,2?q=1,2(\n)", false}, Case{"https://example.org", false}, Case{"", false}}) {
    EXPECT_EQ(rt::waitFor(openPlaceOutside(c.address)), c.opens) << c.address;
  }
  EXPECT_EQ(launched.size(), 3u);
  outsideLauncher() = [](std::string) -> rt::Task<bool> { return rt::ready(false); };
  EXPECT_FALSE(rt::waitFor(openPlaceOutside("geo:48.2,0?q=48.2,0")));
}

TEST(Blobs, BytesAndIntegerLists) {
  EXPECT_EQ(blobOf(codec::Value(codec::Bytes{1, 2})), (std::vector<std::uint8_t>{1, 2}));
  EXPECT_EQ(blobOf(codec::Value(codec::List{std::int64_t(0), std::int64_t(255)})), (std::vector<std::uint8_t>{0, 255}));
  EXPECT_EQ(blobOf(codec::Value(codec::Int64List{7})), (std::vector<std::uint8_t>{7}));
  EXPECT_EQ(blobOf(codec::Value(codec::List{std::int64_t(256)})), std::nullopt);
  EXPECT_EQ(blobOf(codec::Value(codec::List{codec::Value("a")})), std::nullopt);
  EXPECT_EQ(blobOf(codec::Value("text")), std::nullopt);
  EXPECT_EQ(blobOf(codec::Value(nullptr)), std::nullopt);
}

// ---- video facts --------------------------------------------------------------------------------

class VideoFactsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    forgetVideoFactsForTesting();
    vault::picturesShut().setValue(false);
    rt::messenger().setAnswer("wrem/platform",
                              rt::MethodChannel::answerer([this](const codec::MethodCall& call) -> rt::Task<codec::Value> {
                                if (call.method != "videoInfo") throw rt::NotImplemented(call.method, "wrem/platform");
                                const std::string path = call.arguments.text("path");
                                asks_.push_back(path);
                                EXPECT_EQ(call.arguments.get("maxEdge")->asInt(), std::optional<std::int64_t>(640));
                                if (path.ends_with(".none")) co_return codec::Value(nullptr);
                                codec::Value facts(codec::mapOf({{"jpeg", codec::Value(codec::Bytes{0xff, 0xd8, 0xff, 9})},
                                                                 {"ms", std::int64_t(61'000)},
                                                                 {"w", std::int64_t(1920)}}));
                                if (hold_) {
                                  auto waiting = hold_->task();
                                  co_await waiting;
                                }
                                co_return facts;
                              }));
  }
  void TearDown() override {
    rt::messenger().setAnswer("wrem/platform", nullptr);
    vault::picturesShut().setValue(false);
    forgetVideoFactsForTesting();
  }
  std::vector<std::string> asks_;
  std::optional<rt::Completer<void>> hold_;
};

TEST_F(VideoFactsTest, TwoAsksShareOneRequestAndMissingFieldsTakeTheDefaults) {
  hold_.emplace();
  auto a = videoInfoFor("/v/a.mp4");
  auto b = videoInfoFor("/v/a.mp4");
  hold_->complete();
  const VideoFacts fa = rt::waitFor(a), fb = rt::waitFor(b);
  EXPECT_EQ(asks_.size(), 1u);
  ASSERT_TRUE(fa);
  EXPECT_EQ(fa, fb);
  EXPECT_EQ(fa->lengthMs, 61'000);
  EXPECT_EQ(fa->width, 1920);
  EXPECT_EQ(fa->height, 9);
  EXPECT_EQ(videoInfoNow("/v/a.mp4"), fa);

  // No facts is remembered like an answer.
  EXPECT_EQ(rt::waitFor(videoInfoFor("/v/b.none")), nullptr);
  EXPECT_EQ(rt::waitFor(videoInfoFor("/v/b.none")), nullptr);
  EXPECT_EQ(asks_.size(), 2u);
}

TEST_F(VideoFactsTest, TheFortyFirstVideoPushesOutTheFirst) {
  for (int i = 0; i <= 40; ++i) rt::waitFor(videoInfoFor("/v/" + std::to_string(i) + ".mp4"));
  EXPECT_EQ(videoInfoNow("/v/0.mp4"), nullptr);
  EXPECT_NE(videoInfoNow("/v/1.mp4"), nullptr);
  EXPECT_NE(videoInfoNow("/v/40.mp4"), nullptr);
  rt::waitFor(videoInfoFor("/v/0.mp4"));
  EXPECT_EQ(asks_.size(), 42u);
}

TEST_F(VideoFactsTest, WipedPostersAreZeroedInPlaceAndAskedAgain) {
  const VideoFacts held = rt::waitFor(videoInfoFor("/v/a.mp4"));
  ASSERT_TRUE(held && held->jpeg);
  forgetVideoFrames();
  EXPECT_TRUE(held->wiped);
  EXPECT_FALSE(held->jpeg);
  EXPECT_EQ(held->lengthMs, 61'000) << "size and length stay";
  const VideoFacts again = rt::waitFor(videoInfoFor("/v/a.mp4"));
  EXPECT_EQ(asks_.size(), 2u);
  ASSERT_TRUE(again && again->jpeg);
}

// What the picture lock needs of the screens: nothing here.
struct NoScreens final : vault::PictureScreens {
  vault::PictureCache* cache() override { return nullptr; }
  void forgetVideoFrames() override {}
  void stopBlurs() override {}
  void forgetBlurs() override {}
  void afterNextFrame(std::function<void()>) override {}
};

TEST_F(VideoFactsTest, ShuttingThePicturesWipesThePostersThroughItsHook) {
  const VideoFacts held = rt::waitFor(videoInfoFor("/v/a.mp4"));
  ASSERT_TRUE(held && held->jpeg);
  vault::pictureHooks().forgetVideoFrames = [] { forgetVideoFrames(); };
  vault::shutPictures(std::make_shared<NoScreens>());
  vault::pictureHooks().forgetVideoFrames = nullptr;
  EXPECT_TRUE(held->wiped);
  EXPECT_FALSE(held->jpeg);
}

TEST_F(VideoFactsTest, AWipeDuringARequest) {
  // Pictures open: the answer is wiped and the platform asked again at once.
  hold_.emplace();
  auto asking = videoInfoFor("/v/a.mp4");
  forgetVideoFrames();
  auto first = *hold_;
  hold_.reset();
  first.complete();
  const VideoFacts fresh = rt::waitFor(asking);
  EXPECT_EQ(asks_.size(), 2u);
  ASSERT_TRUE(fresh && fresh->jpeg);
  EXPECT_FALSE(fresh->wiped);

  // Pictures shut: the wiped facts are remembered and asked again next time.
  hold_.emplace();
  auto shut = videoInfoFor("/v/b.mp4");
  vault::picturesShut().setValue(true);
  forgetVideoFrames();
  hold_->complete();
  const VideoFacts wiped = rt::waitFor(shut);
  EXPECT_EQ(asks_.size(), 3u);
  ASSERT_TRUE(wiped);
  EXPECT_TRUE(wiped->wiped);
  EXPECT_FALSE(wiped->jpeg);
  EXPECT_EQ(videoInfoNow("/v/b.mp4"), wiped);
  hold_.reset();
  vault::picturesShut().setValue(false);
  rt::waitFor(videoInfoFor("/v/b.mp4"));
  EXPECT_EQ(asks_.size(), 4u);
}

TEST_F(VideoFactsTest, APathForgottenMeanwhileIsAnsweredButNotRemembered) {
  hold_.emplace();
  auto asking = videoInfoFor("/v/clip.mp4");
  forgetVideoInfo("/v/clip.mp4");
  hold_->complete();
  EXPECT_NE(rt::waitFor(asking), nullptr);
  EXPECT_EQ(videoInfoNow("/v/clip.mp4"), nullptr);
  hold_.reset();
  rt::waitFor(videoInfoFor("/v/clip.mp4"));
  EXPECT_NE(videoInfoNow("/v/clip.mp4"), nullptr) << "a later ask is remembered again";
}

TEST(VideoLengths, Texts) {
  struct Case {
    std::int64_t ms;
    const char* text;
  };
  for (const Case& c : {Case{59'009, "0:59"}, Case{61 * 60'000, "1:01:00"}, Case{605'000, "10:05"}, Case{0, "0:00"},
                        Case{3'599'999, "59:59"}, Case{36'000'000 + 5'000, "10:00:05"}}) {
    EXPECT_EQ(videoLength(c.ms), c.text) << c.ms;
  }
}

}  // namespace
}  // namespace velmo::media::savetest

namespace velmo::media::savetest {
namespace {

// Bytes that arrived whole land in fresh files of the container's media folder.
class ArrivedBytes : public db::test::DbTest {};

TEST_F(ArrivedBytes, WrittenIntoFreshFiles) {
  const auto c = db::WremContainer::vault();
  const std::string a = rt::waitFor(saveFileBytes({'p', 'd', 'f'}, "Report.PDF", c));
  const std::string b = rt::waitFor(saveFileBytes({'x'}, "Report.PDF", c));
  const std::string p = rt::waitFor(saveMediaBytes({0xff, 0xd8, 0xff}, c));
  EXPECT_NE(a, b);
  EXPECT_EQ(rt::dirName(a), c.mediaDir());
  EXPECT_TRUE(a.ends_with(".pdf"));
  EXPECT_TRUE(p.ends_with(".jpg"));
  EXPECT_EQ(MediaTmp::read(a), "pdf");
  EXPECT_EQ(MediaTmp::read(p), "\xff\xd8\xff");
}

}  // namespace
}  // namespace velmo::media::savetest
