# The fuzz build: every library compiled with libFuzzer's coverage
# instrumentation and the address and undefined-behaviour sanitizers, so the
# fuzz targets in fuzz/ see into all of the code they drive. Needs clang.
if(NOT ZEB_FUZZ)
  return()
endif()

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR
    "ZEB_FUZZ needs clang++ (libFuzzer); configure with CXX=clang++ (found ${CMAKE_CXX_COMPILER_ID})")
endif()
if(ZEB_SANITIZE)
  message(FATAL_ERROR "ZEB_FUZZ brings its own sanitizers; leave ZEB_SANITIZE off")
endif()

add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer)
# The programs built beside the fuzz targets need the sanitizer runtimes too.
add_link_options(-fsanitize=address,undefined)
