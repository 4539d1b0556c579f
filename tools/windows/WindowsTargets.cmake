# The end of the top-level CMakeLists.txt for Windows x64 (see Windows.cmake): the VST3
# and the Standalone are all it builds, with their zip and their tests under Wine. Not
# built for Windows: the LV2 wrapper (no Windows host needs it), the renderer (libsndfile
# and its codecs have no MinGW build in Debian), the developer tools, the Linux host tests,
# the benchmarks and the fuzzers.

include(packaging/windows/Package.cmake)

if(ZIROVOVED_BUILD_TESTS)
    enable_testing()
    add_subdirectory(tests/windows)
endif()

include(tools/Warnings.cmake)
