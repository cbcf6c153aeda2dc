# Page scripts in a real JavaScript engine: a small tool writes the scripts exactly as the
# client renders them (with a fixed test key), then node's test runner checks them with jsdom.
if(CMAKE_CROSSCOMPILING)
  return()
endif()
find_program(TW_NODE node REQUIRED)

tw_frontend_url_source(TW_JS_FRONTEND_URL js_frontend_url "${TALLYWREN_FRONTEND_URL}")
add_executable(render_page_scripts ${CMAKE_CURRENT_LIST_DIR}/render_page_scripts.cpp ${TW_JS_FRONTEND_URL})
target_include_directories(render_page_scripts PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(render_page_scripts PRIVATE tw_shell)
tw_strict(render_page_scripts)
set_target_properties(render_page_scripts PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

set(TW_RENDERED_SCRIPTS ${CMAKE_BINARY_DIR}/tests/js/rendered)
add_test(NAME js_render_page_scripts COMMAND render_page_scripts ${TW_RENDERED_SCRIPTS})
set_tests_properties(js_render_page_scripts PROPERTIES FIXTURES_SETUP tw_rendered_scripts)

file(GLOB TW_JS_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.test.js)
add_test(NAME js_page_scripts COMMAND ${TW_NODE} --test ${TW_JS_TESTS}
         WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
set_tests_properties(js_page_scripts PROPERTIES
  FIXTURES_REQUIRED tw_rendered_scripts
  ENVIRONMENT "TW_RENDERED_SCRIPTS=${TW_RENDERED_SCRIPTS}"
  TIMEOUT 120)
