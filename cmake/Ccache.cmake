# Compiles through ccache when it is installed, with settings that belong to the project rather
# than to ~/.config/ccache: paths under the source tree are hashed relative to it, so that a
# clone in another folder (CI's, a second worktree) reuses the objects of this one.
find_program(CCACHE_PROGRAM ccache)
if(NOT CCACHE_PROGRAM)
  return()
endif()

# base_dir turns absolute paths under the source tree into relative ones before hashing. With -g
# the working directory is hashed too, after the prefix map below is applied to it.
# pch_defines,time_macros let ccache cache compilations that use a precompiled header.
set(CMAKE_CXX_COMPILER_LAUNCHER
    ${CMAKE_COMMAND} -E env
    "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}"
    "CCACHE_SLOPPINESS=pch_defines,time_macros"
    ${CCACHE_PROGRAM})

# Debug information and __FILE__ name source files relative to the source tree, whichever folder
# it was cloned to.
add_compile_options("-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=")

# clang stamps a precompiled header with its headers' times and rejects it when they differ,
# which they do for one restored from the cache into another build tree.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
endif()
