# Cross-compiling for Windows x64 on Debian with MinGW-w64 (posix thread model: JUCE needs
# std::thread and std::mutex, which the win32 model lacks). Used by tools/windows.sh for the
# product and by tools/windows/deps.sh for the libraries it builds first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZIROVOVED_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZIROVOVED_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZIROVOVED_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${ZIROVOVED_MINGW}-windres)
set(CMAKE_AR ${ZIROVOVED_MINGW}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${ZIROVOVED_MINGW}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries and headers only from the MinGW tree (and the prefixes added to
# CMAKE_PREFIX_PATH); programs from the build machine; packages from both, since JUCE's
# CMake configuration lives in the build machine's tree.
set(CMAKE_FIND_ROOT_PATH /usr/${ZIROVOVED_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# The C and C++ runtimes and winpthreads linked in: what ships imports only Windows' own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs built for Windows run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
