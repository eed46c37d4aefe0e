# Every dependency comes from the system (Debian packages); nothing is vendored.
add_library(dravik_deps INTERFACE)

find_path(RAPIDJSON_INCLUDE_DIR rapidjson/reader.h
          PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
# RapidJSON is header-only; taking it from the host include folder keeps the
# rest of /usr/include out of the cross build.
if(CMAKE_CROSSCOMPILING)
  set(rapidjson_shadow ${CMAKE_BINARY_DIR}/rapidjson-include)
  file(MAKE_DIRECTORY ${rapidjson_shadow})
  file(CREATE_LINK ${RAPIDJSON_INCLUDE_DIR}/rapidjson ${rapidjson_shadow}/rapidjson SYMBOLIC)
  target_include_directories(dravik_deps SYSTEM INTERFACE ${rapidjson_shadow})
else()
  target_include_directories(dravik_deps SYSTEM INTERFACE ${RAPIDJSON_INCLUDE_DIR})
endif()

# CLI11 reads the terminal client's command line; header-only, so the cross
# build takes the same headers, from a folder that holds only them.
add_library(dravik_cli11 INTERFACE)
find_path(CLI11_INCLUDE_DIR CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
if(CMAKE_CROSSCOMPILING)
  set(cli11_shadow ${CMAKE_BINARY_DIR}/cli11-include)
  file(MAKE_DIRECTORY ${cli11_shadow})
  file(CREATE_LINK ${CLI11_INCLUDE_DIR}/CLI ${cli11_shadow}/CLI SYMBOLIC)
  target_include_directories(dravik_cli11 SYSTEM INTERFACE ${cli11_shadow})
else()
  target_include_directories(dravik_cli11 SYSTEM INTERFACE ${CLI11_INCLUDE_DIR})
endif()

if(WIN32)
  find_library(GCRYPT_LIBRARY NAMES libgcrypt.a gcrypt REQUIRED)
  find_library(GPG_ERROR_LIBRARY NAMES libgpg-error.a gpg-error REQUIRED)
  find_path(GCRYPT_INCLUDE_DIR gcrypt.h REQUIRED)
  target_include_directories(dravik_deps SYSTEM INTERFACE ${GCRYPT_INCLUDE_DIR})
  target_link_libraries(dravik_deps INTERFACE ${GCRYPT_LIBRARY} ${GPG_ERROR_LIBRARY}
                        winhttp ole32 shell32 uuid bcrypt ws2_32 advapi32)
  target_link_options(dravik_deps INTERFACE -static -static-libgcc -static-libstdc++)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(GCRYPT REQUIRED IMPORTED_TARGET libgcrypt)
  find_package(CURL REQUIRED)
  find_package(Threads REQUIRED)
  target_link_libraries(dravik_deps INTERFACE PkgConfig::GCRYPT CURL::libcurl
                        Threads::Threads)
endif()
