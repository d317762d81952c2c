# The fuzz targets and the sources they read, shared by the fuzz build
# (fuzz/CMakeLists.txt) and the normal build's corpus replay (tests/fuzz).
# A target is fuzz/<name>.cpp with LLVMFuzzerTestOneInput and writeSeeds; its
# corpus is fuzz/corpus/<name>/. VELMO_FUZZ_USES_<name> names the libraries of
# velmo_fuzz_libraries it links.
set(VELMO_FUZZ_TARGETS
  signal_parse signal_session mlkem_decaps http_reader nostr_event pair_frames onion_frames drops
  method_codec sealed_file vault_file row_forms backup_open bridge_lines tor_control envelope
  registry_answers zip_dir file_sniff slice_join tool_picture picture_blur
  meta_read meta_tiff meta_icc meta_xmp meta_credentials meta_jpeg meta_png meta_webp meta_gif
  meta_strip_jpeg meta_strip_png meta_strip_webp meta_strip_gif meta_photo_send shield_scan voice_ogg voice_wav room_links search_spans
  meta_iso meta_mp4_layout meta_mp4_read meta_strip_mp4 meta_heif_items meta_heif_read meta_heif_clean album_tag)

set(VELMO_FUZZ_USES_signal_parse signal)
set(VELMO_FUZZ_USES_signal_session signal)
set(VELMO_FUZZ_USES_mlkem_decaps signal)
set(VELMO_FUZZ_USES_http_reader wrem)
set(VELMO_FUZZ_USES_nostr_event wrem)
set(VELMO_FUZZ_USES_pair_frames wrem)
set(VELMO_FUZZ_USES_onion_frames wrem)
set(VELMO_FUZZ_USES_drops wrem)
set(VELMO_FUZZ_USES_method_codec codec)
set(VELMO_FUZZ_USES_sealed_file desktop)
set(VELMO_FUZZ_USES_vault_file desktop)
set(VELMO_FUZZ_USES_row_forms rows)
set(VELMO_FUZZ_USES_backup_open wrem)
set(VELMO_FUZZ_USES_bridge_lines wrem)
set(VELMO_FUZZ_USES_tor_control wrem)
set(VELMO_FUZZ_USES_envelope wire)
set(VELMO_FUZZ_USES_registry_answers handles)
set(VELMO_FUZZ_USES_zip_dir media)
set(VELMO_FUZZ_USES_file_sniff media)
set(VELMO_FUZZ_USES_slice_join slices)
set(VELMO_FUZZ_USES_tool_picture picture)
set(VELMO_FUZZ_USES_picture_blur blur)
set(VELMO_FUZZ_USES_album_tag albums)

foreach(t meta_read meta_tiff meta_icc meta_xmp meta_credentials meta_jpeg meta_png meta_webp meta_gif
  meta_strip_jpeg meta_strip_png meta_strip_webp meta_strip_gif meta_photo_send
  meta_iso meta_mp4_layout meta_mp4_read meta_strip_mp4 meta_heif_items meta_heif_read meta_heif_clean)
  set(VELMO_FUZZ_USES_${t} meta)
endforeach()
set(VELMO_FUZZ_USES_shield_scan shield)
set(VELMO_FUZZ_USES_voice_ogg voice)
set(VELMO_FUZZ_USES_voice_wav voice)
set(VELMO_FUZZ_USES_room_links rooms)
set(VELMO_FUZZ_USES_search_spans search)

