# A front-end address that a C++ string literal would not carry as it stands is refused at
# configure time, with a message naming where it came from and what it holds.
# Run as `cmake -DTW_SOURCE_DIR=<source tree> -P frontend_url_check.cmake`.

if(DEFINED TW_VARIANT_URL)
  # Child run: a build variant's own address, as the e2e and bench builds pass theirs.
  include(${TW_SOURCE_DIR}/cmake/frontend_url.cmake)
  tw_frontend_url_source(unused variant_frontend_url "${TW_VARIANT_URL}")
  return()
endif()

# CMake wraps a message's lines; compare the words alone.
function(words out text)
  string(REGEX REPLACE "[ \n]+" " " text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Each case is a configure of the address check alone, in a child: the refusal is fatal.
function(check_case expect_message)
  execute_process(COMMAND ${CMAKE_COMMAND} ${ARGN} -P ${TW_SOURCE_DIR}/cmake/frontend_url.cmake
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  words(err "${err}")
  if(expect_message STREQUAL "")
    if(NOT rc EQUAL 0)
      message(SEND_ERROR "refused ${ARGN}:\n${err}")
    endif()
  else()
    string(FIND "${err}" "${expect_message}" at)
    if(rc EQUAL 0 OR at EQUAL -1)
      message(SEND_ERROR "expected a refusal with \"${expect_message}\" for ${ARGN}, got (${rc}):\n${err}")
    endif()
  endif()
endfunction()

string(ASCII 9 tab)
string(ASCII 10 newline)
string(ASCII 127 del)
set(url "-DTALLYWREN_FRONTEND_URL=")

check_case("TALLYWREN_FRONTEND_URL holds a quote (\") at byte 25" "${url}https://app.example.com/\"desktop")
check_case("TALLYWREN_FRONTEND_URL holds a backslash (\\) at byte 25" "${url}https://app.example.com/\\tdesktop")
check_case("TALLYWREN_FRONTEND_URL holds a control character (0x09) at byte 25"
           "${url}https://app.example.com/${tab}desktop")
check_case("TALLYWREN_FRONTEND_URL holds a control character (0x0a)" "${url}https://app.example.com/${newline}")
check_case("TALLYWREN_FRONTEND_URL holds a control character (0x7f)" "${url}https://app.example.com/${del}")

# What a URL may hold passes: percent escapes, an apostrophe, characters beyond ASCII.
check_case("" "${url}https://app.tallywren.com/desktop")
check_case("" "${url}https://bücher.example/it's?q=%22a%5Cb%22#top")

# A variant's address goes through the same check and says whose address it is.
execute_process(COMMAND ${CMAKE_COMMAND} -DTW_SOURCE_DIR=${TW_SOURCE_DIR} "-DTW_VARIANT_URL=http://127.0.0.1:1\"/"
                        -P ${CMAKE_CURRENT_LIST_FILE}
                RESULT_VARIABLE rc ERROR_VARIABLE err)
words(err "${err}")
string(FIND "${err}" "The front-end address of variant_frontend_url holds a quote" at)
if(rc EQUAL 0 OR at EQUAL -1)
  message(SEND_ERROR "a variant's quoted address was not refused (${rc}):\n${err}")
endif()
