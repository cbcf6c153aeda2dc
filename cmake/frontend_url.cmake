# The front-end address is a compile-time literal. Each build variant compiles its own copy
# of this one source into its executable, so a test build gets another address without any
# run-time setting.

# The address goes into a C++ string literal as it stands: a quote would end the literal, a
# backslash would start an escape (so "\t" became a tab that the URL parser then drops) and a
# control character has no business in a URL. Such a value is refused here, naming `what`.
function(tw_check_frontend_url what url)
  string(HEX "${url}" hex)
  string(REGEX MATCHALL ".." bytes "${hex}")
  set(position 0)
  foreach(byte IN LISTS bytes)
    math(EXPR position "${position} + 1")
    math(EXPR code "0x${byte}")
    if(code EQUAL 34)
      set(found "a quote (\")")
    elseif(code EQUAL 92)
      set(found "a backslash (\\)")
    elseif(code LESS 32 OR code EQUAL 127)
      set(found "a control character (0x${byte})")
    else()
      continue()
    endif()
    message(FATAL_ERROR "${what} holds ${found} at byte ${position}. The front-end address is "
                        "compiled into a string literal and may hold no quote, backslash or control "
                        "character; percent-encode it in the URL instead.")
  endforeach()
endfunction()

function(tw_frontend_url_source out_var name url)
  tw_check_frontend_url("The front-end address of ${name}" "${url}")
  set(TW_FRONTEND_URL_VALUE "${url}")
  set(path ${CMAKE_BINARY_DIR}/generated/${name}.cpp)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/frontend_url.cpp.in ${path} @ONLY)
  set(${out_var} ${path} PARENT_SCOPE)
endfunction()

# The cache value itself, before any variant or compile definition uses it.
tw_check_frontend_url(TALLYWREN_FRONTEND_URL "${TALLYWREN_FRONTEND_URL}")
