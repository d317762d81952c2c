// The gallery's page of passphrase entry, the language sheet and the tool
// parts in a window under a private session bus, driven over AT-SPI (a
// python3 script with the Atspi bindings) with real key presses and mouse
// clicks: the dots follow typed digits, the secret field is a password entry,
// the language rows are a radio group, and choosing German and then Persian
// redraws the page in each.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {
std::string secretsOutDir() {
  const char* out = std::getenv("VELMO_OUT");
  return out ? out : ".";
}
}  // namespace

TEST(DesignSecretsWindow, KeysMouseAndScreenReaderOverAtspi) {
  const std::string cmd = "unset NO_AT_BRIDGE; timeout 110 " + secretsOutDir() +
                          "/velmo_gallery --page design-secrets & gallery=$!; timeout 100 " VELMO_PYTHON3
                          " " VELMO_DESIGN_SECRETS_SCRIPT " " + secretsOutDir() +
                          "; rc=$?; kill $gallery 2>/dev/null; wait $gallery 2>/dev/null; exit $rc";
  const std::string shell = "bash -c '" + cmd + "'";
  const int rc = std::system(shell.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 0) << "the page was not driven as expected (see the output)";
}
