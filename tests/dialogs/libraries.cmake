target_link_libraries(test_${layer} PRIVATE vrnx_ex_core vrnx_simhost)
