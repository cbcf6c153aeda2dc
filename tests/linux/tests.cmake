# The GTK backend in a test process of its own, under Xvfb. Like the end-to-end tests, not
# in the sanitizer build: the toolkit and engine stacks are not what it checks.
if(NOT TALLYWREN_SANITIZE)
  find_program(TW_LINUX_XVFB_RUN xvfb-run REQUIRED)
  add_executable(backend_linux_tests ${CMAKE_CURRENT_LIST_DIR}/backend_linux_test.cpp)
  target_include_directories(backend_linux_tests PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(backend_linux_tests PRIVATE tw_startup GTest::gtest_main)
  tw_strict(backend_linux_tests)
  set_target_properties(backend_linux_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME linux.backend
    COMMAND ${TW_LINUX_XVFB_RUN} -a -s "-screen 0 1280x800x24 -nolisten tcp" ${CMAKE_BINARY_DIR}/tests/backend_linux_tests)
  set_tests_properties(linux.backend PROPERTIES TIMEOUT 300 ENVIRONMENT
    "HOME=${CMAKE_BINARY_DIR}/tests/backend-home;XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/tests/backend-runtime;WEBKIT_DISABLE_COMPOSITING_MODE=1;LIBGL_ALWAYS_SOFTWARE=1;GDK_BACKEND=x11;NO_AT_BRIDGE=1")
endif()
