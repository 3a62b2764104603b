# Read after project() in a build with the mingw-w64 toolchain file: the Windows platform files
# have set the library suffixes by then, with import libraries (.dll.a) first. Only static
# archives are taken, so the programs need no DLLs beside them.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
