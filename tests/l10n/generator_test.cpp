// The catalogue generator refuses message files that do not fit the English
// template, so that a broken translation fails the build instead of a screen.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

const char* kLanguages[] = {"en", "ar", "de", "es", "fa", "fr", "hi", "id", "it",
                            "pl", "pt", "ru", "tr", "uk", "vi", "zh", "zh_Hant"};

class Generator : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("l10n_gen_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "catalogue");
    files_["en"] =
        "@language en\n"
        "commonCancel = \"Cancel\"\n"
        "chatHi(name: text) = \"Hi {name}\"\n"
        "chatHiDesk(name: text) = \"Hello {name}\"\n"
        "homeMembers(count: int) = \"{count, plural, one {{count} member} other {{count} members}}\"\n";
    for (const char* lang : kLanguages) {
      if (std::string(lang) != "en") files_[lang] = std::string("@language ") + lang + "\n";
    }
    files_["zh_Hant"] += "@extends zh\n";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the generator; answers its exit status and keeps its error output.
  int run() {
    for (const auto& [lang, text] : files_) std::ofstream(dir_ / "catalogue" / (lang + ".txt")) << text;
    const char* source = std::getenv("VELMO_SOURCE");
    const std::string script = std::string(source ? source : ".") + "/l10n/gen_catalogue.py";
    const std::string cmd = "python3 '" + script + "' --catalogue '" + (dir_ / "catalogue").string() + "' --out '" +
                            (dir_ / "out").string() + "' 2> '" + (dir_ / "err.txt").string() + "'";
    const int status = std::system(cmd.c_str());
    std::ifstream in(dir_ / "err.txt");
    errors_.assign(std::istreambuf_iterator<char>(in), {});
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path dir_;
  std::map<std::string, std::string> files_;
  std::string errors_;
};

}  // namespace

TEST_F(Generator, AValidSetOfFilesBuildsEveryCatalogue) {
  files_["de"] += "commonCancel = \"Abbrechen\"\nchatHi(name: text) = \"Hallo {name}\"\n";
  files_["zh_Hant"] += "commonCancel = \"\\u53D6\\u6D88\"\n";
  ASSERT_EQ(run(), 0) << errors_;
  EXPECT_TRUE(fs::exists(dir_ / "out" / "l10n_gen" / "app_localizations_gen.h"));
  std::ifstream de(dir_ / "out" / "l10n_gen" / "app_localizations_de.cpp");
  const std::string text((std::istreambuf_iterator<char>(de)), {});
  EXPECT_NE(text.find("Abbrechen"), std::string::npos);
  std::ifstream desk(dir_ / "out" / "l10n_gen" / "desk_words_gen.cpp");
  const std::string words((std::istreambuf_iterator<char>(desk)), {});
  EXPECT_NE(words.find("chatHiShown"), std::string::npos);
}

TEST_F(Generator, ReportsEveryFileThatDoesNotFitTheTemplate) {
  // One fault per file; a single run names them all.
  struct Case {
    const char* lang;
    const char* line;
    const char* why;
  } cases[] = {
      {"de", "chatHi(who: text) = \"Hallo {who}\"", "de.txt:2: chatHi has a mismatched parameter list"},
      {"id", "chatHi = \"Halo\"", "id.txt:2: chatHi has a mismatched parameter list"},
      {"fr", "homeMembers(count: text) = \"{count} membres\"", "fr.txt:2: homeMembers has a mismatched parameter list"},
      {"it", "chatGone = \"Sparito\"", "it.txt:2: chatGone is not a member of the catalogue"},
      {"pl", "chatHi(name: text) = \"Cze\\u015B\\u0107 {nick}\"", "pl.txt:2: chatHi inserts {nick}"},
      {"ru", "homeMembers(count: int) = \"{count, plural, one {{count} x}}\"", "ru.txt:2: homeMembers: {count} needs an \"other\" form"},
      {"uk", "chatHi(name: text) = \"{name, plural, other {x}}\"", "uk.txt:2: chatHi: a plural needs an int"},
      {"en", "chatMark = \"a \\uE000 b\"", "chatMark holds the slot mark U+E000"},
      {"en", "chatGoneDesk = \"x\"", "chatGoneDesk has no phone member chatGone"},
      {"es", "commonCancel = \"Cancelar\"\ncommonCancel = \"Otra\"", "es.txt:3: commonCancel is defined twice"},
      {"vi", "commonCancel = \"unclosed {\"", "vi.txt:2: a name was expected"},
      {"tr", "commonCancel = \"\\q\"", "tr.txt:2: an unknown escape"},
  };
  for (const auto& c : cases) files_[c.lang] += std::string(c.line) + "\n";
  ASSERT_EQ(run(), 1);
  for (const auto& c : cases) EXPECT_NE(errors_.find(c.why), std::string::npos) << c.why << "\n" << errors_;
}

TEST_F(Generator, RefusesAMissingFileOrAWrongHeader) {
  files_.erase("hi");
  files_["tr"] = "@language de\n";
  files_["zh_Hant"] = "@language zh_Hant\n";
  ASSERT_EQ(run(), 1);
  EXPECT_NE(errors_.find("hi.txt is missing"), std::string::npos) << errors_;
  EXPECT_NE(errors_.find("\"@language tr\" is required"), std::string::npos) << errors_;
  EXPECT_NE(errors_.find("\"@extends zh\" is required"), std::string::npos) << errors_;
}
