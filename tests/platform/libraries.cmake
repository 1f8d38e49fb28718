# The platform tests compile their own resource script and load a small
# library of their own to check LoadLibraryA, DllMain and per-module
# resources.
vrnx_add_resources(vrnx_platform_test_resources ${CMAKE_CURRENT_LIST_DIR}/platform_test.rc
                   PlatformTest)
add_library(PlatformTestDll SHARED ${CMAKE_CURRENT_LIST_DIR}/dll/platform_test_dll.cpp)
target_link_libraries(PlatformTestDll PRIVATE vrnx_platform vrnx_platform_test_resources)
target_link_libraries(test_${layer} PRIVATE vrnx_platform vrnx_platform_test_resources)
add_dependencies(test_${layer} PlatformTestDll)
