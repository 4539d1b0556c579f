# The Windows x64 build, cross-compiled on Debian with MinGW-w64 (tools/windows.sh, with
# tools/windows/Toolchain.cmake): the one place where it differs from the Linux build.
# This part comes before the plug-in target; WindowsTargets.cmake ends the top-level
# CMakeLists.txt for Windows.
#
# - Image libraries: Debian's JUCE links libpng, libjpeg and zlib from the system instead
#   of its bundled copies. Debian has zlib for MinGW; tools/windows/deps.sh builds the
#   other two from Debian's source packages into ZIROVOVED_WINDOWS_DEPS. All three are
#   linked statically, under the name the Linux build gives its pkg-config target, so the
#   product's link line is the same on both.
# - JUCE's audio codecs are off: the plug-in decodes no audio file, and Debian has no
#   MinGW FLAC, Ogg or Windows Media libraries. (Curl and the web browser are off on
#   every platform.)

set(ZIROVOVED_WINDOWS_DEPS "${CMAKE_BINARY_DIR}/deps/prefix" CACHE PATH
    "Where tools/windows/deps.sh installed libpng and libjpeg for Windows")

foreach(library IN ITEMS libpng16.a libjpeg.a)
    if(NOT EXISTS "${ZIROVOVED_WINDOWS_DEPS}/lib/${library}")
        message(FATAL_ERROR "${library} for Windows is not in ${ZIROVOVED_WINDOWS_DEPS}: run tools/windows/deps.sh first")
    endif()
endforeach()

add_library(PkgConfig::JUCE_SYSTEM_LIBS INTERFACE IMPORTED)
target_include_directories(PkgConfig::JUCE_SYSTEM_LIBS INTERFACE "${ZIROVOVED_WINDOWS_DEPS}/include")
target_link_libraries(PkgConfig::JUCE_SYSTEM_LIBS INTERFACE
    "${ZIROVOVED_WINDOWS_DEPS}/lib/libpng16.a"
    "${ZIROVOVED_WINDOWS_DEPS}/lib/libjpeg.a"
    z)

set(ZIROVOVED_JUCE_CODECS
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0)
