# Shared build settings and helpers.

set(VELMO_WARNINGS -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor
  -Wno-missing-field-initializers)

add_library(velmo_flags INTERFACE)
target_compile_options(velmo_flags INTERFACE $<$<COMPILE_LANGUAGE:CXX>:${VELMO_WARNINGS}>)
target_include_directories(velmo_flags INTERFACE ${PROJECT_SOURCE_DIR})
if(VELMO_TEST_HOOKS)
  target_compile_definitions(velmo_flags INTERFACE VELMO_TEST_HOOKS=1)
endif()
if(VELMO_SANITIZE)
  target_compile_options(velmo_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  target_link_options(velmo_flags INTERFACE -fsanitize=address,undefined)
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
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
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
