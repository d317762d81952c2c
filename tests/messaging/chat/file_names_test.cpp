// Names of sent files: which names tell a time, and the made names that
// replace them.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "messaging/chat/file_names.h"

using namespace velmo::messaging;

TEST(SentFileNames, NamesThatTellATime) {
  struct Case {
    std::string name;
    bool tells;
  };
  const std::vector<Case> cases = {
      {"IMG_20240315_142233.jpg", true},           // a camera's date and time of day
      {"Screenshot_2024-03-15-14-22-33.png", true},
      {"Screenshot 2024-03-15 at 14.22.33.png", true},
      {"PXL_20231201_101010123.mp4", true},
      {"2024.3.5 trip.jpg", true},                  // month and day without a leading zero
      {"scan 2024_0315.pdf", true},                 // a separator, then month and day run together
      {"15-03-2024 notes.txt", true},               // day, month, year
      {"3.15.2024.doc", true},
      {"15032024.pdf", true},                       // day, month and year run together
      {"photo_240315_1.jpg", true},                 // a six-digit date between underscores
      {"x240315y.jpg", false},                      // glued to letters
      {"a240315.jpg", false},
      {"240315b.jpg", false},
      {"1710512553123.jpg", true},                  // milliseconds
      {"1710512553.jpg", true},                     // seconds
      {"1123456789.jpg", false},                    // ten digits from 11: before 2008
      {"21710512553123.jpg", false},                // a longer run of digits is no time
      {"2024131.jpg", false},                       // month 13
      {"report.pdf", false},
      {"IMG_0042.JPG", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(nameTellsTime(c.name), c.tells) << c.name;
}

TEST(SentFileNames, MadeNames) {
  struct Case {
    std::string name;
    std::string pattern;
  };
  const std::vector<Case> cases = {
      {"IMG_20240315_142233.jpg", "photo_[0-9a-f]{8}\\.jpg"},
      {"VID_20240315_142233.MOV", "video_[0-9a-f]{8}\\.mov"},
      {"Recording 2024-03-15.m4a", "audio_[0-9a-f]{8}\\.m4a"},
      {"scan_2024-03-15.pdf", "file_[0-9a-f]{8}\\.pdf"},
      {"scan_2024-03-15.abcdefghi", "file_[0-9a-f]{8}"},  // nine characters: no extension
      {"scan_2024-03-15.t\xC3\xA4r", "file_[0-9a-f]{8}"}, // not ASCII
      {"scan_2024-03-15.", "file_[0-9a-f]{8}"},
  };
  for (const auto& c : cases) {
    const std::string got = sentFileName(c.name);
    EXPECT_TRUE(std::regex_match(got, std::regex(c.pattern))) << c.name << " -> " << got;
  }
  // Names without a date stay whatever their extension.
  for (std::string keep : {"holiday.jpg", "notes.TXT", ".bashrc", "archive.tar.gz"})
    EXPECT_EQ(sentFileName(keep), keep);

  // Videos from the camera and the gallery.
  EXPECT_TRUE(std::regex_match(madeVideoName(), std::regex("video_[0-9a-f]{8}\\.mp4")));
  EXPECT_TRUE(std::regex_match(madeVideoName("clip.weird-ext"), std::regex("video_[0-9a-f]{8}\\.mp4")));
  EXPECT_TRUE(std::regex_match(madeVideoName("clip.MKV"), std::regex("video_[0-9a-f]{8}\\.mkv")));
  EXPECT_TRUE(std::regex_match(madeVideoName("clip.png"), std::regex("photo_[0-9a-f]{8}\\.png")));
  // A fresh tag each time.
  EXPECT_NE(madeName("IMG_20240315.jpg"), madeName("IMG_20240315.jpg"));
}

TEST(SentFileNames, Extensions) {
  EXPECT_EQ(fileExtension("a.JPG"), "jpg");
  EXPECT_EQ(fileExtension("a.b.tar"), "tar");
  EXPECT_EQ(fileExtension(".hidden"), std::nullopt);
  EXPECT_EQ(fileExtension("noext"), std::nullopt);
  EXPECT_EQ(fileExtension("trail."), std::nullopt);
  EXPECT_EQ(fileExtension("a.12345678"), "12345678");
  EXPECT_EQ(fileExtension("a.123456789"), std::nullopt);
  EXPECT_EQ(fileExtension("a.t-z"), std::nullopt);
}
