# The Windows build of the tests of what a user sees: GoogleTest from the
# sources Debian ships, cross-compiled; the automation API on the real user32
# (platform/win32/). scripts/test-wine.sh runs the programs under Wine.
set(VRNX_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to cross-compile")
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# GoogleTest is a library of its own (gtest.dll), so that the automation's
# recorders, which route the calls of the program's own code, leave its calls
# (its thread-local watcher thread among them) alone.
set(BUILD_SHARED_LIBS ON)
add_subdirectory(${VRNX_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set(BUILD_SHARED_LIBS OFF)
target_link_options(gtest PRIVATE -static-libgcc -static-libstdc++ -Wl,--exclude-libs,ALL)
add_library(vrnx_gtest_main STATIC ${VRNX_GTEST_SOURCE}/googletest/src/gtest_main.cc)
target_link_libraries(vrnx_gtest_main PUBLIC gtest)
set(VRNX_GTEST_LIBRARIES vrnx_gtest_main)
# The compiler's win32 thread model has no std::mutex; GoogleTest locks with
# its own Windows mutex and needs std::mutex only for its Notification class,
# which comes from a Win32 event instead.
target_compile_definitions(gtest PUBLIC GTEST_HAS_NOTIFICATION_=1)
target_compile_options(gtest PUBLIC -include ${CMAKE_CURRENT_SOURCE_DIR}/gtest_notification_win32.h)
target_compile_options(gtest PRIVATE -Wno-error)

# The simulated host's own rules are tested natively only: they need no
# user and start a thread with std::thread, which this compiler lacks.
set(VRNX_NATIVE_ONLY_TESTS ${CMAKE_CURRENT_SOURCE_DIR}/host/host_rules_test.cpp)
set(VRNX_TEST_DIRS ${CMAKE_CURRENT_SOURCE_DIR}/dialogs ${CMAKE_CURRENT_SOURCE_DIR}/host
                   ${CMAKE_CURRENT_SOURCE_DIR}/scenarios)
