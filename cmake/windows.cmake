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
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/fetch-brotli-source ${TW_WINDOWS_DEPS}/brotli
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
