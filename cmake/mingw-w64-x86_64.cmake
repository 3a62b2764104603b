# Cross-builds for 64-bit Windows with Debian's mingw-w64 toolchain (posix thread model, for
# std::thread). QF_MINGW_PREFIX is the folder scripts/windows/deps.sh built the libraries into.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(QF_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QF_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QF_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QF_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${QF_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${QF_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT QF_MINGW_PREFIX AND DEFINED ENV{QF_MINGW_PREFIX})
  set(QF_MINGW_PREFIX $ENV{QF_MINGW_PREFIX})
endif()
# Try-compile projects see the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QF_MINGW_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${QF_MINGW_TRIPLE} ${QF_MINGW_PREFIX})
set(CMAKE_PREFIX_PATH ${QF_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Everything links statically: the programs run without DLLs beside them.
set(CMAKE_PROJECT_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/mingw-w64-static.cmake)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# pkg-config reads only the prefix's .pc files, with the libraries' private dependencies.
if(QF_MINGW_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${QF_MINGW_PREFIX}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(PKG_CONFIG_ARGN --static)
