target_link_libraries(test_${layer} PRIVATE vrnx_test_fixtures)
