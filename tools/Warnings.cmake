# Keeps the build log to our own code: it compiles without a warning at the project's
# warning level (JUCE's recommended flags), and a new warning stops the build.
#
# JUCE is compiled inside our own targets (juce_add_plugin hands each module's source
# files to the plug-in's shared code, the wrappers and the host test), so its warnings
# cannot be kept out by target. Instead:
# - JUCE's include folders become system include folders, whose warnings compilers do
#   not report, in every target that uses them;
# - JUCE's module source files, which are compiled files rather than included headers,
#   are compiled with warnings off;
# - everything else is ours and is compiled with warnings as errors, so the gate holds
#   in every build (the Release build, the sanitizer and fuzzing builds with clang)
#   without scanning logs, and also for objects that an incremental build does not
#   recompile (CMake's COMPILE_WARNING_AS_ERROR, from CMake 3.24). To build anyway with
#   a compiler that finds something new, configure with -DZIROVOVED_WARNINGS_AS_ERRORS=OFF
#   (or cmake's --compile-no-warning-as-error).
#
# Included at the end of the top-level CMakeLists.txt, once every target exists.

option(ZIROVOVED_WARNINGS_AS_ERRORS "Fail the build on a compiler warning in the project's own code" ON)

function(zirovoved_directories root result)
    set(found "${root}")
    get_property(children DIRECTORY "${root}" PROPERTY SUBDIRECTORIES)
    foreach(child IN LISTS children)
        zirovoved_directories("${child}" below)
        list(APPEND found ${below})
    endforeach()
    set(${result} ${found} PARENT_SCOPE)
endfunction()

zirovoved_directories("${CMAKE_SOURCE_DIR}" zirovoved_source_dirs)

# find_package(JUCE) creates one interface target per module (juce_core, ...) and a few
# for the plug-in SDKs' headers (juce_vst3_headers, ...), all named juce_*.
get_property(zirovoved_top_targets DIRECTORY "${CMAKE_SOURCE_DIR}" PROPERTY BUILDSYSTEM_TARGETS)
foreach(target IN LISTS zirovoved_top_targets)
    if(target MATCHES "^juce_")
        get_target_property(includes ${target} INTERFACE_INCLUDE_DIRECTORIES)
        if(includes)
            set_property(TARGET ${target} APPEND PROPERTY INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${includes})
        endif()
    endif()
endforeach()

# Tests, tools and benchmarks reach JUCE through zirovoved_product, which copies the
# shared code's include folders (JUCE's among them) as plain ones.
string(REGEX REPLACE "([][+.*?()^$|\\])" "\\\\\\1" zirovoved_juce_pattern "${JUCE_MODULES_DIR}")
set_property(TARGET zirovoved_product APPEND PROPERTY INTERFACE_SYSTEM_INCLUDE_DIRECTORIES
    "$<FILTER:$<TARGET_PROPERTY:ZIRoVoved,INCLUDE_DIRECTORIES>,INCLUDE,^${zirovoved_juce_pattern}(/|$)>")

file(GLOB zirovoved_juce_sources
    "${JUCE_MODULES_DIR}/*/*.cpp" "${JUCE_MODULES_DIR}/*/*.c" "${JUCE_MODULES_DIR}/*/*.mm"
    "${JUCE_MODULES_DIR}/juce_audio_plugin_client/LV2/*.cpp")
set_property(SOURCE ${zirovoved_juce_sources} DIRECTORY ${zirovoved_source_dirs}
    APPEND PROPERTY COMPILE_OPTIONS -w)

if(ZIROVOVED_WARNINGS_AS_ERRORS)
    foreach(dir IN LISTS zirovoved_source_dirs)
        get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)
            if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT type STREQUAL "UTILITY")
                set_property(TARGET ${target} PROPERTY COMPILE_WARNING_AS_ERROR ON)
            endif()
        endforeach()
    endforeach()
endif()
