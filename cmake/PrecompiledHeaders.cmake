# Precompiled headers. The standard library, JSON, GoogleTest and Qt are most of what each unity
# batch parses; compiled once per set of targets, they are parsed once per set instead.
#
# orvane_precompiled_headers(<set> <target>...): <set> names a header in cmake/precompiled/. The
# first target given a set compiles its header; every later one reuses that compiled header. GCC
# uses a compiled header only where each macro it was made with is defined alike and where the
# position-independence and sanitizer settings match, so a set holds targets whose definitions
# contain those of its first target; -Winvalid-pch, an error under ORVANE_WERROR, names any that
# do not.
option(ORVANE_PRECOMPILED_HEADERS "Precompile the system headers most sources include" ON)
set(ORVANE_PRECOMPILED_HEADER_DIR ${CMAKE_CURRENT_LIST_DIR}/precompiled)

# GCC 12 keeps no diagnostic pragma in a precompiled header, and libstdc++'s char_traits.h silences
# its own false array-bounds and string-overflow warnings with pragmas: through a precompiled header
# they come back, at -O2, from every std::string concatenation. GCC 13 keeps the pragmas.
function(orvane_precompiled_header_warnings target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
  endif()
endfunction()

function(orvane_precompiled_headers set)
  if(NOT ORVANE_PRECOMPILED_HEADERS)
    return()
  endif()
  get_property(first GLOBAL PROPERTY ORVANE_PRECOMPILED_${set})
  foreach(target IN LISTS ARGN)
    orvane_precompiled_header_warnings(${target})
    if(first)
      target_precompile_headers(${target} REUSE_FROM ${first})
    else()
      target_precompile_headers(${target} PRIVATE ${ORVANE_PRECOMPILED_HEADER_DIR}/${set}.h)
      set(first ${target})
      set_property(GLOBAL PROPERTY ORVANE_PRECOMPILED_${set} ${target})
    endif()
  endforeach()
endfunction()
