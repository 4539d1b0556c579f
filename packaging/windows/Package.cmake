# The Windows x64 zip (`cpack` in the Windows build folder, run by tools/windows.sh):
# ZI-RoVoved-<version>-windows-x64.zip with one folder holding the VST3 bundle, the
# Standalone, a plain-text install note and the licence, the binaries stripped.

set(windows_package "${CMAKE_CURRENT_BINARY_DIR}/package")
configure_file("${CMAKE_CURRENT_LIST_DIR}/Install.txt.in" "${windows_package}/Install.txt" @ONLY NEWLINE_STYLE CRLF)
configure_file("${CMAKE_SOURCE_DIR}/packaging/copyright" "${windows_package}/copyright.txt" COPYONLY)
file(READ "${windows_package}/copyright.txt" copyright)
string(REPLACE "\n" "\r\n" copyright "${copyright}")
file(WRITE "${windows_package}/copyright.txt" "${copyright}")

install(DIRECTORY "$<TARGET_FILE_DIR:ZIRoVoved>/VST3/ZI RoVoved.vst3" DESTINATION . COMPONENT VST3)
install(PROGRAMS "$<TARGET_FILE:ZIRoVoved_Standalone>" DESTINATION . COMPONENT Standalone)
install(FILES "${windows_package}/Install.txt" "${windows_package}/copyright.txt" DESTINATION . COMPONENT Documentation)

# The bundle is installed as a folder, which the strip step does not reach by itself.
install(CODE "set(zirovoved_strip \"${CMAKE_STRIP}\")" COMPONENT Standalone)
install(CODE [[
    if(CMAKE_INSTALL_DO_STRIP)
        set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
        foreach(binary IN ITEMS "${root}/ZI RoVoved.vst3/Contents/x86_64-win/ZI RoVoved.vst3" "${root}/ZI RoVoved.exe")
            execute_process(COMMAND "${zirovoved_strip}" --strip-unneeded "${binary}" COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endif()
]] COMPONENT Standalone)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME "ZI-RoVoved")
set(CPACK_PACKAGE_VENDOR "Talquist")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME "ZI-RoVoved-${PROJECT_VERSION}-windows-x64")
set(CPACK_STRIP_FILES ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
