# Cross build for 64-bit Windows with Debian's MinGW-w64. The -posix compilers are the
# ones with std::thread/std::mutex (winpthreads); Qt for MinGW is built with them too.
#
# Qt for Windows: pass its prefix in CMAKE_PREFIX_PATH (the windows preset does) and the
# host tools' prefix in QT_HOST_PATH (/usr: Debian's qt6-base-dev-tools, same version).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KR_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KR_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KR_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KR_MINGW_TRIPLET}-windres)
set(CMAKE_AR /usr/bin/${KR_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${KR_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")

# Libraries and headers come from the MinGW sysroot and the Qt prefixes given; programs
# (moc, rcc, …) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${KR_MINGW_TRIPLET})
foreach(prefix IN LISTS CMAKE_PREFIX_PATH)
    list(APPEND CMAKE_FIND_ROOT_PATH "${prefix}")
endforeach()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Try-compiles see the same prefixes.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CMAKE_PREFIX_PATH)
