# Shared build settings: warnings as errors, sanitizers, libraries found through pkg-config,
# and the two helpers every source directory uses.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

set(QUENDRY_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wnull-dereference
    -Wimplicit-fallthrough -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND QUENDRY_WARNINGS -Wclobbered -Wduplicated-cond -Wlogical-op)
endif()

# Every build keeps line tables only (-g1): backtraces and sanitizer reports still name file and
# line, while full debug information makes each compile about a third slower and a build three
# times larger.
add_compile_options(-g1)
# lld links the test programs about three times faster than the system's default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" QUENDRY_HAVE_LLD)
if(QUENDRY_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

if(QUENDRY_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QUENDRY_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(QUENDRY_FUZZ)
  add_compile_options(-fsanitize=address,fuzzer-no-link -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address)
endif()

# quendry_unity(<target> <batch>): the target's sources are compiled <batch> to a unit. Most of
# a file's compile time goes to the headers it shares with its neighbours (the standard library,
# the JSON library, GoogleTest) and to the templates they instantiate, which a unit then does
# once for all its files. Names in an anonymous namespace must therefore differ between the
# files of one target.
function(quendry_unity target batch)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${QUENDRY_UNITY}
    UNITY_BUILD_BATCH_SIZE ${batch})
endfunction()

# quendry_library(<name> SOURCES ... DEPS ...): one static library per source directory.
function(quendry_library name)
  cmake_parse_arguments(Q "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${Q_SOURCES})
  quendry_unity(${name} 8)
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${QUENDRY_WARNINGS})
  target_link_libraries(${name} PUBLIC ${Q_DEPS} PRIVATE ${Q_PRIVATE_DEPS})
endfunction()

# quendry_test(<name> SOURCES ... DEPS ... [RACE pattern...]): a GoogleTest binary registered
# with ctest. RACE names, as gtest filter patterns ("Suite.*", "Suite.Test"; "*" for all), the
# tests that start threads: they get the ctest label "race", which is what the ThreadSanitizer
# build builds and runs (target race_tests, `ctest -L race`). scripts/race-tests.txt lists them,
# and the race stage fails when the two differ.
function(quendry_test name)
  if(NOT QUENDRY_TESTS)
    return()
  endif()
  cmake_parse_arguments(Q "" "" "SOURCES;DEPS;RACE" ${ARGN})
  add_executable(${name} ${Q_SOURCES})
  quendry_unity(${name} 4)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${QUENDRY_WARNINGS})
  target_link_libraries(${name} PRIVATE ${Q_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    QUENDRY_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QUENDRY_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(environment ENVIRONMENT "QUENDRY_DEV=${CMAKE_BINARY_DIR}/bin/quendry-dev")
  if(NOT Q_RACE)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${environment})
    return()
  endif()
  list(JOIN Q_RACE ":" race)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${race}"
    PROPERTIES ${environment} LABELS race)
  if(NOT race STREQUAL "*")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${race}"
      PROPERTIES ${environment})
  endif()
  set_property(GLOBAL APPEND PROPERTY QUENDRY_RACE_TARGETS ${name})
endfunction()

pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(LIBWEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux)
pkg_check_modules(LIBTIFF REQUIRED IMPORTED_TARGET libtiff-4)
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET libcrypto)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
pkg_check_modules(FMT REQUIRED IMPORTED_TARGET fmt)
# The identity of the file system a file lives on: udev's record of a block device, or its probe.
pkg_check_modules(UDEV REQUIRED IMPORTED_TARGET libudev)
pkg_check_modules(BLKID REQUIRED IMPORTED_TARGET blkid)
# GLib's reading of the mount table: which volume trashes the GLib desktops' Trash lists.
pkg_check_modules(GIO_UNIX REQUIRED IMPORTED_TARGET gio-unix-2.0)
find_package(nlohmann_json 3 REQUIRED)
find_library(GIF_LIBRARY gif REQUIRED)
