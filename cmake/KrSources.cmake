# Every source file is named in the CMakeLists.txt that builds it; nothing is found by
# globbing. A listed file that does not exist stops the configure step, and so does a file
# under src/, standin/, tests/ or bench/ that no list names (kr_check_source_lists), so a new
# file cannot be silently left out of a build or a test left unrun.

# kr_sources(<var> <files…> [WINDOWS <files…>] [POSIX <files…>])
# Sets <var> to the files of both hosts plus those of this host, as absolute paths (relative
# ones are taken from the current source folder). The other host's files are checked to
# exist and count as listed.
function(kr_sources out)
    cmake_parse_arguments(ARG "" "" "WINDOWS;POSIX" ${ARGN})
    if(WIN32)
        set(here ${ARG_UNPARSED_ARGUMENTS} ${ARG_WINDOWS})
        set(elsewhere ${ARG_POSIX})
    else()
        set(here ${ARG_UNPARSED_ARGUMENTS} ${ARG_POSIX})
        set(elsewhere ${ARG_WINDOWS})
    endif()
    kr_listed_files(${elsewhere})
    set(result)
    foreach(file IN LISTS here)
        cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
        list(APPEND result ${file})
    endforeach()
    set(${out} ${result} PARENT_SCOPE)
endfunction()

# kr_listed_files(<files…>): files this configuration does not build (the other host's, or
# an area left out here) that are nevertheless listed. Each must exist.
function(kr_listed_files)
    foreach(file IN LISTS ARGN)
        cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
        if(NOT EXISTS ${file})
            message(FATAL_ERROR "${CMAKE_CURRENT_LIST_FILE} lists ${file}, which does not exist")
        endif()
        set_property(GLOBAL APPEND PROPERTY KR_LISTED_FILES ${file})
    endforeach()
endfunction()

# The sources of every target defined in <dir> and below it, as absolute paths.
function(kr_target_sources_below dir out)
    set(result)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(sources ${target} SOURCES)
        get_target_property(source_dir ${target} SOURCE_DIR)
        if(NOT sources)
            continue()
        endif()
        foreach(file IN LISTS sources)
            if(file MATCHES "^\\$<")
                continue()
            endif()
            cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${source_dir} NORMALIZE)
            list(APPEND result ${file})
        endforeach()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        kr_target_sources_below(${subdir} below)
        list(APPEND result ${below})
    endforeach()
    set(${out} ${result} PARENT_SCOPE)
endfunction()

# Called once at the end of the top-level CMakeLists.txt. Checked in the Linux configuration,
# which sees every file (the Windows build lists the same ones).
function(kr_check_source_lists)
    if(WIN32)
        return()
    endif()
    set(root ${PROJECT_SOURCE_DIR})
    # Headers of the test areas are included by their tests; those of the product, the
    # stand-in and the test support are part of their libraries.
    # The tests are checked in the configurations that build them (an optimised build for
    # running the program leaves them out, and must still configure).
    set(patterns ${root}/src/*.cpp ${root}/src/*.h ${root}/standin/*.cpp ${root}/standin/*.h ${root}/bench/*.cpp)
    if(KR_BUILD_TESTS)
        list(APPEND patterns ${root}/tests/*.cpp ${root}/tests/support/*.h)
    endif()
    file(GLOB_RECURSE present CONFIGURE_DEPENDS LIST_DIRECTORIES false ${patterns})
    get_property(listed GLOBAL PROPERTY KR_LISTED_FILES)
    kr_target_sources_below(${root} built)
    list(REMOVE_ITEM present ${listed} ${built})
    if(present)
        list(TRANSFORM present REPLACE "^${root}/" "")
        list(JOIN present "\n  " unlisted)
        message(FATAL_ERROR "Files that no source list names:\n  ${unlisted}\n"
            "Add each to the list of its target in the CMakeLists.txt that builds its folder "
            "(src/CMakeLists.txt for src/base, platform, inventory, mcp, appcore, services and ai; "
            "src/ui, src/app and src/sidecar have their own; standin/CMakeLists.txt; a test as kr_add_test(<name>) "
            "in tests/<area>/CMakeLists.txt, a new area also as add_subdirectory in tests/CMakeLists.txt; "
            "bench/CMakeLists.txt).")
    endif()
endfunction()
