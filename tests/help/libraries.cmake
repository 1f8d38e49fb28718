# The help tests read the built VRNX_DL.HLP and a help file that the
# generator makes from the test source long_topics.txt.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_vrnx_long_topics ${CMAKE_CURRENT_BINARY_DIR}/long_topics.HLP)
add_custom_command(OUTPUT ${_vrnx_long_topics}
                   COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/hlpgen/hlpgen.py
                           ${CMAKE_CURRENT_LIST_DIR}/long_topics.txt ${_vrnx_long_topics}
                   DEPENDS ${CMAKE_SOURCE_DIR}/tools/hlpgen/hlpgen.py
                           ${CMAKE_CURRENT_LIST_DIR}/long_topics.txt VERBATIM)
add_custom_target(vrnx_help_test_files DEPENDS ${_vrnx_long_topics})
add_dependencies(test_${layer} vrnx_help vrnx_help_test_files)
target_compile_definitions(test_${layer} PRIVATE
  VRNX_HELP_FILE="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/VRNX_DL.HLP"
  VRNX_LONG_TOPICS_FILE="${_vrnx_long_topics}")
