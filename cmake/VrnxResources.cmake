# vrnx_add_resources(<target> <rc file> <symbol prefix>)
# Compiles a resource script with windres. On Windows the result is linked as
# the module's resources; natively the compiled .res bytes become a static
# library that registers them with the headless platform layer.
#
# The resource object references nothing and nothing references it, so a
# plain archive member would be dropped by the linker: <target> is an
# interface target that links the archive whole.
set(VRNX_RESOURCES_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/VrnxEmbedResources.cmake)

function(vrnx_add_resources target rcfile prefix)
  get_filename_component(rc_abs ${rcfile} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(rc_dir ${rc_abs} DIRECTORY)
  get_filename_component(rc_name ${rc_abs} NAME_WE)
  # windres has no dependency output; rebuild when anything beside the
  # script (headers, bitmaps) changes.
  file(GLOB_RECURSE rc_deps CONFIGURE_DEPENDS ${rc_dir}/*)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
  set(windres_args --include-dir=${rc_dir} --include-dir=${CMAKE_SOURCE_DIR}/src
                   --include-dir=${VRNX_GENERATED_DIR} -i ${rc_abs})

  if(VRNX_NATIVE)
    set(res ${out_dir}/${rc_name}.res)
    set(cpp ${out_dir}/${rc_name}_res.cpp)
    add_custom_command(OUTPUT ${res}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
                       COMMAND ${VRNX_WINDRES} ${windres_args} -O res -o ${res}
                       DEPENDS ${rc_abs} ${rc_deps} ${VRNX_GENERATED_DIR}/vrnx_version.h
                       WORKING_DIRECTORY ${rc_dir}
                       COMMENT "Compiling resources ${rc_name}.rc")
    add_custom_command(OUTPUT ${cpp}
                       COMMAND ${CMAKE_COMMAND} -DRES=${res} -DOUT=${cpp} -DPREFIX=${prefix}
                               -P ${VRNX_RESOURCES_EMBED_SCRIPT}
                       DEPENDS ${res} ${VRNX_RESOURCES_EMBED_SCRIPT}
                       COMMENT "Embedding resources ${rc_name}.res")
    add_library(${target}_archive STATIC ${cpp})
    target_link_libraries(${target}_archive PRIVATE vrnx_platform)
  else()
    set(obj ${out_dir}/${rc_name}.res.obj)
    add_custom_command(OUTPUT ${obj}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
                       COMMAND ${VRNX_WINDRES} ${windres_args} -O coff -o ${obj}
                       DEPENDS ${rc_abs} ${rc_deps} ${VRNX_GENERATED_DIR}/vrnx_version.h
                       WORKING_DIRECTORY ${rc_dir}
                       COMMENT "Compiling resources ${rc_name}.rc")
    set_source_files_properties(${obj} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
    add_library(${target}_archive STATIC ${obj})
    set_target_properties(${target}_archive PROPERTIES LINKER_LANGUAGE C)
  endif()

  add_library(${target} INTERFACE)
  target_link_libraries(${target} INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}_archive>")
endfunction()
