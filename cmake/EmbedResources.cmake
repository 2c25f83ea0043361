# oculon_embed_resources(<target> <type> <id> <file> [<type> <id> <file> ...])
#
# Gives a host program its resources, which the Windows build carries in its .rc file: the
# generated source defines platform::LoadResourceData for the program.
set(OCULON_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_resources_gen.cmake)

function(oculon_embed_resources target)
  set(entries ${ARGN})
  list(LENGTH entries count)
  math(EXPR remainder "${count} % 3")
  if(count EQUAL 0 OR NOT remainder EQUAL 0)
    message(FATAL_ERROR "oculon_embed_resources: expected <type> <id> <file> triples")
  endif()
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  set(files)
  set(list)
  while(entries)
    list(POP_FRONT entries type id file)
    get_filename_component(file ${file} ABSOLUTE)
    list(APPEND files ${file})
    list(APPEND list "${type}|${id}|${file}")
  endwhile()
  string(REPLACE ";" "," list_text "${list}")
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} "-DOUTPUT=${output}" "-DRESOURCES=${list_text}" -P ${OCULON_EMBED_SCRIPT}
    DEPENDS ${files} ${OCULON_EMBED_SCRIPT}
    COMMENT "Embedding resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
