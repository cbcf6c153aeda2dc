# What the Windows build needs beyond its compiler: the third-party libraries that Debian
# ships for Linux only, built or copied into the build tree, and the image settings of our
# executables. Included by src/CMakeLists.txt when the target system is Windows.
set(TW_WINDOWS_DEPS ${CMAKE_BINARY_DIR}/_deps)

# nlohmann-json is header-only: a copy of the host's headers, so that no other host header
# can come along on the include path.
set(TW_NLOHMANN_INCLUDE ${TW_WINDOWS_DEPS}/nlohmann-json/include)
if(NOT EXISTS ${TW_NLOHMANN_INCLUDE}/nlohmann/json.hpp)
  if(NOT EXISTS /usr/include/nlohmann/json.hpp)
    message(FATAL_ERROR "nlohmann-json headers not found (Debian package nlohmann-json3-dev)")
  endif()
  file(COPY /usr/include/nlohmann DESTINATION ${TW_NLOHMANN_INCLUDE})
endif()
add_library(tw_nlohmann_json INTERFACE)
target_include_directories(tw_nlohmann_json SYSTEM INTERFACE ${TW_NLOHMANN_INCLUDE})
add_library(nlohmann_json::nlohmann_json ALIAS tw_nlohmann_json)

# The Brotli decoder from Debian's source package, fetched once per build tree.
set(TW_BROTLI_STAMP ${TW_WINDOWS_DEPS}/brotli/source-folder)
if(NOT EXISTS ${TW_BROTLI_STAMP})
  execute_process(
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/fetch-debian-source brotli ${TW_WINDOWS_DEPS}/brotli c/include/brotli/decode.h
    OUTPUT_VARIABLE brotli_folder OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE brotli_rc)
  if(NOT brotli_rc EQUAL 0)
    message(FATAL_ERROR "could not fetch the brotli source package")
  endif()
  file(WRITE ${TW_BROTLI_STAMP} "${brotli_folder}")
endif()
file(READ ${TW_BROTLI_STAMP} TW_BROTLI_SOURCE)
file(GLOB TW_BROTLI_DEC_SRC ${TW_BROTLI_SOURCE}/c/common/*.c ${TW_BROTLI_SOURCE}/c/dec/*.c)
add_library(tw_brotlidec STATIC ${TW_BROTLI_DEC_SRC})
target_include_directories(tw_brotlidec SYSTEM PUBLIC ${TW_BROTLI_SOURCE}/c/include)
# The same name the Linux build gets from pkg-config.
add_library(PkgConfig::BROTLIDEC ALIAS tw_brotlidec)

# libidn2 for domain-to-ASCII: the system's IdnToAscii maps by IDNA2003, where ß becomes "ss",
# not by UTS #46 non-transitional processing. Built once per build tree from Debian's source
# package, with its bundled Unicode string routines, as a static archive.
set(TW_IDN2_PREFIX ${TW_WINDOWS_DEPS}/libidn2/install)
if(NOT EXISTS ${TW_IDN2_PREFIX}/lib/libidn2.a)
  message(STATUS "Building libidn2 for Windows (once per build tree)")
  execute_process(
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/build-libidn2 ${TW_WINDOWS_DEPS}/libidn2 ${TW_IDN2_PREFIX}
    RESULT_VARIABLE idn2_rc)
  if(NOT idn2_rc EQUAL 0)
    message(FATAL_ERROR "could not build libidn2 for Windows")
  endif()
endif()
add_library(tw_idn2 STATIC IMPORTED)
set_target_properties(tw_idn2 PROPERTIES
  IMPORTED_LOCATION ${TW_IDN2_PREFIX}/lib/libidn2.a
  INTERFACE_INCLUDE_DIRECTORIES ${TW_IDN2_PREFIX}/include
  INTERFACE_COMPILE_DEFINITIONS IDN2_STATIC)
add_library(PkgConfig::IDN2 ALIAS tw_idn2)

# Win32 declarations of Windows 10 and later; functions newer than Windows 7 are looked up
# at run time all the same.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)

enable_language(RC)

# The image settings of a windowed client: GUI subsystem 6.0, 1 MiB stack reserved with
# 4 KiB committed, high-entropy ASLR, DEP, terminal-server aware.
function(tw_windows_image target)
  target_link_options(${target} PRIVATE
    -mwindows
    -Wl,--subsystem,windows:6.0
    -Wl,--major-os-version,6 -Wl,--minor-os-version,0
    "SHELL:-Xlinker --stack -Xlinker 1048576,4096"
    -Wl,--high-entropy-va -Wl,--dynamicbase -Wl,--nxcompat -Wl,--tsaware)
endfunction()
