# Install rules and CPack settings: the layout an installer puts on the system.
#
# Linux: `cpack -G DEB` in the build folder (or the `package` target) makes
# zi-rovoved_<version>_<arch>.deb with the plug-ins where every host scans for them,
# the Standalone with its desktop entry and icon, the renderer with its manual page,
# and dependencies computed from the binaries by dpkg-shlibdeps.
# macOS: the same rules make a productbuild installer with the Audio Unit, VST3 and
# Standalone as separate choices (not built or tried on this project's machines).

set(ZIROVOVED_PACKAGE_NAME zi-rovoved)
set(ZIROVOVED_MAINTAINER "Talquist <plugins@talquist.com>")
set(ZIROVOVED_ARTEFACTS "$<TARGET_FILE_DIR:ZIRoVoved>")

set(dir_permissions
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${dir_permissions})

if(APPLE)
    install(DIRECTORY "$<TARGET_BUNDLE_DIR:ZIRoVoved_AU>"
        DESTINATION "Library/Audio/Plug-Ins/Components" USE_SOURCE_PERMISSIONS COMPONENT AU)
    install(DIRECTORY "$<TARGET_BUNDLE_DIR:ZIRoVoved_VST3>"
        DESTINATION "Library/Audio/Plug-Ins/VST3" USE_SOURCE_PERMISSIONS COMPONENT VST3)
    install(DIRECTORY "$<TARGET_BUNDLE_DIR:ZIRoVoved_Standalone>"
        DESTINATION "Applications" USE_SOURCE_PERMISSIONS COMPONENT Standalone)
    install(TARGETS zirovoved RUNTIME DESTINATION "usr/local/bin" COMPONENT Renderer)

    set(CPACK_GENERATOR productbuild)
    set(CPACK_PACKAGING_INSTALL_PREFIX "/")
    set(CPACK_COMPONENTS_ALL AU VST3 Standalone Renderer)
    set(CPACK_COMPONENT_AU_DISPLAY_NAME "Audio Unit")
    set(CPACK_COMPONENT_VST3_DISPLAY_NAME "VST3")
    set(CPACK_COMPONENT_STANDALONE_DISPLAY_NAME "Standalone application")
    set(CPACK_COMPONENT_RENDERER_DISPLAY_NAME "zirovoved command-line renderer")
