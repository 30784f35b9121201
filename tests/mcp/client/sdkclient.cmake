# The tests that drive our MCP programs with the official TypeScript SDK client (Node.js, on
# this host). An install test puts the SDK into a folder of the build tree; each client script
# runs from that folder, beside the shared module it imports, so that both find the SDK there.
set(KR_MCP_CLIENT_DIR ${CMAKE_CURRENT_LIST_DIR})
get_filename_component(KR_MCP_NPM_CI ${CMAKE_CURRENT_LIST_DIR}/../npm-ci.sh ABSOLUTE)

# kr_add_mcp_sdk_install(<test> <folder> <fixture>): installs the SDK pinned by package-lock.json
# into <folder>, as the set-up of <fixture>.
function(kr_add_mcp_sdk_install name folder fixture)
    add_test(NAME ${name}
        COMMAND sh ${KR_MCP_NPM_CI} ${KR_MCP_CLIENT_DIR} ${folder}
            ${PROJECT_BINARY_DIR}/npm/cache @modelcontextprotocol/sdk)
    set_tests_properties(${name} PROPERTIES
        FIXTURES_SETUP ${fixture} SKIP_RETURN_CODE 77 TIMEOUT 600)
endfunction()

# kr_add_mcp_sdk_test(<test> SCRIPT <script.mjs> INSTALL <install test> FOLDER <folder>
#                     [LAUNCHER <command…>] [ARGS <arguments…>])
# Copies the script and the module beside the SDK in <folder> and runs the script there with
# the arguments, through the launcher when one is given. It is skipped (exit code 77) when node
# or the SDK is missing; the caller adds the fixture, labels and time limit.
function(kr_add_mcp_sdk_test name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "SCRIPT;INSTALL;FOLDER" "LAUNCHER;ARGS")
    get_filename_component(script_name ${arg_SCRIPT} NAME)
    configure_file(${KR_MCP_CLIENT_DIR}/sdkclient.mjs ${arg_FOLDER}/sdkclient.mjs COPYONLY)
    configure_file(${arg_SCRIPT} ${arg_FOLDER}/${script_name} COPYONLY)
    add_test(NAME ${name}
        COMMAND ${arg_LAUNCHER} sh ${KR_MCP_CLIENT_DIR}/run-sdk-script.sh ${arg_FOLDER} ${arg_INSTALL}
            ${script_name} ${arg_ARGS})
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()
