# Every dependency comes from the system (Debian packages); nothing is vendored.
#
# A third-party library belongs to one layer, which links it PRIVATE: RapidJSON
# to wire, CLI11 to client, libgcrypt and libcurl to platform. Their headers lie
# in the system's include folders, which every compile searches, so a fence
# keeps them from every other target: for each header of such a library the
# build folder holds a stand-in that stops the compile with an error naming the
# layer it belongs to, and every compile of this build (the tests' and tools'
# too) searches the stand-ins after its own include folders and before the
# system's. The library's own target shows the real headers through a folder of
# links that comes before the fence, so only what links it reaches them.
add_library(dravik_deps INTERFACE)
set(dravik_fence ${CMAKE_BINARY_DIR}/third-party/fence)
file(MAKE_DIRECTORY ${dravik_fence})
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${dravik_fence})

# dravik_third_party(name owner header...): the target dravik_<name> that shows
# the headers (files or folders of them) and their fence, for the layer owner.
function(dravik_third_party name owner)
  set(view ${CMAKE_BINARY_DIR}/third-party/${name})
  file(MAKE_DIRECTORY ${view})
  add_library(dravik_${name} INTERFACE)
  target_include_directories(dravik_${name} SYSTEM INTERFACE ${view})
  foreach(real ${ARGN})
    get_filename_component(entry ${real} NAME)
    file(CREATE_LINK ${real} ${view}/${entry} SYMBOLIC)
    set(headers ${entry})
    if(IS_DIRECTORY ${real})
      file(GLOB_RECURSE headers RELATIVE ${real} ${real}/*)
      list(TRANSFORM headers PREPEND ${entry}/)
    endif()
    foreach(header ${headers})
      file(CONFIGURE OUTPUT ${dravik_fence}/${header} @ONLY
           CONTENT "#error \"<${header}> belongs to src/${owner}: only that layer includes it\"\n")
    endforeach()
  endforeach()
endfunction()

# RapidJSON and CLI11 are header-only, taken from the host's include folder in
# the cross build too, without the rest of /usr/include.
find_path(RAPIDJSON_INCLUDE_DIR rapidjson/reader.h
          PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
dravik_third_party(rapidjson wire ${RAPIDJSON_INCLUDE_DIR}/rapidjson)
find_path(CLI11_INCLUDE_DIR CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
dravik_third_party(cli11 client ${CLI11_INCLUDE_DIR}/CLI)

find_path(GCRYPT_INCLUDE_DIR gcrypt.h REQUIRED)
find_path(GPG_ERROR_INCLUDE_DIR gpg-error.h REQUIRED)
dravik_third_party(gcrypt platform ${GCRYPT_INCLUDE_DIR}/gcrypt.h
                   ${GPG_ERROR_INCLUDE_DIR}/gpg-error.h ${GPG_ERROR_INCLUDE_DIR}/gpgrt.h)

if(WIN32)
  find_library(GCRYPT_LIBRARY NAMES libgcrypt.a gcrypt REQUIRED)
  find_library(GPG_ERROR_LIBRARY NAMES libgpg-error.a gpg-error REQUIRED)
  # libgpg-error's sockets and both libraries' registry reads.
  target_link_libraries(dravik_gcrypt INTERFACE ${GCRYPT_LIBRARY} ${GPG_ERROR_LIBRARY} ws2_32
                        advapi32)
  target_link_options(dravik_deps INTERFACE -static -static-libgcc -static-libstdc++)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(GCRYPT REQUIRED IMPORTED_TARGET libgcrypt)
  target_link_libraries(dravik_gcrypt INTERFACE PkgConfig::GCRYPT)
  find_package(CURL REQUIRED)
  find_path(CURL_HEADERS_DIR curl/curl.h REQUIRED)
  dravik_third_party(curl platform ${CURL_HEADERS_DIR}/curl)
  target_link_libraries(dravik_curl INTERFACE CURL::libcurl)
  find_package(Threads REQUIRED)
  target_link_libraries(dravik_deps INTERFACE Threads::Threads)
endif()
