// Saving received media through the desktop saver (the in-process
// "saveDocument" answer, its dialog pointed at a folder): the saved JPEG, PNG
// and MP4 carry nothing exiftool reads as metadata, the notice names the
// folder, an installer is saved byte for byte, and no work folder is left.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "desktop/desk_save.h"
#include "desktop/platform_answers.h"
#include "media/clean_copies.h"
#include "media/file_facts.h"
#include "media/save_open.h"
#include "runtime/loop.h"
#include "tests/meta/outside_tools.h"
#include "vault/shredder.h"

namespace velmo::desktop {
namespace {

namespace fs = std::filesystem;

class DeskSaveMedia : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("velmo-desksave-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    for (const char* d : {"tmp", "media", "out"}) fs::create_directories(root_ / d);
    ::chmod((root_ / "tmp").c_str(), 0700);
    vault::addShredRoot(root_.string());
    media::forgetFileFactsForTesting();
    media::mediaTemporaryFolder() = [t = (root_ / "tmp").string()] { return rt::ready(t); };
    media::documentSaver() = std::make_shared<media::PlatformDocumentSaver>();
    media::saveHold() = [](std::function<rt::Task<media::SaveRecord>()> action) { return action(); };
    host_ = std::make_unique<DesktopHost>(root_.string());
    saver_.dialog = [this](std::string name) {
      offered_.push_back(name);
      return rt::ready(std::optional<std::string>((root_ / "out" / name).string()));
    };
    const AnswerTable table = desktopAnswers(AnswerParts{.host = host_.get(), .saver = &saver_});
    rt::messenger().setAnswer("wrem/platform", answerHandler(table.at("wrem/platform")));
  }
  void TearDown() override {
    rt::messenger().setAnswer("wrem/platform", nullptr);
    media::mediaTemporaryFolder() = nullptr;
    media::documentSaver() = nullptr;
    media::saveHold() = nullptr;
    vault::clearShredRootsForTesting();
    fs::remove_all(root_);
  }
  // Saves a received copy of the fixture; answers the saved file's path.
  std::string save(const fs::path& fixture, const std::string& name) {
    const fs::path received = root_ / "media" / ("in_" + name);
    fs::copy_file(fixture, received, fs::copy_options::overwrite_existing);
    toasts_.clear();
    media::SaveView view{[] { return true; }, [this](const std::string& t) { toasts_.push_back(t); }};
    rt::waitFor(media::saveReceivedFile(view, received.string(), name), std::chrono::seconds(60));
    return (root_ / "out" / offered_.back()).string();
  }
  bool noWorkFolder() const {
    const fs::path sc = root_ / "tmp" / "save_clean";
    return !fs::exists(sc) || fs::is_empty(sc);
  }
  // The metadata exiftool still finds: the keys of its metadata groups and
  // every key that names a position or a maker. The one EXIF entry a cleaned
  // picture keeps is its turn (IFD0 Orientation), which says nothing of who
  // made it or where.
  static std::vector<std::string> leftovers(const std::string& path) {
    const std::string out = metatest::shellOut("exiftool -q -a -G0:1 -j '" + path + "'");
    const auto all = nlohmann::json::parse(out, nullptr, false);
    std::vector<std::string> found;
    if (!all.is_array() || all.empty()) return {"(exiftool gave nothing)"};
    for (const auto& [key, value] : all[0].items()) {
      if (key == "EXIF:IFD0:Orientation") continue;
      const std::string group = key.substr(0, key.find(':'));
      const bool metaGroup = group == "EXIF" || group == "XMP" || group == "IPTC" || group == "MakerNotes" ||
                             group == "Photoshop";
      const bool text = key == "PNG:Title" || key == "PNG:Parameters" || key == "PNG:ModifyDate";
      if (metaGroup || text || key.find("GPS") != std::string::npos || key.find("Make") != std::string::npos)
        found.push_back(key);
    }
    return found;
  }

