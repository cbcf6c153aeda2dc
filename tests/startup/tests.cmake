# Start-up variants: the real start-up sequence linked with a failing seam, and a probe of
# the runtime's fatal paths. They are run as child processes by the unit tests.
tw_frontend_url_source(TW_STARTUP_FRONTEND_URL startup_frontend_url "${TALLYWREN_FRONTEND_URL}")
foreach(variant failing_context refusing_thread rt_probe)
  add_executable(startup_${variant} ${CMAKE_CURRENT_SOURCE_DIR}/startup/${variant}.cpp ${TW_STARTUP_FRONTEND_URL})
  target_include_directories(startup_${variant} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(startup_${variant} PRIVATE tw_startup)
  tw_strict(startup_${variant})
  set_target_properties(startup_${variant} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_dependencies(unit_tests startup_${variant})
endforeach()
