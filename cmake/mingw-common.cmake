# The posix threads variant of the compilers: std::thread and friends need it.
set(CMAKE_C_COMPILER ${BOMCUT_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BOMCUT_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${BOMCUT_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${BOMCUT_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# GCC 12 warns of overlapping copies inside std::string's own inline code wherever an
# optimised build appends to a string (a false positive, fixed in GCC 13): the warning says
# nothing of this program's code, and every build is meant to build without warnings.
foreach(config RELEASE RELWITHDEBINFO MINSIZEREL)
  set(CMAKE_CXX_FLAGS_${config}_INIT "-Wno-restrict")
endforeach()
