# The trace format and the calls' capture are tested directly.
target_link_libraries(test_${layer} PRIVATE vrnx_trace_format)
