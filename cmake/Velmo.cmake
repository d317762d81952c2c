# Shared build settings and helpers.

set(VELMO_WARNINGS -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor
  -Wno-missing-field-initializers)

add_library(velmo_flags INTERFACE)
target_compile_options(velmo_flags INTERFACE $<$<COMPILE_LANGUAGE:CXX>:${VELMO_WARNINGS}>)
target_include_directories(velmo_flags INTERFACE ${PROJECT_SOURCE_DIR})
# With precompiled headers everything is built for threads (GLib brings -pthread
# to most of it): the same for all keeps the shared headers valid everywhere.
option(VELMO_PCH "Precompile the heavy common headers (see below)" OFF)
if(VELMO_PCH)
  target_compile_options(velmo_flags INTERFACE -pthread)
  target_link_options(velmo_flags INTERFACE -pthread)
endif()
if(VELMO_TEST_HOOKS)
  target_compile_definitions(velmo_flags INTERFACE VELMO_TEST_HOOKS=1)
endif()
if(VELMO_SANITIZE)
  target_compile_options(velmo_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  target_link_options(velmo_flags INTERFACE -fsanitize=address,undefined)
endif()
# Debug information of the Debug build: line tables and function names (-g1),
# which is what the sanitizers' stack traces need for file and line; about a
# third less compile time than full -g. -DVELMO_DEBUG_INFO=-g for a debugger's
# view of locals.
set(VELMO_DEBUG_INFO "-g1" CACHE STRING "Debug information option of the Debug build")
if(VELMO_DEBUG_INFO)
  target_compile_options(velmo_flags INTERFACE $<$<CONFIG:Debug>:${VELMO_DEBUG_INFO}>)
endif()
# The linker: a -fuse-ld name (lld, gold, mold), or empty for the compiler's
# own. LLVM's lld (scripts/setup.sh installs it) links the sanitizer builds in
# about two thirds of the CPU time of the default one; it is used when present.
find_program(VELMO_LLD ld.lld)
if(VELMO_LLD)
  set(_linker_default lld)
else()
  set(_linker_default "")
endif()
set(VELMO_LINKER "${_linker_default}" CACHE STRING "Linker for -fuse-ld= (empty: the compiler's default)")
if(VELMO_LINKER)
  target_link_options(velmo_flags INTERFACE -fuse-ld=${VELMO_LINKER})
endif()

# Unity builds: each target compiles its sources in batches, one translation
# unit per batch, which spares parsing the same headers once per source. Set
# for every target made after this point (the helpers below and the plain
# add_library/add_executable calls alike), so a new source or target needs
# nothing. Sources of one target share a unit: file-local names (anonymous
# namespaces, statics, macros) must not clash between them. A source that cannot
# share one opts out with set_source_files_properties(<file> PROPERTIES
# SKIP_UNITY_BUILD_INCLUSION ON); -DVELMO_UNITY=OFF builds every source alone.
option(VELMO_UNITY "Compile each target's sources in unity batches" ON)
set(VELMO_UNITY_BATCH 8 CACHE STRING "Sources per unity batch")
if(VELMO_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${VELMO_UNITY_BATCH})
  # A batch includes its sources by absolute path, which __FILE__ (in every
  # test assertion) and the debug information would carry: mapped to paths
  # relative to the source folder, a clone in another folder hits the cache.
  target_compile_options(velmo_flags INTERFACE -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=)
  # GCC takes a source included into the batch for a header, and warns of the
  # coroutine frames and classes that use the source's own anonymous types;
  # such a type stays in one translation unit all the same.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(velmo_flags INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
else()
  set(CMAKE_UNITY_BUILD OFF)
endif()

# Every application folder registers its static library here; app_lib folds them into velmo_app.
set_property(GLOBAL PROPERTY VELMO_APP_MODULES "")

# velmo_module(<name> SOURCES ... [DEPS ...])
# Makes the static library mod_<name> from the folder's sources.
function(velmo_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_library(mod_${name} STATIC ${M_SOURCES})
  target_link_libraries(mod_${name} PUBLIC velmo_flags ${M_DEPS})
  set_property(GLOBAL APPEND PROPERTY VELMO_APP_MODULES mod_${name})
endfunction()

# velmo_test(<folder> LABEL <unit|ui|e2e> SOURCES ... [DEPS ...] [WRAPPER <cmd...>])
# One test program per folder, registered with CTest under its label.
function(velmo_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;DEPS;WRAPPER;ENV" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  # A limit against hangs, with room for a sanitizer build on a loaded
  # two-core machine (the larger programs take a minute or more there).
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(test_${name} ${T_SOURCES})
  target_link_libraries(test_${name} PRIVATE velmo_flags velmo_testmain ${T_DEPS})
  set_target_properties(test_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    BUILD_RPATH "${VELMO_LIB_DIR};${CMAKE_BINARY_DIR}/tests/lib")
  set(_env "VELMO_OUT=${VELMO_OUT}" "VELMO_SOURCE=${PROJECT_SOURCE_DIR}"
    "VELMO_TEST_LIBS=${CMAKE_BINARY_DIR}/tests/lib"
    "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0" ${T_ENV})
  add_test(NAME ${name} COMMAND ${T_WRAPPER} $<TARGET_FILE:test_${name}>)
  set_tests_properties(${name} PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "${_env}")
endfunction()

# velmo_test_library(<name> SOURCES ...): a shared library that tests load with dlopen
# (fakes of the native libraries). It lands in build/tests/lib.
function(velmo_test_library name)
  cmake_parse_arguments(L "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} SHARED ${L_SOURCES})
  target_link_libraries(${name} PRIVATE velmo_flags ${L_DEPS})
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/lib
    PREFIX "")
endfunction()

# ---- Precompiled headers (VELMO_PCH, off by default) ----------------------------------------------------------
# The common system headers are precompiled: the standard library for all,
# GoogleTest for the test programs, and cairo and Pango for the toolkit's
# targets. They are given by what a target links, so a new folder or target
# needs nothing. Targets that compile alike share one header (libraries,
# programs, test programs: `velmo_pch_*`); a target with flags of its own
# (hidden visibility, options or no common flags) gets its own when it has
# several sources, and one opts out with
# set_target_properties(<t> PROPERTIES VELMO_NO_PCH ON).
# Off by default: with GCC and the sanitizers a precompiled header of this size
# (80 MB and more per header) costs about as much to load as the parsing it
# saves, and one with nlohmann-json in it doubled the time of the units that do
# not use JSON (bench/compile_cost.py measures a set of units either way).
set(VELMO_PCH_STD <algorithm> <array> <atomic> <chrono> <cstdint> <cstdlib> <cstring> <coroutine> <deque>
  <exception> <functional> <map> <memory> <mutex> <optional> <set> <stdexcept> <string> <string_view>
  <unordered_map> <utility> <variant> <vector>)
set(VELMO_PCH_GTEST <gtest/gtest.h> <gmock/gmock.h>)
set(VELMO_PCH_DRAW <cairo.h> <pango/pango.h> <pango/pangocairo.h>)
# Targets (by name) that draw: they take cairo and Pango in as well.
set(VELMO_PCH_DRAW_TARGETS mod_ui ui_gallery test_ui)

# Whether `target` links `lib`, directly or through the libraries it links.
function(_velmo_links target lib out)
  set(seen "")
  set(todo ${target})
  set(found OFF)
  while(todo)
    list(POP_FRONT todo t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(libs ${t} LINK_LIBRARIES)
    get_target_property(ilibs ${t} INTERFACE_LINK_LIBRARIES)
    foreach(l IN LISTS libs ilibs)
      if(l STREQUAL lib)
        set(found ON)
        break()
      endif()
      if(TARGET ${l})
        list(APPEND todo ${l})
      endif()
    endforeach()
    if(found)
      break()
    endif()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(_velmo_pch_list out gtest draw)
  set(headers ${VELMO_PCH_STD})
  if(gtest)
    list(APPEND headers ${VELMO_PCH_GTEST})
  endif()
  if(draw)
    list(APPEND headers ${VELMO_PCH_DRAW})
  endif()
  list(TRANSFORM headers PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
  list(TRANSFORM headers APPEND ">")
  set(${out} ${headers} PARENT_SCOPE)
endfunction()

# The shared headers' own targets: a library (position-independent code) and
# two programs (position-independent executables), each of one empty source.
function(_velmo_pch_hosts)
  set(src ${CMAKE_BINARY_DIR}/velmo_pch/pch_host.cpp)
  file(WRITE ${src}.in "// The precompiled headers' host.\nint main() { return 0; }\n")
  configure_file(${src}.in ${src} COPYONLY)
  set(hosts velmo_pch_lib velmo_pch_exe)
  add_library(velmo_pch_lib OBJECT ${src})
  add_executable(velmo_pch_exe ${src})
  if(TARGET GTest::gtest)
    add_executable(velmo_pch_test ${src})
    target_link_libraries(velmo_pch_test PRIVATE GTest::gtest GTest::gmock)
    list(APPEND hosts velmo_pch_test)
  endif()
  foreach(h IN LISTS hosts)
    target_link_libraries(${h} PRIVATE velmo_flags)
    set_target_properties(${h} PROPERTIES VELMO_NO_PCH ON RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/velmo_pch)
  endforeach()
  _velmo_pch_list(plain OFF OFF)
  _velmo_pch_list(tests ON OFF)
  target_precompile_headers(velmo_pch_lib PRIVATE ${plain})
  target_precompile_headers(velmo_pch_exe PRIVATE ${plain})
  if(TARGET velmo_pch_test)
    target_precompile_headers(velmo_pch_test PRIVATE ${tests})
  endif()
endfunction()

function(_velmo_pch_for target)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE|OBJECT_LIBRARY)$")
    return()
  endif()
  get_target_property(imported ${target} IMPORTED)
  get_target_property(off ${target} VELMO_NO_PCH)
  get_target_property(own ${target} PRECOMPILE_HEADERS)
  get_target_property(reuse ${target} PRECOMPILE_HEADERS_REUSE_FROM)
  if(imported OR off OR own OR reuse)
    return()
  endif()
  # Only targets with C++ sources of their own, built with the common flags.
  get_target_property(sources ${target} SOURCES)
  set(cxx 0)
  foreach(s IN LISTS sources)
    if(s MATCHES "\\.(cpp|cc|cxx)$")
      math(EXPR cxx "${cxx} + 1")
    endif()
  endforeach()
  _velmo_links(${target} velmo_flags common)
  if(cxx EQUAL 0 OR NOT common)
    return()
  endif()
  _velmo_links(${target} GTest::gtest gtest)
  set(draw OFF)
  if(target IN_LIST VELMO_PCH_DRAW_TARGETS)
    set(draw ON)
  endif()
  # Flags of its own make a header of its own.
  get_target_property(options ${target} COMPILE_OPTIONS)
  get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
  set(alike ON)
  if(options OR visibility OR draw)
    set(alike OFF)
  endif()
  set(host "")
  if(alike)
    if(type STREQUAL "EXECUTABLE")
      set(host velmo_pch_exe)
      if(gtest)
        set(host "")
        if(TARGET velmo_pch_test)
          set(host velmo_pch_test)
        endif()
      endif()
    elseif(NOT gtest)
      set(host velmo_pch_lib)
    endif()
  endif()
  if(host)
    set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${host})
  elseif(cxx GREATER_EQUAL 4)
    # A header of its own pays off only over several sources.
    _velmo_pch_list(headers "${gtest}" "${draw}")
    target_precompile_headers(${target} PRIVATE ${headers})
  endif()
endfunction()

function(_velmo_pch_walk dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    _velmo_pch_for(${t})
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d IN LISTS subdirs)
    _velmo_pch_walk(${d})
  endforeach()
endfunction()

# Gives every target below `dir` its precompiled headers (called once, at the end of the top folder).
function(velmo_precompile_all dir)
  if(NOT VELMO_PCH)
    return()
  endif()
  _velmo_pch_hosts()
  _velmo_pch_walk(${dir})
endfunction()
