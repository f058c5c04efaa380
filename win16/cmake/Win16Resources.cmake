# win16_add_resources(target script.rc [DEPENDS file...]): compiles a resource script with the
# resource compiler to a .res image and links that image into `target`, registered with the
# layer through RESOURCE_IMAGE. The script sees the layer's windows.h and its own folder;
# DEPENDS names what else it reads (its headers, icons), so that a change rebuilds it.
find_program(WIN16_WINDRES NAMES x86_64-w64-mingw32-windres i686-w64-mingw32-windres windres REQUIRED)
# Cached, so that the function finds them from every folder that calls it.
set(WIN16_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedResources.cmake CACHE INTERNAL "")
cmake_path(SET WIN16_INCLUDE_DIR NORMALIZE ${CMAKE_CURRENT_LIST_DIR}/../include)
set(WIN16_INCLUDE_DIR ${WIN16_INCLUDE_DIR} CACHE INTERNAL "")

function(win16_add_resources target script)
  cmake_parse_arguments(PARSE_ARGV 2 ARG "" "" "DEPENDS")
  get_filename_component(script_path ${script} ABSOLUTE)
  get_filename_component(script_dir ${script_path} DIRECTORY)
  get_filename_component(script_name ${script_path} NAME_WE)
  set(res ${CMAKE_CURRENT_BINARY_DIR}/${target}_${script_name}.res)
  set(cpp ${CMAKE_CURRENT_BINARY_DIR}/${target}_${script_name}_res.cpp)
  list(TRANSFORM ARG_DEPENDS PREPEND ${script_dir}/ REGEX "^[^/]")
  add_custom_command(
    OUTPUT ${res}
    COMMAND ${WIN16_WINDRES} -O res -I ${WIN16_INCLUDE_DIR} -I ${script_dir} ${script_path} -o ${res}
    DEPENDS ${script_path} ${ARG_DEPENDS} ${WIN16_INCLUDE_DIR}/windows.h
    COMMENT "Compiling resource script ${script_name}.rc"
    VERBATIM)
  add_custom_command(
    OUTPUT ${cpp}
    COMMAND ${CMAKE_COMMAND} -DRES=${res} -DOUT=${cpp} -DSCRIPT=${script_name}.rc -P ${WIN16_EMBED_SCRIPT}
    DEPENDS ${res} ${WIN16_EMBED_SCRIPT}
    VERBATIM)
  target_sources(${target} PRIVATE ${cpp})
endfunction()
