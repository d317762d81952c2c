# Turns the word list of identity ids into a C++ source (run at build time).
# Every line must be one word of 1 to 16 lower-case letters, the list sorted and
# without repeats, so that a bad edit stops the build instead of changing ids.
# Usage: cmake -DIN=<words.txt> -DOUT=<words.cpp> -P embed_words.cmake
file(STRINGS "${IN}" words)
list(LENGTH words count)
if(count LESS 2048)
  message(FATAL_ERROR "id word list: ${count} words, at least 2048 are needed")
endif()
set(prev "")
set(body "")
foreach(w IN LISTS words)
  if(NOT w MATCHES "^[a-z][a-z]?[a-z]?[a-z]?[a-z]?[a-z]?[a-z]?[a-z]?[a-z]?[a-z]?[a-z]?[a-z]?[a-z]?[a-z]?[a-z]?[a-z]?$")
    message(FATAL_ERROR "id word list: \"${w}\" is not 1 to 16 lower-case letters")
  endif()
  if(NOT prev STREQUAL "" AND NOT prev STRLESS w)
    message(FATAL_ERROR "id word list: \"${w}\" is out of order or repeated")
  endif()
  set(prev "${w}")
  string(APPEND body "${w}\\n")
endforeach()
file(WRITE "${OUT}"
"// Generated from native/wrem/data/words.txt at build time; do not edit.\n"
"namespace velmo::wrem {\n"
"extern const char kIdWordText[];\n"
"extern const unsigned kIdWordCount;\n"
"const char kIdWordText[] = \"${body}\";\n"
"const unsigned kIdWordCount = ${count};\n"
"}  // namespace velmo::wrem\n")