# velmo_fuzz_libraries(<prefix> <compile options>): the static libraries
# <prefix>_kit, _codec, _signal, _wrem, _desktop, _rows, _wire, _handles, _media, _slices, _picture, _blur, _albums, _meta, _shield, _voice, _rooms and _search, built from the
# parsers' own sources with the given options.
function(velmo_fuzz_libraries prefix options)
  set(src ${PROJECT_SOURCE_DIR})
  set(fz ${src}/fuzz)
  add_library(${prefix}_kit STATIC ${fz}/fuzz_kit.cpp)
  target_link_libraries(${prefix}_kit PUBLIC velmo_flags)

  add_library(${prefix}_codec STATIC ${src}/runtime/codec.cpp)
  target_link_libraries(${prefix}_codec PUBLIC velmo_flags)

  file(GLOB vs_sources CONFIGURE_DEPENDS ${src}/native/signal/*.cpp)
  add_library(${prefix}_signal STATIC ${vs_sources} ${src}/native/common/native_text.cpp)
  target_link_libraries(${prefix}_signal PUBLIC velmo_flags velmo_signal_build PkgConfig::SODIUM OpenSSL::Crypto)

  set(w ${src}/native/wrem)
  add_library(${prefix}_wrem STATIC
    ${w}/net/http_client.cpp ${w}/net/drops.cpp ${w}/net/pair.cpp ${w}/net/bridges.cpp ${w}/net/sock.cpp
    ${w}/net/onion.cpp ${w}/net/nostr_event.cpp ${w}/net/relay_pool.cpp ${w}/net/tor.cpp ${w}/net/net_core.cpp
    ${w}/identity.cpp ${w}/net_keys.cpp ${w}/backup_text.cpp ${src}/native/common/native_text.cpp ${src}/native/common/utf8.cpp
    ${fz}/support/id_words.cpp)
  target_link_libraries(${prefix}_wrem PUBLIC velmo_flags nlohmann_json::nlohmann_json PkgConfig::SODIUM
    OpenSSL::Crypto OpenSSL::SSL secp256k1 websockets Threads::Threads ${CMAKE_DL_LIBS})

  # Helpers of the file readers, built without the fuzzing options (clang 14
  # cannot instrument some coroutines for coverage).
  add_library(${prefix}_desktop_aid STATIC ${fz}/support/desktop_stubs.cpp
    ${fz}/support/fuzz_crypto.cpp)
  target_link_libraries(${prefix}_desktop_aid PUBLIC velmo_flags velmo_runtime PkgConfig::SODIUM ${CMAKE_DL_LIBS})
  add_library(${prefix}_desktop STATIC ${src}/desktop/sealed_format.cpp ${src}/desktop/sealed_file.cpp
    ${src}/desktop/vault_file.cpp)
  target_link_libraries(${prefix}_desktop PUBLIC velmo_flags ${prefix}_desktop_aid velmo_runtime PkgConfig::SODIUM
    nlohmann_json::nlohmann_json ${CMAKE_DL_LIBS})

  add_library(${prefix}_rows_aid STATIC ${src}/app/db/sql.cpp ${src}/app/db/poll_options.cpp ${src}/app/db/common.cpp
    ${fz}/support/rows_stubs.cpp)
  target_link_libraries(${prefix}_rows_aid PUBLIC velmo_flags velmo_runtime PkgConfig::SQLCIPHER
    nlohmann_json::nlohmann_json PkgConfig::SODIUM OpenSSL::Crypto)
  add_library(${prefix}_rows STATIC ${src}/app/db/row_forms.cpp)
  target_link_libraries(${prefix}_rows PUBLIC velmo_flags ${prefix}_rows_aid)

  # The envelope reader and writer with the padding of sealed and relay texts.
  set(mw ${src}/messaging/wire)
  add_library(${prefix}_wire STATIC ${mw}/envelope.cpp ${mw}/unwrap.cpp ${mw}/json_read.cpp ${mw}/frames.cpp ${mw}/caps.cpp
    ${src}/app/db/bidi_marks.cpp ${src}/signal/padding.cpp)
  target_link_libraries(${prefix}_wire PUBLIC velmo_flags ${prefix}_rows velmo_runtime nlohmann_json::nlohmann_json)

  # The handle registry's readers (the look-up's document, the people search's
  # results, typed handles), without the Tor calls they are handed.
  add_library(${prefix}_handles STATIC ${src}/contacts/handle_lookup.cpp ${src}/contacts/handle_search.cpp
    ${fz}/support/registry_stubs.cpp)
  target_link_libraries(${prefix}_handles PUBLIC velmo_flags ${prefix}_wire velmo_runtime PkgConfig::GLIB
    nlohmann_json::nlohmann_json)

  # The media layer's readers of file names and bytes, with the composition
  # table generated here.
  velmo_compose_table(media_compose_gen)
  pkg_check_modules(FUZZ_ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
  add_library(${prefix}_media STATIC ${src}/media/zip_dir.cpp ${src}/media/file_kinds.cpp ${src}/media/file_names.cpp
    ${src}/app/db/bidi_marks.cpp ${media_compose_gen})
  target_link_libraries(${prefix}_media PUBLIC velmo_flags ${prefix}_meta velmo_runtime PkgConfig::FUZZ_ICU)

  # The reader of held media slices.
  add_library(${prefix}_slices STATIC ${src}/media/slice_text.cpp)
  target_link_libraries(${prefix}_slices PUBLIC velmo_flags velmo_runtime)

  # The thumbnails' picture decoder over the platform's image loader.
  add_library(${prefix}_picture STATIC ${src}/controls/tool_picture.cpp ${src}/ui/pixbuf_surface.cpp)
  target_link_libraries(${prefix}_picture PUBLIC velmo_flags velmo_runtime PkgConfig::GTK3)

  # The media layer's picture decoder and blur placeholders.
  add_library(${prefix}_blur STATIC ${src}/media/picture_decode.cpp ${src}/media/photo_blur.cpp)
  target_link_libraries(${prefix}_blur PUBLIC velmo_flags ${prefix}_meta velmo_runtime PkgConfig::GTK3)

  # The album tag's row and wire readers.
  add_library(${prefix}_albums STATIC ${src}/media/albums.cpp)
  target_link_libraries(${prefix}_albums PUBLIC velmo_flags ${prefix}_rows_aid velmo_runtime nlohmann_json::nlohmann_json)

  # The metadata readers (the catalogue of their lines is linked as built).
  file(GLOB meta_sources CONFIGURE_DEPENDS ${src}/meta/*.cpp)
  find_package(ZLIB REQUIRED)
  pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
  add_library(${prefix}_meta STATIC ${meta_sources})
  target_link_libraries(${prefix}_meta PUBLIC velmo_flags mod_l10n velmo_runtime ZLIB::ZLIB PkgConfig::PCRE2)

  # The voice readers: Ogg Opus pages, WAV chunks and the core's peaks answer.
  add_library(${prefix}_voice STATIC ${src}/voice/voice_readers.cpp)
  target_link_libraries(${prefix}_voice PUBLIC velmo_flags velmo_runtime nlohmann_json::nlohmann_json)

  # The scam shield's scan of a stranger's text: its rules, word lists,
  # look-alike names and hosts over ICU.
  add_library(${prefix}_shield STATIC ${src}/contacts/scam_shield.cpp ${src}/contacts/scam_shield_rules.cpp
    ${src}/contacts/scam_shield_names.cpp ${src}/messaging/chat/icu_patterns.cpp)
  target_link_libraries(${prefix}_shield PUBLIC velmo_flags velmo_runtime PkgConfig::FUZZ_ICU
    nlohmann_json::nlohmann_json)

  # The room link, frame and countdown readers (the catalogue linked as built).
  add_library(${prefix}_rooms STATIC ${src}/groups/room_links.cpp)
  target_link_libraries(${prefix}_rooms PUBLIC velmo_flags mod_l10n velmo_runtime nlohmann_json::nlohmann_json)

  # The search's match ranges and snippets with the lit spans the search page
  # cuts from them.
  add_library(${prefix}_search STATIC ${src}/app/db/search.cpp ${src}/app/db/message_rules.cpp
    ${src}/screens/search_spans.cpp)
  target_link_libraries(${prefix}_search PUBLIC velmo_flags ${prefix}_rows_aid velmo_runtime PkgConfig::GLIB
    nlohmann_json::nlohmann_json)

  foreach(lib kit codec signal wrem desktop rows wire handles media slices picture blur albums meta shield voice rooms search)
    target_compile_options(${prefix}_${lib} PRIVATE ${options})
  endforeach()
  # clang 14 cannot assemble the handle readers' coroutines with the
  # undefined-behaviour checks ("cannot represent a difference across
  # sections"); they keep coverage and the address checks.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${prefix}_handles PRIVATE -fno-sanitize=undefined)
  endif()
endfunction()
