# The scenarios link the extension and start it through the simulated host,
# so that assertions can look at the registry behind what the user sees.
target_link_libraries(test_${layer} PRIVATE vrnx_test_fixtures)
