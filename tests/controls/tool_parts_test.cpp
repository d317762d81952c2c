// The tool screens' size text at the edges of each unit.
#include <gtest/gtest.h>

#include <cstdint>

#include "controls/tool_parts.h"

using velmo::controls::prettySize;

TEST(ToolPrettySize, EdgesOfEachUnit) {
  struct Case {
    std::int64_t bytes;
    const char* text;
  };
  for (const Case& c : {Case{0, "0 B"}, Case{1023, "1,023 B"}, Case{1024, "1 KB"}, Case{1536, "2 KB"},
                        Case{1048575, "1,024 KB"}, Case{1048576, "1.0 MB"}, Case{52428800, "50.0 MB"},
                        Case{104805171, "99.9 MB"}, Case{104805172, "100.0 MB"}, Case{104857600, "100 MB"}, Case{1073741824, "1,024 MB"}}) {
    EXPECT_EQ(prettySize(c.bytes), c.text) << c.bytes;
  }
}