  fs::path root_;
  std::unique_ptr<DesktopHost> host_;
  DesktopSave saver_;
  std::vector<std::string> offered_;
  std::vector<std::string> toasts_;
};

TEST_F(DeskSaveMedia, SavedPicturesAndVideosCarryNoMetadata) {
  const char* script = std::getenv("META_FIXTURE_SCRIPT");
  const char* dirEnv = std::getenv("SAVE_FIXTURES");
  if (!script || !dirEnv) GTEST_SKIP() << "run through ctest";
  if (std::system("command -v exiftool >/dev/null && command -v convert >/dev/null && command -v gst-launch-1.0 "
                  ">/dev/null && gst-inspect-1.0 x264enc >/dev/null 2>&1"))
    GTEST_SKIP() << "exiftool, ImageMagick or GStreamer's x264enc missing (scripts/setup.sh installs them)";
  const fs::path dir = dirEnv;
  ASSERT_EQ(std::system(("bash '" + std::string(script) + "' '" + dir.string() + "' >/dev/null").c_str()), 0);
  const std::string clip = (dir / "gst_gps.mp4").string();
  ASSERT_EQ(std::system(("gst-launch-1.0 -q videotestsrc num-buffers=10 ! video/x-raw,width=64,height=48,"
                         "framerate=10/1 ! x264enc ! mp4mux ! filesink location='" + clip + "'")
                            .c_str()),
            0);
  ASSERT_EQ(std::system(("exiftool -q -q -overwrite_original -UserData:GPSCoordinates='48.8582, 2.2945, 35' "
                         "-Keys:GPSCoordinates='48.8582, 2.2945, 35' -UserData:Make='Velmo Optics' '" + clip + "'")
                            .c_str()),
            0);

  struct Case {
    fs::path fixture;
    const char* name;
  };
  for (const Case& c : {Case{dir / "jpeg_full.jpg", "holiday.jpg"}, Case{dir / "png_full.png", "drawing.png"},
                        Case{clip, "walk.mp4"}}) {
    ASSERT_FALSE(leftovers(c.fixture.string()).empty()) << "the fixture carries metadata: " << c.name;
    const std::string saved = save(c.fixture, c.name);
    ASSERT_TRUE(fs::exists(saved)) << c.name;
    EXPECT_EQ(leftovers(saved), std::vector<std::string>{}) << c.name;
    EXPECT_EQ(toasts_, std::vector<std::string>{"Saved in out"}) << c.name;
    EXPECT_TRUE(noWorkFolder()) << c.name;
  }
  EXPECT_FALSE(fs::exists(root_ / "out" / "holiday.jpg.part"));
}

TEST_F(DeskSaveMedia, AnInstallerIsSavedExactlyAsItCame) {
  // A stored ZIP holding an Android manifest, named as an archive.
  const std::string zip = (root_ / "app.zip").string();
  ASSERT_EQ(std::system(("cd '" + root_.string() + "' && printf '<manifest/>' > AndroidManifest.xml && "
                         "zip -q -0 app.zip AndroidManifest.xml")
                            .c_str()),
            0);
  const std::string saved = save(zip, "songs.zip");
  EXPECT_EQ(offered_.back(), "songs_zip.apk");
  EXPECT_EQ(std::system(("cmp -s '" + zip + "' '" + saved + "'").c_str()), 0);
  EXPECT_EQ(toasts_, std::vector<std::string>{"Saved in out"});
}

TEST_F(DeskSaveMedia, ACancelledDialogShowsNothingAndOpeningIsRefused) {
  saver_.dialog = [](std::string) { return rt::ready(std::optional<std::string>()); };
  const fs::path doc = root_ / "media" / "in_doc.pdf";
  std::ofstream(doc) << "%PDF-1.4\n%%EOF\n";
  media::SaveView view{[] { return true; }, [this](const std::string& t) { toasts_.push_back(t); }};
  rt::waitFor(media::saveReceivedFile(view, doc.string(), "doc.pdf"));
  EXPECT_TRUE(toasts_.empty());
  EXPECT_EQ(rt::waitFor(media::openWithAnotherApp(doc.string(), "doc.pdf")), media::OpenAnswer::refused);
  EXPECT_EQ(rt::waitFor(media::shareFileOut(doc.string(), {.name = "doc.pdf"})), media::ShareEnd::failed);
}

}  // namespace
}  // namespace velmo::desktop
