# vrnx_add_resources(<target> <rc file> <symbol prefix>)
# Compiles a resource script with windres. On Windows the result is linked as
# the module's resources; natively the compiled .res bytes become a static
# library that registers them with the headless platform layer.
# (Filled in by the platform layer.)
function(vrnx_add_resources target rcfile prefix)
  message(FATAL_ERROR "vrnx_add_resources is not written yet")
endfunction()
