# The front-end address is a compile-time literal. Each build variant compiles its own copy
# of this one source into its executable, so a test build gets another address without any
# run-time setting.
function(tw_frontend_url_source out_var name url)
  set(TW_FRONTEND_URL_VALUE "${url}")
  set(path ${CMAKE_BINARY_DIR}/generated/${name}.cpp)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/frontend_url.cpp.in ${path} @ONLY)
  set(${out_var} ${path} PARENT_SCOPE)
endfunction()
