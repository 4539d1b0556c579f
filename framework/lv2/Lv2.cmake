# The maker's LV2 wrapper (namespace tq) as a module target for any juce::AudioProcessor
# product. The product gives its identity; the wrapper, the UI and the description come
# from here. After each build the module describes itself into its bundle, so the ports,
# names and ranges in the .ttl files are those the running code uses.
#
#   tq_add_lv2_plugin(<target> PRODUCT <library with the processor and createPluginFilter>
#       BUNDLE_DIR <folder> BINARY_NAME <name without .so> URI <uri>
#       MAKER <name> HOMEPAGE <url> EMAIL <address> VERSION <major.minor.micro>)

set(TQ_LV2_DIR "${CMAKE_CURRENT_LIST_DIR}")

if(NOT TARGET lv2_describe)
    add_executable(lv2_describe "${TQ_LV2_DIR}/Lv2Describe.cpp")
    target_link_libraries(lv2_describe PRIVATE ${CMAKE_DL_LIBS})
endif()

function(tq_add_lv2_plugin target)
    cmake_parse_arguments(ARG "" "PRODUCT;BUNDLE_DIR;BINARY_NAME;URI;MAKER;HOMEPAGE;EMAIL;VERSION" "" ${ARGN})

    add_library(${target} MODULE
        "${TQ_LV2_DIR}/Lv2BypassFade.cpp"
        "${TQ_LV2_DIR}/Lv2Description.cpp"
        "${TQ_LV2_DIR}/Lv2Entry.cpp"
        "${TQ_LV2_DIR}/Lv2Identity.cpp"
        "${TQ_LV2_DIR}/Lv2Plugin.cpp"
        "${TQ_LV2_DIR}/Lv2Ports.cpp"
        "${TQ_LV2_DIR}/Lv2Runtime.cpp"
        "${TQ_LV2_DIR}/Lv2State.cpp"
        "${TQ_LV2_DIR}/Lv2Ui.cpp")
    target_link_libraries(${target} PRIVATE ${ARG_PRODUCT})

    string(REPLACE "." ";" version "${ARG_VERSION}")
    list(GET version 1 minor)
    list(GET version 2 micro)
    target_compile_definitions(${target} PRIVATE
        TQ_LV2_URI="${ARG_URI}"
        TQ_LV2_BINARY="${ARG_BINARY_NAME}.so"
        TQ_LV2_MAKER="${ARG_MAKER}"
        TQ_LV2_HOMEPAGE="${ARG_HOMEPAGE}"
        TQ_LV2_EMAIL="${ARG_EMAIL}"
        TQ_LV2_MINOR=${minor}
        TQ_LV2_MICRO=${micro}
        JUCE_GUI_BASICS_INCLUDE_XHEADERS=1)

    # Only the LV2 entry points are exported: the JUCE inside stays private to this module,
    # whatever other JUCE-based plug-ins share the host's process.
    set_target_properties(${target} PROPERTIES
        PREFIX ""
        OUTPUT_NAME "${ARG_BINARY_NAME}"
        LIBRARY_OUTPUT_DIRECTORY "${ARG_BUNDLE_DIR}"
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN TRUE)
    target_link_options(${target} PRIVATE "LINKER:--version-script=${TQ_LV2_DIR}/Lv2Exports.map")
    # Every symbol resolved at link time, except in a sanitizer's build, whose runtime
    # comes with the executable that loads the module.
    if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
        target_link_options(${target} PRIVATE "LINKER:--no-undefined")
    endif()
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${TQ_LV2_DIR}/Lv2Exports.map")

    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND lv2_describe "$<TARGET_FILE:${target}>" "$<TARGET_FILE_DIR:${target}>"
        VERBATIM)
    add_dependencies(${target} lv2_describe)
endfunction()
