# The scenario tests run the built vrnx-sim as a process.
target_compile_definitions(test_${layer} PRIVATE VRNX_SIM_PROGRAM="$<TARGET_FILE:vrnx-sim>")
add_dependencies(test_${layer} vrnx-sim)
# The plot's and the recording's own pieces are tested directly.
target_link_libraries(test_${layer} PRIVATE vrnx_sim_tool_core)
# The install test installs this build into a scratch prefix.
target_compile_definitions(test_${layer} PRIVATE VRNX_BUILD_DIR="${CMAKE_BINARY_DIR}")
# The key table's test compares docs/experiment-file.md with it.
target_compile_definitions(test_${layer} PRIVATE VRNX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
