// Picked media and voice takes: which picker copies are shredded (only inside
// the private temporary folder, by whole path components), the sweeps, one
// item per picked path, the review and send with every copy gone afterwards,
// the placing of voice takes with nothing plain left behind, the move that
// falls back to a copy, and the room a recording needs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "media/picks.h"
#include "media/voice_takes.h"
#include "runtime/files.h"
#include "tests/media/media_tmp.h"

namespace velmo::media::pickstest {
namespace {

using test::MediaTmp;
namespace fs = std::filesystem;

constexpr const char* kUuid1 = "0a1b2c3d-0000-4111-8222-0123456789ab";
constexpr const char* kUuid2 = "ffffffff-1234-4abc-9def-00000000000f";
constexpr const char* kUuid3 = "12345678-abcd-4ef0-8123-456789abcdef";

class Picks : public MediaTmp {
 protected:
  std::string inTmp(const std::string& rel, const std::string& bytes = "plain") { return put("tmp/" + rel, bytes); }
};

TEST(PickNames, FoldersAndPlaces) {
  EXPECT_TRUE(pickerFolderName(kUuid1));
  for (const char* bad : {"0A1B2C3D-0000-4111-8222-0123456789AB", "0a1b2c3d00004111822201234567", "file_picker",
                          "0a1b2c3d-0000-4111-8222-0123456789ab/", ""})
    EXPECT_FALSE(pickerFolderName(bad)) << bad;
  struct Case {
    const char* folder;
    const char* path;
    bool inside;
  };
  for (const Case& c : {Case{"/run/app/tmp", "/run/app/tmp/x.jpg", true}, Case{"/run/app/tmp", "/run/app/tmp", false},
                        Case{"/run/app/tmp", "/run/app/tmp-other/x.jpg", false},
                        Case{"/run/app/tmp", "/run/app/tmpx", false}, Case{"/run/app/tmp/", "/run/app/tmp/a/b", true},
                        Case{"/run/app/tmp", "/run/app/tmp/../home/x.jpg", false}, Case{"", "/x", false}}) {
    EXPECT_EQ(insideFolder(c.folder, c.path), c.inside) << c.folder << " " << c.path;
  }
}

TEST_F(Picks, TheGalleryOffersPicturesOnlyWhenThePickerIsNotReady) {
  std::vector<bool> asked;
  GalleryPicker picker = [&](bool mixed) {
    asked.push_back(mixed);
    return rt::ready(std::vector<PickerFile>{{"/x.jpg"}});
  };
  EXPECT_FALSE(rt::waitFor(photoPickerReady())) << "no platform answer counts as not ready";
  EXPECT_EQ(rt::waitFor(pickGallery(picker)).size(), 1u);
  rt::waitFor(pickGallery(picker, true));
  EXPECT_EQ(asked, (std::vector<bool>{false, true}));
}

TEST_F(Picks, OnlyCopiesInThePrivateFolderAreShredded) {
  const std::string scaled = inTmp("scaled_a.jpg");
  const std::string full = inTmp(std::string(kUuid1) + "/a.jpg");           // behind the scaled copy
  const std::string direct = inTmp(std::string(kUuid2) + "/b.jpg");         // picked in its folder
  const std::string other = inTmp("x.jpg");
  const std::string unrelated = inTmp(std::string(kUuid3) + "/c.jpg");
  const std::string home = put("home/p.jpg", "mine");
  const std::string sibling = put("tmp-other/x.jpg", "mine too");
  const fs::path shared = fs::temp_directory_path() / ("velmo-picked-" + std::to_string(::getpid()) + ".jpg");
  std::ofstream(shared) << "in /tmp";
  rt::waitFor(shredPickerCopies(tmp(), {scaled, direct, other, home, sibling, shared.string(), tmp() + "/gone.jpg"}));
  for (const auto& p : {scaled, full, direct, other}) EXPECT_FALSE(exists(p)) << p;
  EXPECT_FALSE(exists(tmp() + "/" + kUuid1));
  EXPECT_FALSE(exists(tmp() + "/" + kUuid2));
  EXPECT_EQ(read(unrelated), "plain");
  EXPECT_EQ(read(home), "mine");
  EXPECT_EQ(read(sibling), "mine too");
  EXPECT_EQ(read(shared.string()), "in /tmp");
  fs::remove(shared);
}

TEST_F(Picks, FilePickerHandles) {
  const std::string copy = inTmp("file_picker/a.pdf");
  const std::string spaced = inTmp("file_picker/with space.pdf");
  const std::string sibling = put("tmp-other/b.pdf", "mine");
  const std::string home = put("home/c.pdf", "mine");
  const std::vector<PickerFile> handles = {
      {copy, "file://" + copy},
      {spaced, "file://" + tmp() + "/file_picker/with%20space.pdf"},
      {sibling, "file://" + sibling},  // begins with the temporary folder's text, but lies beside it
      {home, "file://" + home},
      {home, "content://docs/" + home},
      {copy, std::nullopt},
  };
  // A temporary folder others may enter is not swept by where things lie.
  ::chmod(tmp().c_str(), 0755);
  rt::waitFor(shredPicked(handles));
  EXPECT_TRUE(exists(copy));
  ::chmod(tmp().c_str(), 0700);
  rt::waitFor(shredPicked(handles));
  EXPECT_FALSE(exists(copy));
  EXPECT_FALSE(exists(spaced));
  EXPECT_EQ(read(sibling), "mine");
  EXPECT_EQ(read(home), "mine");
}

TEST_F(Picks, Sweeps) {
  const std::string scaled = inTmp("scaled_1.jpg");
  const std::string full = inTmp(std::string(kUuid1) + "/deep/1.jpg");
  const std::string picker = inTmp("file_picker/sub/doc.pdf");
  const std::string kept = inTmp("notes.txt");
  const std::string outside = put("home/target.jpg", "mine");
  fs::create_symlink(outside, tmp() + "/scaled_link.jpg");
  rt::waitFor(sweepPickerLeftovers(tmp()));
  EXPECT_FALSE(exists(scaled));
  EXPECT_FALSE(exists(tmp() + "/" + kUuid1));
  EXPECT_TRUE(exists(picker));
  EXPECT_TRUE(exists(kept));
  EXPECT_EQ(read(outside), "mine") << "a link is never followed";
  rt::waitFor(sweepFilePickerCopies(tmp()));
  EXPECT_FALSE(exists(tmp() + "/file_picker"));

  inTmp("scaled_2.jpg");
  inTmp("file_picker/again.pdf");
  rt::waitFor(dropPickerCopies());
  EXPECT_FALSE(exists(tmp() + "/scaled_2.jpg"));
  EXPECT_FALSE(exists(tmp() + "/file_picker"));
  EXPECT_TRUE(exists(kept));
}

TEST_F(Picks, OneItemPerPathAndPicturesArriveUnchangedOnTheDesktop) {
  const std::string a = inTmp("scaled_a.jpg", "\xff\xd8\xff\xe0 jpeg a");
  const std::string b = put("home/b.png", "\x89PNG\r\n\x1a\n png b");
  const std::string v = inTmp(std::string(kUuid1) + "/clip.mp4", "video");
  const auto items = rt::waitFor(readGalleryPicks({{a}, {v}, {b}, {a}, {v}}));
  ASSERT_EQ(items.size(), 3u);
  ASSERT_TRUE(items[0].bytes);
  EXPECT_EQ(std::string(items[0].bytes->begin(), items[0].bytes->end()), "\xff\xd8\xff\xe0 jpeg a");
  ASSERT_TRUE(items[1].file);
  EXPECT_EQ(items[1].file->path, v);
  ASSERT_TRUE(items[2].bytes);
  EXPECT_FALSE(exists(a)) << "picture copies are shredded once read";
  EXPECT_TRUE(exists(v)) << "a video's copy lives until the send ends";
  EXPECT_EQ(read(b), "\x89PNG\r\n\x1a\n png b");

  EXPECT_THROW(rt::waitFor(readPickedPhotos({{inTmp("scaled_c.jpg")}, {tmp() + "/missing.jpg"}})), std::exception);
  EXPECT_FALSE(exists(tmp() + "/scaled_c.jpg")) << "a failed read still shreds the copies";
}

TEST_F(Picks, ReviewAndSendShredEveryCopy) {
  auto pick = [&](int n) {
    std::vector<PickerFile> files;
    for (int i = 0; i < n; ++i) {
      const std::string name = std::to_string(n) + "_" + std::to_string(i) + ".jpg";
      files.push_back({inTmp("scaled_" + name)});
      inTmp(std::string(kUuid1) + "/" + name);
    }
    return files;
  };
  // Three pictures and a cancelled review.
  int reviews = 0, sends = 0;
  Review cancel = [&](std::vector<PickedMedia> items, AddMore) -> rt::Task<std::optional<MediaSendResult>> {
    ++reviews;
    EXPECT_EQ(items.size(), 3u);
    co_return std::nullopt;
  };
  SendPicked send = [&](MediaSendResult) -> rt::Task<void> {
    ++sends;
    co_return;
  };
  rt::waitFor(sendGalleryPicks(pick(3), nullptr, cancel, send));
  EXPECT_EQ(reviews, 1);
  EXPECT_EQ(sends, 0);
  EXPECT_EQ(filesBelow(tmp()), std::vector<std::string>{});

  // A video, one more pick from the review, a send that fails: all shredded,
  // and the failure reaches the caller.
  const std::string clip = inTmp(std::string(kUuid2) + "/clip.mp4", "video");
  const std::string more = inTmp(std::string(kUuid3) + "/more.mp4", "video");
  PickMore again = [&]() { return rt::ready(std::vector<PickerFile>{{more}}); };
  Review addOne = [&](std::vector<PickedMedia> items, AddMore add) -> rt::Task<std::optional<MediaSendResult>> {
    auto adding = add();
    auto extra = co_await adding;
    items.insert(items.end(), extra.begin(), extra.end());
    co_return MediaSendResult{std::move(items), "caption", false};
  };
  SendPicked failing = [&](MediaSendResult answer) -> rt::Task<void> {
    EXPECT_EQ(answer.items.size(), 2u);
    EXPECT_TRUE(exists(clip)) << "the copy is there while the send runs";
    throw std::runtime_error("send failed");
    co_return;
  };
  EXPECT_THROW(rt::waitFor(sendGalleryPicks({{clip}}, again, addOne, failing, true)), std::runtime_error);
  EXPECT_EQ(filesBelow(tmp()), std::vector<std::string>{});
}

// ---- voice takes ----------------------------------------------------------------------------------

// A layer over the plain one whose renames fail as a rename across keys does.
class NoRenames final : public rt::FileSystem {
 public:
  class F final : public rt::File {
   public:
    explicit F(std::shared_ptr<rt::File> f) : f_(std::move(f)) {}
    const std::string& path() const override { return f_->path(); }
    std::unique_ptr<rt::OpenFile> open(rt::FileMode m) override { return f_->open(m); }
    std::int64_t length() override { return f_->length(); }
    bool exists() override { return f_->exists(); }
    rt::FileStat stat() override { return f_->stat(); }
    void create(bool r) override { f_->create(r); }
    void remove() override { f_->remove(); }
    std::shared_ptr<rt::File> rename(const std::string&) override {
      throw rt::FileSystemError("cannot move across keys", f_->path());
    }
    std::shared_ptr<rt::File> copy(const std::string& p) override { return f_->copy(p); }

