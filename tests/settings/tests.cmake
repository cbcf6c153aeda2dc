# The settings built with a front-end literal that does not parse: run as a child process
# by the unit tests to watch the fatal stop.
tw_frontend_url_source(TW_BAD_FRONTEND_URL settings_bad_frontend_url "https://exa mple.com/desktop")
add_executable(settings_bad_frontend ${CMAKE_CURRENT_SOURCE_DIR}/settings/bad_frontend.cpp ${TW_BAD_FRONTEND_URL})
target_include_directories(settings_bad_frontend PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(settings_bad_frontend PRIVATE tw_app_context)
tw_strict(settings_bad_frontend)
set_target_properties(settings_bad_frontend PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
add_dependencies(unit_tests settings_bad_frontend)
