# Compiler settings shared by every target of the project.
option(OCULON_WERROR "Treat warnings as errors" ON)
option(OCULON_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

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
