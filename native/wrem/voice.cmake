# Voice notes: Ogg Opus written with libopusenc, read back with libopusfile.
pkg_check_modules(WREM_OPUSENC REQUIRED IMPORTED_TARGET libopusenc)
pkg_check_modules(WREM_OPUSFILE REQUIRED IMPORTED_TARGET opusfile)
target_link_libraries(wrem PRIVATE PkgConfig::WREM_OPUSENC PkgConfig::WREM_OPUSFILE)
