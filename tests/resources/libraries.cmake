# The resource tests read the scripts as windres compiles them.
set(_vrnx_res_dir ${CMAKE_CURRENT_BINARY_DIR}/resources_under_test)
file(GLOB _vrnx_ext_bitmaps CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/resources/bitmaps/*.bmp)
file(GLOB _vrnx_host_bitmaps CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/sim/host/bitmaps/*.bmp)
add_custom_command(
  OUTPUT ${_vrnx_res_dir}/VRNX_EX.res ${_vrnx_res_dir}/sim_host.res
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_vrnx_res_dir}
  COMMAND ${VRNX_WINDRES} -O res -I ${CMAKE_SOURCE_DIR}/src -I ${VRNX_GENERATED_DIR}
          ${CMAKE_SOURCE_DIR}/src/resources/VRNX_EX.rc -o ${_vrnx_res_dir}/VRNX_EX.res
  COMMAND ${VRNX_WINDRES} -O res ${CMAKE_SOURCE_DIR}/sim/host/sim_host.rc
          -o ${_vrnx_res_dir}/sim_host.res
  DEPENDS ${CMAKE_SOURCE_DIR}/src/resources/VRNX_EX.rc
          ${CMAKE_SOURCE_DIR}/src/resources/resource.h
          ${VRNX_GENERATED_DIR}/vrnx_version.h
          ${CMAKE_SOURCE_DIR}/sim/host/sim_host.rc
          ${_vrnx_ext_bitmaps} ${_vrnx_host_bitmaps}
  VERBATIM)
add_custom_target(test_resources_files
                  DEPENDS ${_vrnx_res_dir}/VRNX_EX.res ${_vrnx_res_dir}/sim_host.res)
add_dependencies(test_${layer} test_resources_files)
target_include_directories(test_${layer} PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_definitions(test_${layer} PRIVATE
  VRNX_EX_RES_FILE="${_vrnx_res_dir}/VRNX_EX.res"
  SIM_HOST_RES_FILE="${_vrnx_res_dir}/sim_host.res"
  VRNX_PROJECT_VERSION="${VRNX_VERSION}")
