# The driver tests call the simulated driver directly and read its control API.
target_link_libraries(test_${layer} PRIVATE vrnx_sim_driver)
target_include_directories(test_${layer} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../src)
target_compile_definitions(test_${layer} PRIVATE
  VRNX_DRIVER_IMPORT_DEF="${CMAKE_CURRENT_LIST_DIR}/../../src/driver/VRNXX_import.def")
