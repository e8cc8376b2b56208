# Cross-builds for 64-bit Windows with Debian's MinGW-w64 compiler (its POSIX-threads variant,
# which std::thread and std::mutex need).
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/windows-x86_64.cmake -DZOVIZ_WINDOWS_PREFIX=<sdk>/prefix ...
# ZOVIZ_WINDOWS_PREFIX is where scripts/windows-sdk.sh installed Qt, libcrypto, GoogleTest and
# CLI11 for Windows; libraries and packages are looked for there and in the compiler's own root
# only, never among the build machine's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(zoviz_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${zoviz_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${zoviz_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${zoviz_mingw}-windres)
set(CMAKE_AR ${zoviz_mingw}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${zoviz_mingw}-ranlib CACHE FILEPATH "")

if(NOT ZOVIZ_WINDOWS_PREFIX AND DEFINED ENV{ZOVIZ_WINDOWS_PREFIX})
  set(ZOVIZ_WINDOWS_PREFIX "$ENV{ZOVIZ_WINDOWS_PREFIX}")
endif()
# try_compile() projects read this file again; they need the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZOVIZ_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${zoviz_mingw})
if(ZOVIZ_WINDOWS_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${ZOVIZ_WINDOWS_PREFIX}")
  list(APPEND CMAKE_PREFIX_PATH "${ZOVIZ_WINDOWS_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
