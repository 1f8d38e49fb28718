# The host tests load the extension from its library file, as the host does;
# they link the simulated host and driver, never the extension itself.
target_link_libraries(test_${layer} PRIVATE vrnx_simhost)
add_dependencies(test_${layer} VRNX_EX)
