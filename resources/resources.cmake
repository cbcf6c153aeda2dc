# The executable's resources. The icon group's order (32, 16, 24, 48, 64, 256) is the order
# of the images in the .ico that windres reads, so the .ico is assembled here from the
# product's PNG images; its 32 x 32 image is the one the client also carries as its window icon.
set(TW_RC_COMPANY "brindlemoor")
set(TW_RC_PRODUCT "Tallywren")
set(TW_ICON_GROUP_SIZES 32 16 24 48 64 256)

function(tw_windows_resources target)
  set(images)
  foreach(size ${TW_ICON_GROUP_SIZES})
    if(size EQUAL 32)
      list(APPEND images ${CMAKE_SOURCE_DIR}/icons/32x32.png)
    else()
      list(APPEND images ${CMAKE_SOURCE_DIR}/icons/exe/${size}x${size}.png)
    endif()
  endforeach()

  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(out ${CMAKE_BINARY_DIR}/generated/resources)
  set(TW_RC_ICON ${out}/tallywren.ico)
  set(TW_RC_MANIFEST ${CMAKE_SOURCE_DIR}/resources/tallywren.manifest)
  add_custom_command(
    OUTPUT ${TW_RC_ICON}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/resources/make_icon_group.py ${TW_RC_ICON} ${images}
    DEPENDS ${CMAKE_SOURCE_DIR}/resources/make_icon_group.py ${images}
    COMMENT "Assembling the icon group")
  configure_file(${CMAKE_SOURCE_DIR}/resources/tallywren.rc.in ${out}/tallywren.rc @ONLY)
  set_source_files_properties(${out}/tallywren.rc PROPERTIES OBJECT_DEPENDS "${TW_RC_ICON};${TW_RC_MANIFEST}")
  target_sources(${target} PRIVATE ${out}/tallywren.rc)
endfunction()
