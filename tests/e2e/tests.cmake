# End-to-end: the real client, built with a loopback front-end address, under Xvfb.
# A cache value, so that builds sharing one machine can each take a port of their own.
set(TW_E2E_PORT 47811 CACHE STRING "loopback port of the end-to-end front end")
tw_frontend_url_source(TW_E2E_FRONTEND_URL e2e_frontend_url "http://127.0.0.1:${TW_E2E_PORT}/desktop")
add_executable(tallywren-desktop-e2e ${CMAKE_SOURCE_DIR}/src/main/main.cpp ${TW_E2E_FRONTEND_URL})
target_include_directories(tallywren-desktop-e2e PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(tallywren-desktop-e2e PRIVATE tw_startup)
tw_strict(tallywren-desktop-e2e)

# The same client telling on standard error which road each page call reached the shell by.
add_executable(tallywren-desktop-e2e-traced ${CMAKE_CURRENT_SOURCE_DIR}/e2e/traced_client.cpp ${TW_E2E_FRONTEND_URL})
target_include_directories(tallywren-desktop-e2e-traced PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(tallywren-desktop-e2e-traced PRIVATE tw_startup)
tw_strict(tallywren-desktop-e2e-traced)

# The same client pointed at a loopback HTTPS front end (the TLS test's own certificate).
math(EXPR TW_E2E_TLS_PORT "${TW_E2E_PORT} + 2")
tw_frontend_url_source(TW_E2E_TLS_FRONTEND_URL e2e_tls_frontend_url "https://127.0.0.1:${TW_E2E_TLS_PORT}/desktop")
add_executable(tallywren-desktop-e2e-tls ${CMAKE_SOURCE_DIR}/src/main/main.cpp ${TW_E2E_TLS_FRONTEND_URL})
target_include_directories(tallywren-desktop-e2e-tls PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(tallywren-desktop-e2e-tls PRIVATE tw_startup)
tw_strict(tallywren-desktop-e2e-tls)

# Variants: a window definition the shell refuses; a command that overflows the main stack.
foreach(variant bad_window overflow_main)
  string(REPLACE "_" "-" name ${variant})
  add_executable(tallywren-desktop-${name} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/${variant}.cpp ${TW_E2E_FRONTEND_URL})
  target_include_directories(tallywren-desktop-${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(tallywren-desktop-${name} PRIVATE tw_startup)
  tw_strict(tallywren-desktop-${name})
endforeach()

find_package(X11 REQUIRED)
add_executable(x11_probe ${CMAKE_CURRENT_SOURCE_DIR}/e2e/x11_probe.cpp)
target_link_libraries(x11_probe PRIVATE X11::X11 X11::Xtst)
tw_strict(x11_probe)

foreach(t tallywren-desktop-e2e tallywren-desktop-e2e-traced tallywren-desktop-e2e-tls tallywren-desktop-bad-window tallywren-desktop-overflow-main x11_probe)
  set_target_properties(${t} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endforeach()

# A sanitizer build of the whole web engine stack is not what these tests are about.
if(NOT TALLYWREN_SANITIZE AND NOT TALLYWREN_FUZZ)
  file(GLOB TW_E2E_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_*.py)
  foreach(script ${TW_E2E_TESTS})
    get_filename_component(name ${script} NAME_WE)
    add_test(NAME e2e.${name} COMMAND python3 ${script})
    set_tests_properties(e2e.${name} PROPERTIES RUN_SERIAL TRUE TIMEOUT 300
      ENVIRONMENT "TW_BUILD_DIR=${CMAKE_BINARY_DIR};TW_E2E_PORT=${TW_E2E_PORT};TW_E2E_TLS_PORT=${TW_E2E_TLS_PORT}")
  endforeach()
endif()
