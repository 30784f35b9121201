# Windows-only build pieces. Callable on every host: elsewhere they do nothing, so the
# programs' CMake files need no platform checks of their own.

set(KR_WINDOWS_RESOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/../resources/windows)

# project(VERSION) in four numeric parts, as manifests and version resources want it.
set(KR_VERSION_FOUR "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
string(REPLACE "." "," KR_VERSION_COMMAS "${KR_VERSION_FOUR}")

# kr_windows_manifest(<target> requireAdministrator|asInvoker|none)
#
# Embeds an application manifest asking for the given execution level, with per-monitor
# (version 1) DPI awareness and the supported-OS list (without which Windows 8.1 and later
# report themselves as 8.0 to the program). "none" embeds nothing: such a program runs at
# the level of whoever starts it.
function(kr_windows_manifest target level)
    if(NOT level MATCHES "^(requireAdministrator|asInvoker|none)$")
        message(FATAL_ERROR "kr_windows_manifest(${target}): level must be requireAdministrator, asInvoker or none, not '${level}'")
    endif()
    if(NOT WIN32 OR level STREQUAL "none")
        return()
    endif()

    set(KR_MANIFEST_NAME "${target}")
    set(KR_MANIFEST_LEVEL "${level}")
    # The assembly version must have four numeric parts.
    set(KR_MANIFEST_VERSION "${KR_VERSION_FOUR}")
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-manifest)
    set(KR_MANIFEST_FILE ${dir}/${target}.manifest)
    configure_file(${KR_WINDOWS_RESOURCE_DIR}/app.manifest.in ${KR_MANIFEST_FILE} @ONLY)
    configure_file(${KR_WINDOWS_RESOURCE_DIR}/manifest.rc.in ${dir}/${target}-manifest.rc @ONLY)
    target_sources(${target} PRIVATE ${dir}/${target}-manifest.rc)
    # The resource compiler reads the manifest itself; rebuild when it changes.
    set_source_files_properties(${dir}/${target}-manifest.rc PROPERTIES OBJECT_DEPENDS ${KR_MANIFEST_FILE})
endfunction()

# kr_windows_version_resource(<target> <description>)
#
# Embeds the version resource (file and product version from project(VERSION), the given
# plain-ASCII description) that Windows shows in the program's properties.
function(kr_windows_version_resource target description)
    if(NOT WIN32)
        return()
    endif()
    set(KR_VERSION_TARGET "${target}")
    set(KR_VERSION_DESCRIPTION "${description}")
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version/${target}-version.rc)
    configure_file(${KR_WINDOWS_RESOURCE_DIR}/version.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
endfunction()

# Every program is linked terminal-server aware ("/TSAWARE (Create Terminal Server-aware
# application)", linker documentation). Without the flag, which GNU ld leaves off, Windows on a
# Remote Desktop or multi-session host gives the program a private Windows folder of each user
# (GetWindowsDirectoryW) and private copies of some of its .ini files, so the hosts file, the
# shell's image and explorer.exe would be looked for in the wrong place. tst_pecharacteristics
# checks the flag in the built programs.
if(MINGW)
    add_link_options(-Wl,--tsaware)
endif()

# kr_windows_deploy(<folder> <programs…>)
#
# Puts what the programs load beside them, as their installation has it: Qt's libraries, the
# MinGW C++ runtime and Qt's plugins in Qt's own layout under the program's folder
# (platforms/qwindows.dll …), where Qt looks under each of its library paths, the program's
# folder being one. The programs only search their own folder and the system's for a library
# named without a folder (platform::restrictDllSearch), and that holds for the libraries a
# plugin depends on too (Qt Svg for the SVG icon engine): nothing may be left for PATH to find.
# Copies each file again only when its source changed.
function(kr_windows_deploy folder)
    if(NOT WIN32)
        return()
    endif()
    set(qt_bin "$<TARGET_FILE_DIR:Qt6::Core>")
    set(qt_plugins "${qt_bin}/../plugins")
    set(copies) # pairs: source, destination below ${folder}
    foreach(module Core Gui Widgets Network Svg Concurrent)
        list(APPEND copies "${qt_bin}/Qt6${module}.dll" "Qt6${module}.dll")
    endforeach()
    # offscreen: the screenshots and tests draw without a screen; tls: HTTPS of the updater and
    # the AI clients; the image formats and the SVG icon engine: the program's icons.
    foreach(plugin platforms/qwindows.dll platforms/qoffscreen.dll styles/qwindowsvistastyle.dll
            imageformats/qsvg.dll imageformats/qico.dll imageformats/qgif.dll imageformats/qjpeg.dll
            iconengines/qsvgicon.dll tls/qschannelbackend.dll tls/qcertonlybackend.dll)
        list(APPEND copies "${qt_plugins}/${plugin}" "${plugin}")
    endforeach()
    if(MINGW)
        foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
            execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
            get_filename_component(found "${found}" REALPATH)
            if(NOT EXISTS "${found}")
                message(FATAL_ERROR "kr_windows_deploy: the MinGW runtime ${runtime} was not found")
            endif()
            list(APPEND copies "${found}" "${runtime}")
        endforeach()
    endif()

    set(outputs)
    list(LENGTH copies count)
    math(EXPR last "${count} - 1")
    foreach(i RANGE 0 ${last} 2)
        math(EXPR j "${i} + 1")
        list(GET copies ${i} source)
        list(GET copies ${j} relative)
        set(destination "${folder}/${relative}")
        get_filename_component(destination_folder "${destination}" DIRECTORY)
        add_custom_command(OUTPUT "${destination}"
            COMMAND ${CMAKE_COMMAND} -E make_directory "${destination_folder}"
            COMMAND ${CMAKE_COMMAND} -E copy "${source}" "${destination}"
            DEPENDS "${source}"
            VERBATIM)
        list(APPEND outputs "${destination}")
    endforeach()
    add_custom_target(kr-deploy ALL DEPENDS ${outputs})
    foreach(program IN LISTS ARGN)
        add_dependencies(${program} kr-deploy)
    endforeach()
endfunction()
