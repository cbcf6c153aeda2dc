# The compiled-in window icon: a host tool decodes icons/32x32.png into a generated source, so
# the pixels the client carries are always those of the committed image.
set(TW_ICON_PNG ${CMAKE_SOURCE_DIR}/icons/32x32.png)
set(TW_ICON_TOOL_SRC ${CMAKE_CURRENT_SOURCE_DIR}/app_context/tools/icon_pixels.cpp)
set(TW_ICON_PIXELS_CPP ${CMAKE_CURRENT_BINARY_DIR}/generated/default_window_icon_pixels.cpp)

if(CMAKE_CROSSCOMPILING)
  # The tool runs on the build machine, so the target compiler cannot build it: compile it here
  # with the host's own compiler and libpng, and again whenever its source changes.
  find_program(TW_HOST_CXX NAMES c++ g++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
  set(TW_ICON_TOOL ${CMAKE_CURRENT_BINARY_DIR}/host/icon_pixels)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/host)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TW_ICON_TOOL_SRC})
  execute_process(
    COMMAND ${TW_HOST_CXX} -std=c++20 -O2 -o ${TW_ICON_TOOL} ${TW_ICON_TOOL_SRC} -lpng
    RESULT_VARIABLE tw_icon_tool_rc
    ERROR_VARIABLE tw_icon_tool_err)
  if(NOT tw_icon_tool_rc EQUAL 0)
    message(FATAL_ERROR "cannot build the host icon tool with ${TW_HOST_CXX}:\n${tw_icon_tool_err}")
  endif()
  set(TW_ICON_TOOL_DEPENDS ${TW_ICON_TOOL})
else()
  find_package(PNG REQUIRED)
  add_executable(tw_icon_pixels ${TW_ICON_TOOL_SRC})
  target_link_libraries(tw_icon_pixels PRIVATE PNG::PNG)
  tw_strict(tw_icon_pixels)
  set(TW_ICON_TOOL $<TARGET_FILE:tw_icon_pixels>)
  set(TW_ICON_TOOL_DEPENDS tw_icon_pixels)
endif()

add_custom_command(
  OUTPUT ${TW_ICON_PIXELS_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
  COMMAND ${TW_ICON_TOOL} ${TW_ICON_PNG} ${TW_ICON_PIXELS_CPP} 32 32
  DEPENDS ${TW_ICON_TOOL_DEPENDS} ${TW_ICON_PNG}
  COMMENT "Generating the compiled-in window icon from icons/32x32.png"
  VERBATIM)
target_sources(tw_app_context PRIVATE ${TW_ICON_PIXELS_CPP})
