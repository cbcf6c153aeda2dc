# The Windows build, checked from the Linux build: the windows preset is built as the first
# test (a fixture), then the client's image is inspected with pefile and the test programs run
# under Wine in a fresh prefix of this build tree. The Windows programs do not depend on the
# Linux build's options, so the sanitizer build leaves them out rather than run them twice.
if(NOT TALLYWREN_SANITIZE)
  set(TW_WINDOWS_BUILD ${CMAKE_SOURCE_DIR}/build/windows)
  find_program(TW_WINE wine REQUIRED)
  find_program(TW_WINESERVER wineserver REQUIRED)
  find_program(TW_XVFB_RUN xvfb-run REQUIRED)
  # Debian's interpreter: python3-pefile is installed for it.
  find_program(TW_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
  set(TW_WINE_ENV
    WINEPREFIX=${CMAKE_BINARY_DIR}/wine
    WINEDEBUG=-all
    # No prompt to install the .NET and HTML engines into the prefix.
    WINEDLLOVERRIDES=mscoree,mshtml=)

  # A fresh tree also builds libidn2 for Windows first.
  add_test(NAME windows.build
    COMMAND sh -c "${CMAKE_COMMAND} --preset windows >/dev/null && ${CMAKE_COMMAND} --build --preset windows"
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(windows.build PROPERTIES FIXTURES_SETUP tw_windows_build TIMEOUT 2700)

  add_test(NAME windows.wine_prefix COMMAND ${CMAKE_CURRENT_LIST_DIR}/wine-prefix)
  add_test(NAME windows.wine_stop COMMAND sh -c "${TW_WINESERVER} -k 2>/dev/null || true")
  set_tests_properties(windows.wine_prefix PROPERTIES FIXTURES_SETUP tw_wine ENVIRONMENT "${TW_WINE_ENV}" TIMEOUT 300)
  set_tests_properties(windows.wine_stop PROPERTIES FIXTURES_CLEANUP tw_wine ENVIRONMENT "${TW_WINE_ENV}")

  add_test(NAME windows.image
    COMMAND ${TW_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/image_check.py
            ${TW_WINDOWS_BUILD}/tallywren-desktop.exe ${TW_WINDOWS_BUILD}/tests/windows_probe.exe)
  # Windows' windows need a display under Wine.
  add_test(NAME windows.under_wine
    COMMAND ${TW_XVFB_RUN} -a -s "-screen 0 1920x1080x24" ${TW_WINE} ${TW_WINDOWS_BUILD}/tests/windows_tests.exe)
  set_tests_properties(windows.image windows.under_wine PROPERTIES
    FIXTURES_REQUIRED "tw_windows_build;tw_wine" ENVIRONMENT "${TW_WINE_ENV}" TIMEOUT 600)
endif()
