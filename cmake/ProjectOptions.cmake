# Compiler settings shared by every target of the project.
option(OCULON_WERROR "Treat warnings as errors" ON)
option(OCULON_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(OCULON_FUZZ "Build the libFuzzer targets, with everything they reach instrumented and sanitized (clang)" OFF)

add_library(project_options INTERFACE)
target_compile_options(project_options INTERFACE -Wall -Wextra)
if(OCULON_WERROR)
  target_compile_options(project_options INTERFACE -Werror)
endif()

if(WIN32)
  target_compile_definitions(project_options INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
  # Programs stand alone: no compiler DLLs beside them.
  target_link_options(project_options INTERFACE -static -static-libgcc -static-libstdc++)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    # SSE2 doubles round as doubles; x87 extended precision would change truncated products.
    target_compile_options(project_options INTERFACE -msse2 -mfpmath=sse)
  endif()
endif()

if(OCULON_SANITIZE)
  target_compile_options(project_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(project_options INTERFACE -fsanitize=address,undefined)
endif()

if(OCULON_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "the fuzz targets need clang's libFuzzer: configure them with the fuzz preset")
  endif()
  # Beyond undefined behaviour: a float that does not fit its integer, and the integer checks,
  # whose reports of intended wrap-arounds sanitizer-ignorelist.txt drops. The list's hash is
  # part of the flags, so that a change to it compiles again what it applies to.
  set(OCULON_FUZZ_SANITIZERS address,undefined,float-cast-overflow,integer)
  set(ignorelist ${PROJECT_SOURCE_DIR}/tests/fuzz/sanitizer-ignorelist.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ignorelist})
  file(SHA1 ${ignorelist} ignorelistHash)
  string(SUBSTRING ${ignorelistHash} 0 12 ignorelistHash)
  target_compile_options(project_options INTERFACE
    -fsanitize=fuzzer-no-link,${OCULON_FUZZ_SANITIZERS} -fno-sanitize-recover=all -fno-omit-frame-pointer
    -fsanitize-ignorelist=${ignorelist} -DOCULON_SANITIZER_IGNORELIST=${ignorelistHash})
  target_link_options(project_options INTERFACE -fsanitize=${OCULON_FUZZ_SANITIZERS})
endif()
