// The desktop's gallery page of stored pictures, read through the real sealed
// layer (velmo_desk_gallery), under Xvfb: the window's screenshot matches the
// headless frame of the same page, a screen reader reads each picture as an
// image with its label, and no plain copy of a picture is left in the data or
// temporary folders of any of the runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ui/headless.h"

namespace sealed_gallery_window_test {

namespace fs = std::filesystem;

struct Picture {
  std::string label, stored, needle;  // needle: bytes from the middle of the plain picture, in hex
};

struct GalleryRun {
  int status = -1;
  std::vector<Picture> pictures;
  std::string output;
};

std::string outDir() {
  const char* out = std::getenv("VELMO_OUT");
  return out ? out : ".";
}

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::vector<std::uint8_t> bytesOfHex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(std::uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// A run of the program with its own data and temporary folders; its pictures as it told them.
GalleryRun runGallery(const std::string& data, const std::string& tmp, const std::string& args) {
  GalleryRun r;
  const std::string cmd = "TMPDIR=" + quoted(tmp) + " timeout 120 " + outDir() + "/velmo_desk_gallery --data " +
                          quoted(data) + " --page sealed-pictures " + args + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, p)) r.output += buf;
  const int rc = ::pclose(p);
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : 128;
  std::size_t at = 0;
  const std::string head = "sealed picture: ";
  while ((at = r.output.find(head, at)) != std::string::npos) {
    const std::size_t end = r.output.find('\n', at);
    const std::string line = r.output.substr(at + head.size(), end - at - head.size());
    const std::size_t a = line.find(" | "), b = line.rfind(" | ");
    if (a != std::string::npos && b > a) {
      r.pictures.push_back({line.substr(0, a), line.substr(a + 3, b - a - 3), line.substr(b + 3)});
    }
    at = end;
  }
  return r;
}

class SealedGalleryWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/velmo-desk-gallery-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
    shots = fs::path(outDir()).parent_path() / "tests" / "screenshots";
    fs::create_directories(shots);
  }
  void TearDown() override { fs::remove_all(root); }
  // A fresh data and temporary folder for one run.
  std::pair<std::string, std::string> folders(const std::string& name) {
    const std::string data = root + "/" + name + "-data", tmp = root + "/" + name + "-tmp";
    fs::create_directories(data);
    fs::create_directories(tmp);
    return {data, tmp};
  }
  std::string root;
  fs::path shots;
};

TEST_F(SealedGalleryWindow, TheWindowMatchesTheHeadlessFrameReadsEachPictureAndLeavesNoPlainCopy) {
  // The headless frame, then the window's screenshot, of the same page.
  const auto [data1, tmp1] = folders("headless");
  const std::string frame = (shots / "desk-gallery-sealed-headless.png").string();
  const GalleryRun headless = runGallery(data1, tmp1, "--png " + quoted(frame));
  ASSERT_EQ(headless.status, 0) << headless.output;
  ASSERT_EQ(headless.pictures.size(), 4u) << headless.output;

  const auto [data2, tmp2] = folders("window");
  const std::string shot = (shots / "desk-gallery-sealed-window.png").string();
  const GalleryRun window = runGallery(data2, tmp2, "--screenshot " + quoted(shot));
  ASSERT_EQ(window.status, 0) << window.output;

  cairo_surface_t* a = velmo::ui::loadPng(frame);
  cairo_surface_t* b = velmo::ui::loadPng(shot);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const velmo::ui::ImageDiff d = velmo::ui::compareImages(a, b, 6);
  cairo_surface_destroy(a);
  cairo_surface_destroy(b);
  ASSERT_TRUE(d.sizeMatches) << "the window is " << d.width << " wide as the frame";
  EXPECT_LT(d.fraction(), 0.002) << d.differing << " pixels differ, at most by " << d.maxDelta;

  // A screen reader's view of the page in a window.
  const auto [data3, tmp3] = folders("reader");
  std::string labels;
  for (const auto& p : headless.pictures) labels += " " + quoted(p.label);
  const char* src = std::getenv("VELMO_SOURCE");
  ASSERT_NE(src, nullptr);
  const std::string cmd = "unset NO_AT_BRIDGE; export VELMO_GALLERY_APP=velmo_desk_gallery; TMPDIR=" + quoted(tmp3) +
                          " timeout 120 " + outDir() + "/velmo_desk_gallery --data " + quoted(data3) +
                          " --page sealed-pictures & gallery=$!; timeout 90 /usr/bin/python3 " +
                          quoted(std::string(src) + "/tests/desktop/media/sealed_gallery_read.py") + labels +
                          "; rc=$?; kill $gallery 2>/dev/null; wait $gallery 2>/dev/null; exit $rc";
  const int rc = std::system(("bash -c " + quoted(cmd)).c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 0) << "the pictures were not read as labelled images (see the output)";

  // No plain copy anywhere: every stored picture is in the sealed format, and
  // no file of the folders holds a picture's plain bytes or a picture's head.
  for (const std::string& data : {data1, data2, data3}) {
    for (const auto& p : headless.pictures) {
      std::ifstream f(data + "/docs/" + p.stored, std::ios::binary);
      std::string head(4, '\0');
      ASSERT_TRUE(f.read(head.data(), 4)) << data << "/docs/" << p.stored;
      EXPECT_EQ(head, "VELM") << p.stored << " is not sealed";
    }
  }
  std::vector<std::vector<std::uint8_t>> needles;
  for (const auto& p : headless.pictures) needles.push_back(bytesOfHex(p.needle));
  const std::string jpegHead = "\xFF\xD8\xFF", pngHead = "\x89PNG\r\n\x1A\n";
  int files = 0;
  for (const std::string& folder : {data1, tmp1, data2, tmp2, data3, tmp3}) {
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
      if (!e.is_regular_file()) continue;
      ++files;
      std::ifstream f(e.path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      EXPECT_NE(bytes.rfind(jpegHead, 0), 0u) << e.path() << " is a plain JPEG";
      EXPECT_EQ(bytes.find(pngHead), std::string::npos) << e.path() << " holds a plain PNG";
      for (const auto& n : needles) {
        EXPECT_EQ(bytes.find(std::string(n.begin(), n.end())), std::string::npos) << e.path() << " holds a plain picture";
      }
    }
  }
  EXPECT_GE(files, 12) << "each run's four pictures are in its data folder";
}

}  // namespace sealed_gallery_window_test