else()
    set(package_files "${CMAKE_CURRENT_BINARY_DIR}/package")
    set(package_sources "${CMAKE_CURRENT_LIST_DIR}")
    set(file_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

    # Plug-in bundles go to the system folders every Linux host scans, not to the
    # multiarch library folder.
    install(DIRECTORY "${ZIROVOVED_ARTEFACTS}/VST3/ZI RoVoved.vst3" DESTINATION lib/vst3
        FILE_PERMISSIONS ${file_permissions} DIRECTORY_PERMISSIONS ${dir_permissions} COMPONENT VST3)
    install(DIRECTORY "${ZIROVOVED_ARTEFACTS}/LV2/ZI RoVoved.lv2" DESTINATION lib/lv2
        FILE_PERMISSIONS ${file_permissions} DIRECTORY_PERMISSIONS ${dir_permissions} COMPONENT LV2)
    install(PROGRAMS "$<TARGET_FILE:ZIRoVoved_Standalone>" DESTINATION bin RENAME zi-rovoved COMPONENT Standalone)
    install(TARGETS zirovoved RUNTIME DESTINATION bin COMPONENT Renderer)

    # Manual pages and the changelog are compressed as Debian wants them: maximum
    # compression, no name or time stamp in the header, so the package is reproducible.
    configure_file("${package_sources}/changelog.in" "${package_files}/changelog" @ONLY)
    set(compressed)
    foreach(source IN ITEMS "${package_sources}/zirovoved.1" "${package_sources}/zi-rovoved.1" "${package_files}/changelog")
        get_filename_component(name "${source}" NAME)
        add_custom_command(OUTPUT "${package_files}/${name}.gz"
            COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" gzip "${source}" "${package_files}/${name}.gz"
            DEPENDS "${source}"
            VERBATIM)
        list(APPEND compressed "${package_files}/${name}.gz")
    endforeach()

    # The icon theme only looks in the size folders it lists, and 256x256 is the
    # nearest to the logo's own 360 pixels.
    find_program(ZIROVOVED_IMAGEMAGICK NAMES convert)
    set(icon)
    if(ZIROVOVED_IMAGEMAGICK)
        set(icon "${package_files}/zi-rovoved.png")
        add_custom_command(OUTPUT "${icon}"
            COMMAND "${ZIROVOVED_IMAGEMAGICK}" "${CMAKE_SOURCE_DIR}/resources/logo.png"
                    -resize 256x256 -strip -define png:exclude-chunks=date,time "${icon}"
            DEPENDS "${CMAKE_SOURCE_DIR}/resources/logo.png"
            VERBATIM)
        install(FILES "${icon}" DESTINATION share/icons/hicolor/256x256/apps COMPONENT Standalone)
    else()
        message(WARNING "ImageMagick's convert was not found: the package will have no application icon")
    endif()
    add_custom_target(zirovoved_package_files ALL DEPENDS ${compressed} ${icon})

    install(FILES "${package_sources}/zi-rovoved.desktop" DESTINATION share/applications COMPONENT Standalone)
    install(FILES "${package_files}/zirovoved.1.gz" "${package_files}/zi-rovoved.1.gz"
        DESTINATION share/man/man1 COMPONENT Renderer)
    install(FILES "${package_sources}/copyright" "${package_files}/changelog.gz"
        DESTINATION "share/doc/${ZIROVOVED_PACKAGE_NAME}" COMPONENT Documentation)

    # The bundles and the renamed Standalone are installed as files, which the strip
    # step (`cmake --install --strip`, CPACK_STRIP_FILES) does not reach by itself; the
    # renderer, which it does reach, also loses the sections Debian's own strip removes.
    install(CODE "set(zirovoved_strip \"${CMAKE_STRIP}\")" COMPONENT Standalone)
    install(CODE [[
        if(CMAKE_INSTALL_DO_STRIP)
            set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
            file(GLOB_RECURSE binaries "${root}/lib/vst3/ZI RoVoved.vst3/*.so" "${root}/lib/lv2/ZI RoVoved.lv2/*.so")
            foreach(binary IN LISTS binaries ITEMS "${root}/bin/zi-rovoved" "${root}/bin/zirovoved")
                execute_process(COMMAND "${zirovoved_strip}" --strip-unneeded
                                        --remove-section=.comment --remove-section=.note "${binary}"
                                COMMAND_ERROR_IS_FATAL ANY)
            endforeach()
        endif()
    ]] COMPONENT Standalone)

    set(CPACK_GENERATOR DEB)
    set(CPACK_STRIP_FILES ON)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION sound)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # JUCE opens the X11 libraries at run time (dlopen) for every window, which
    # dpkg-shlibdeps cannot see in the binaries.
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxss1")
    set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://plugins.talquist.com")
endif()

set(CPACK_PACKAGE_NAME ${ZIROVOVED_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "Talquist")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${ZIROVOVED_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "zero-latency three-band de-esser (VST3, LV2, standalone)")
set(CPACK_PACKAGE_DESCRIPTION
"ZI RoVoved turns down the harsh s, sh and t sounds of a voice without
touching the rest. Three narrow detectors between 2 and 16 kHz watch
their band's share of the signal; when a band sticks out above the
threshold on bright material, a dynamic bell cut at that band's
frequency takes it down. It adds no latency.

This package holds the VST3 and LV2 plug-ins, a standalone application
with its desktop entry, and zirovoved, a command-line program that
de-esses audio files with the same processor.")

include(CPack)
