# The identity family: the word list of ids is data of the project
# (data/words.txt) and goes into the library as a generated source.
set(_wrem_words_in ${CMAKE_CURRENT_LIST_DIR}/data/words.txt)
set(_wrem_words_cpp ${CMAKE_CURRENT_BINARY_DIR}/wrem_id_words.cpp)
add_custom_command(OUTPUT ${_wrem_words_cpp}
  COMMAND ${CMAKE_COMMAND} -DIN=${_wrem_words_in} -DOUT=${_wrem_words_cpp}
    -P ${CMAKE_CURRENT_LIST_DIR}/data/embed_words.cmake
  DEPENDS ${_wrem_words_in} ${CMAKE_CURRENT_LIST_DIR}/data/embed_words.cmake
  COMMENT "Embedding the id word list" VERBATIM)
target_sources(wrem PRIVATE ${_wrem_words_cpp})