   private:
    std::shared_ptr<rt::File> f_;
  };
  std::shared_ptr<rt::File> file(const std::string& p) override {
    return std::make_shared<F>(rt::plainFileSystem()->file(p));
  }
  std::shared_ptr<rt::Directory> directory(const std::string& p) override {
    return rt::plainFileSystem()->directory(p);
  }
  rt::EntityType typeOf(const std::string& p, bool follow) override { return rt::plainFileSystem()->typeOf(p, follow); }
};

class VoiceTakes : public MediaTmp {
 protected:
  void SetUp() override {
    MediaTmp::SetUp();
    voiceMasker() = [this](std::string in, std::string out) -> rt::Task<bool> {
      ++masks_;
      if (!maskWorks_) co_return false;
      std::ofstream(out, std::ios::binary) << "masked:" << read(in);
      co_return true;
    };
  }
  void TearDown() override {
    voiceMasker() = nullptr;
    voiceFreeBytes() = nullptr;
    MediaTmp::TearDown();
  }
  // Every file left of a take: the take, its output, the copy and the target.
  std::vector<std::string> left(const std::string& take, const std::string& target) {
    std::vector<std::string> out;
    for (const auto& p : {take, sendPathOf(take), take + ".copy", target})
      if (exists(p)) out.push_back(rt::baseName(p));
    return out;
  }
  std::string inTmp(const std::string& rel, const std::string& bytes) { return put("tmp/" + rel, bytes); }
  int masks_ = 0;
  bool maskWorks_ = true;
};

TEST(VoicePaths, DisguisedOutputs) {
  EXPECT_EQ(sendPathOf("/t/take.wav"), "/t/take_s.wav");
  EXPECT_EQ(sendPathOf("/t/take.m4a"), "/t/take.m4a.s");
  EXPECT_EQ(sendPathOf("/t/take.WAV"), "/t/take.WAV.s");
}

TEST_F(VoiceTakes, PlacingWithAndWithoutDisguise) {
  const std::string target = media() + "/vn_1.wav";
  const std::string take = inTmp("take.wav", "voice");

  const std::string copy = put("tmp/take.wav.copy", "early copy");
  EXPECT_TRUE(rt::waitFor(placeVoice(take, target, false, copy)));
  EXPECT_EQ(read(target), "voice");
  EXPECT_EQ(left(take, target), std::vector<std::string>{"vn_1.wav"});

  // With a copy made while recording: the copy goes, nothing is disguised.
  put("tmp/take.wav", "voice");
  put("tmp/take.wav.copy", "early copy");
  fs::remove(target);
  EXPECT_TRUE(rt::waitFor(placeVoice(take, target, true, take + ".copy")));
  EXPECT_EQ(read(target), "early copy");
  EXPECT_EQ(masks_, 0);
  EXPECT_EQ(left(take, target), std::vector<std::string>{"vn_1.wav"});

  // Without one: the take is disguised, then placed.
  put("tmp/take.wav", "voice");
  fs::remove(target);
  EXPECT_TRUE(rt::waitFor(placeVoice(take, target, true, std::nullopt)));
  EXPECT_EQ(read(target), "masked:voice");
  EXPECT_EQ(masks_, 1);
  EXPECT_EQ(left(take, target), std::vector<std::string>{"vn_1.wav"});
}

TEST_F(VoiceTakes, NothingPlainIsLeftWhenPlacingFails) {
  const std::string take = tmp() + "/take.wav";
  struct Case {
    const char* what;
    bool takeThere;
    bool maskWorks;
    std::string target;
    bool copy;
  };
  const Case cases[] = {
      {"the disguise fails", true, false, media() + "/vn_2.wav", false},
      {"the take is gone", false, true, media() + "/vn_3.wav", false},
      // The early copy cannot be moved there either, so the take is disguised and fails the same way.
      {"the target cannot be written", true, true, media() + "/missing/vn_4.wav", true},
  };
  for (const Case& c : cases) {
    if (c.takeThere) put("tmp/take.wav", "voice");
    std::optional<std::string> copy;
    if (c.copy) copy = put("tmp/take.wav.copy", "early");
    maskWorks_ = c.maskWorks;
    EXPECT_FALSE(rt::waitFor(placeVoice(take, c.target, true, copy))) << c.what;
    EXPECT_EQ(left(take, c.target), std::vector<std::string>{}) << c.what;
    EXPECT_EQ(filesBelow(tmp()), std::vector<std::string>{}) << c.what;
  }
  put("tmp/take.wav", "voice");
  EXPECT_FALSE(rt::waitFor(placeVoice(take, media() + "/missing/vn_5.wav", false, std::nullopt)));
  EXPECT_EQ(filesBelow(tmp()), std::vector<std::string>{});

  put("tmp/take.wav", "voice");
  put("tmp/other.wav", "copy");
  rt::waitFor(dropTake(take, tmp() + "/other.wav"));
  EXPECT_EQ(filesBelow(tmp()), std::vector<std::string>{});
}

TEST_F(VoiceTakes, AMoveTheLayerCannotRenameIsCopiedAndShredded) {
  auto layer = std::make_shared<NoRenames>();
  const std::string from = put("tmp/take_s.wav", "disguised");
  const std::string to = media() + "/vn_6.wav";
  EXPECT_TRUE(rt::waitFor(rt::withFileSystem(layer, [&] { return moveFile(from, to); })));
  EXPECT_EQ(read(to), "disguised");
  EXPECT_FALSE(exists(from));

  const std::string again = put("tmp/take2.wav", "voice");
  EXPECT_FALSE(rt::waitFor(rt::withFileSystem(layer, [&] { return moveFile(again, media() + "/no/vn_7.wav"); })));
  EXPECT_FALSE(exists(again)) << "a failed copy shreds both ends";
  EXPECT_FALSE(rt::waitFor(moveFile(tmp() + "/none.wav", to)));
  EXPECT_EQ(read(to), "disguised");
}

TEST_F(VoiceTakes, RoomForARecording) {
  std::optional<std::int64_t> free;
  bool fails = false;
  voiceFreeBytes() = [&]() -> rt::Task<std::optional<std::int64_t>> {
    if (fails) throw std::runtime_error("no figure");
    co_return free;
  };
  struct Case {
    std::int64_t ms;
    bool withTake;
    std::optional<std::int64_t> free;
    bool room;
  };
  const Case cases[] = {
      {60'000, true, 24'457'216, true},     {60'000, true, 24'457'215, false},
      {60'000, false, 22'537'216, true},    {60'000, false, 22'537'215, false},
      {1'001, false, 16'969'216, true},     {1'001, false, 16'969'215, false},  // 1,001 ms counts as 2 s
      {60'000, true, std::nullopt, true},   {0, false, 16'777'216, true},
  };
  for (const Case& c : cases) {
    free = c.free;
    EXPECT_EQ(rt::waitFor(roomForVoice(c.ms, c.withTake)), c.room) << c.ms << " " << c.withTake;
  }
  fails = true;
  EXPECT_TRUE(rt::waitFor(roomForVoice(60'000, true)));
}

}  // namespace
}  // namespace velmo::media::pickstest
