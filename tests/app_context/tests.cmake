# The app-context tests decode the icon image on their own (libpng) and compress the sample
# asset table's files (the Brotli encoder, which the client itself never links).
find_package(PNG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
target_link_libraries(unit_tests PRIVATE PNG::PNG PkgConfig::BROTLIENC)
