# Shared build settings and helpers for every layer.

add_library(vostrel_warnings INTERFACE)
target_compile_options(vostrel_warnings INTERFACE -Wall -Wextra -Wpedantic)

# Results must not depend on whether the compiler chooses to fuse a multiply and an add: a
# fused one rounds once, so any kernel built for an instruction set with FMA would give other
# bits than the plain loops. The baseline x86-64 has no FMA, so this changes no code there.
add_compile_options(-ffp-contract=off)

if(VOSTREL_SANITIZE)
  # Tests that compare thousands of cases bit for bit run fewer of them under the sanitizers,
  # which look for memory and thread faults, not for a differing bit.
  add_compile_definitions(VOSTREL_SANITIZED=1)
  add_compile_options(-fsanitize=${VOSTREL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${VOSTREL_SANITIZE})
endif()

if(VOSTREL_FUZZ)
  # Coverage for the code under test too, or the fuzzers only see their harness.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# vostrel_add_library(NAME SOURCES... DEPS ...): one static library per layer;
# includes are rooted at the repository (`#include "environment/vec2.hpp"`).
function(vostrel_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE vostrel_warnings)
endfunction()

# vostrel_add_test(NAME SOURCES... DEPS ... [LABELS ...]): one GoogleTest binary,
# registered with CTest case by case. Tests run from the binary directory.
function(vostrel_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main vostrel_warnings)
  target_compile_definitions(${name} PRIVATE VOSTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set(labels ${ARG_LABELS})
  if(NOT labels)
    set(labels unit)
  endif()
  gtest_discover_tests(${name} PROPERTIES LABELS "${labels}" DISCOVERY_TIMEOUT 60)
endfunction()

# vostrel_check_no_link(TARGET PATTERN): fails the configuration when TARGET or anything it links,
# directly or through other targets, matches PATTERN. Keeps a layer free of a dependency its
# tests and tools should not need.
function(vostrel_check_no_link target pattern)
  set(pending ${target})
  set(seen "")
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    if(current MATCHES "${pattern}")
      message(FATAL_ERROR "${target} must not link ${current}")
    endif()
    if(TARGET ${current})
      get_target_property(links ${current} INTERFACE_LINK_LIBRARIES)
      if(links)
        foreach(link IN LISTS links)
          # Private dependencies of static libraries show up as $<LINK_ONLY:name>.
          string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
          list(APPEND pending ${link})
        endforeach()
      endif()
    endif()
  endwhile()
endfunction()

# vostrel_position_independent(TARGET): builds every static library of the project that TARGET
# links, directly or through others, as position-independent code, for a shared module.
# Inlining within a library is kept (no semantic interposition).
function(vostrel_position_independent target)
  get_target_property(pending ${target} LINK_LIBRARIES)
  set(seen "")
  while(pending)
    list(POP_FRONT pending current)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" current "${current}")
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(imported ${current} IMPORTED)
    get_target_property(type ${current} TYPE)
    if(imported OR NOT type STREQUAL "STATIC_LIBRARY")
      continue()
    endif()
    set_target_properties(${current} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_compile_options(${current} PRIVATE $<$<CXX_COMPILER_ID:GNU,Clang>:-fno-semantic-interposition>)
    get_target_property(links ${current} LINK_LIBRARIES)
    if(links)
      list(APPEND pending ${links})
    endif()
  endwhile()
endfunction()
