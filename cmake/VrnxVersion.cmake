# The release's version and what makes two builds of one commit give the
# same bytes.
#
# VRNX_VERSION is the project's version unless VRNX_VERSION_OVERRIDE names
# another (the installer checks build an older release with it). The
# resource scripts include the generated vrnx_version.h for their
# VERSIONINFO.
set(VRNX_VERSION_OVERRIDE "" CACHE STRING
    "Version the release is stamped with instead of the project's (MAJOR.MINOR.PATCH)")
if(VRNX_VERSION_OVERRIDE)
  if(NOT VRNX_VERSION_OVERRIDE MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "VRNX_VERSION_OVERRIDE must be MAJOR.MINOR.PATCH, not ${VRNX_VERSION_OVERRIDE}")
  endif()
  set(VRNX_VERSION ${VRNX_VERSION_OVERRIDE})
  set(VRNX_VERSION_MAJOR ${CMAKE_MATCH_1})
  set(VRNX_VERSION_MINOR ${CMAKE_MATCH_2})
  set(VRNX_VERSION_PATCH ${CMAKE_MATCH_3})
else()
  set(VRNX_VERSION ${PROJECT_VERSION})
  set(VRNX_VERSION_MAJOR ${PROJECT_VERSION_MAJOR})
  set(VRNX_VERSION_MINOR ${PROJECT_VERSION_MINOR})
  set(VRNX_VERSION_PATCH ${PROJECT_VERSION_PATCH})
endif()

# One fixed date for everything the build stamps (the help file's date):
# SOURCE_DATE_EPOCH when the caller sets it, else the time of the commit
# checked out, else 0 outside a git checkout.
set(VRNX_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
if(NOT VRNX_SOURCE_DATE_EPOCH)
  set(VRNX_SOURCE_DATE_EPOCH 0)
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE logged ERROR_QUIET)
    if(logged EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
      set(VRNX_SOURCE_DATE_EPOCH ${commit_time})
    endif()
  endif()
endif()

set(VRNX_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/vrnx_version.h.in ${VRNX_GENERATED_DIR}/vrnx_version.h @ONLY)
# For scripts/check-release.sh, which builds the same sources elsewhere with
# the same date.
file(WRITE ${VRNX_GENERATED_DIR}/source_date_epoch.txt "${VRNX_SOURCE_DATE_EPOCH}\n")

if(WIN32)
  # What is shipped names no build folder (__FILE__, debug info) and holds no
  # link time in its PE headers, so one commit links to the same bytes
  # wherever it is built. The native build keeps its paths for debuggers.
  add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=
                      -ffile-prefix-map=${CMAKE_BINARY_DIR}/=)
  add_link_options(-Wl,--no-insert-timestamp)
endif()
