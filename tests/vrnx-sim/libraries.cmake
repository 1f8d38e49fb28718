# The scenario tests run the built vrnx-sim as a process.
target_compile_definitions(test_${layer} PRIVATE VRNX_SIM_PROGRAM="$<TARGET_FILE:vrnx-sim>")
add_dependencies(test_${layer} vrnx-sim)
# The plot's and the recording's own pieces are tested directly.
target_link_libraries(test_${layer} PRIVATE vrnx_sim_tool_core)
# The install test installs this build into a scratch prefix.
target_compile_definitions(test_${layer} PRIVATE VRNX_BUILD_DIR="${CMAKE_BINARY_DIR}")
# The key table's test compares docs/experiment-file.md with it.
target_compile_definitions(test_${layer} PRIVATE VRNX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
# The shim the durability tests preload into vrnx-sim: it logs and cuts short
# the calls that make files last. Built without the sanitizers, which would
# want to come first in the process.
add_library(vrnx_sim_fs_shim SHARED ${CMAKE_CURRENT_SOURCE_DIR}/vrnx-sim/shim/fs_calls_shim.cpp)
set_property(TARGET vrnx_sim_fs_shim PROPERTY COMPILE_OPTIONS -Wall -Wextra -Werror)
set_property(TARGET vrnx_sim_fs_shim PROPERTY LINK_OPTIONS "")
target_link_libraries(vrnx_sim_fs_shim PRIVATE dl)
add_dependencies(test_${layer} vrnx_sim_fs_shim)
target_compile_definitions(test_${layer} PRIVATE VRNX_SIM_FS_SHIM="$<TARGET_FILE:vrnx_sim_fs_shim>")
# Traces are made and changed by the tests through the format's own reader and writer.
target_link_libraries(test_${layer} PRIVATE vrnx_trace_format)
