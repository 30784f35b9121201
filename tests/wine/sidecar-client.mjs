// The official TypeScript SDK client against the Windows sidecar, kelvoranth-mcp.exe, run
// under Wine through a wrapper that starts it there: the handshake, the whole catalogue,
// and a process listing that must be the Windows machine's (Wine's own system processes
// and the sidecar itself), not this Linux host's. Any call of an error callback fails.
//   node sidecar-client.mjs <command that starts kelvoranth-mcp.exe>
import assert from 'node:assert/strict';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const sidecar = process.argv[2];
if (!sidecar) {
    console.error('usage: node sidecar-client.mjs <kelvoranth-mcp launcher>');
    process.exit(2);
}

// Starting a program under Wine takes seconds, not milliseconds.
const guard = setTimeout(() => {
    console.error('FAIL: the client did not finish within 150 s');
    process.exit(1);
}, 150000);

const catalogue = [
    'clean_junk', 'find_large_files', 'find_process_by_port', 'get_app_info', 'get_process_command_line',
    'get_process_tree', 'get_system_metrics', 'kill_by_port', 'kill_process', 'list_network_connections',
    'list_processes', 'list_services', 'list_startup_items', 'list_uninstall_entries', 'scan_junk',
    'set_service_start_type', 'set_startup_item_enabled', 'start_service', 'stop_service', 'unlock_file',
    'verify_signatures',
];

function textOf(result) {
    assert.equal(result.content.length, 1);
    assert.equal(result.content[0].type, 'text');
    return result.content[0].text;
}

async function run() {
    const errors = [];
    const client = new Client({ name: 'kelvoranth-sdk-wine', version: '1.0.0' });
    client.onerror = (error) => {
        errors.push(error);
        console.error(`error callback: ${error}`);
    };
    // The whole environment: the wrapper reads the Wine prefix and folders from it.
    const transport = new StdioClientTransport({
        command: sidecar,
        args: [],
        env: { ...process.env },
        stderr: 'inherit',
    });
    await client.connect(transport);

    const info = client.getServerVersion();
    assert.equal(info.name, 'kelvo-ranth');
    assert.ok(client.getServerCapabilities().tools, 'server announces tools');
    console.log(`initialize: ${info.name} ${info.version}`);

    const { tools } = await client.listTools();
    assert.equal(tools.length, 21);
    assert.deepEqual(tools.map((tool) => tool.name).sort(), catalogue);
    for (const tool of tools)
        assert.equal(tool.inputSchema.type, 'object', tool.name);
    console.log(`tools/list: ${tools.length} tools`);

    const listed = await client.callTool({ name: 'list_processes', arguments: {} });
    assert.equal(listed.isError, false, textOf(listed));
    const result = JSON.parse(textOf(listed));
    assert.ok(Array.isArray(result.processes));
    assert.equal(result.total, result.processes.length);
    const names = result.processes.map((process) => String(process.name).toLowerCase());
    // Every Wine prefix runs its service manager; the sidecar sees itself among them too.
    for (const expected of ['services.exe', 'kelvoranth-mcp.exe'])
        assert.ok(names.includes(expected), `${expected} among ${names.join(', ')}`);
    for (const process of result.processes)
        assert.ok(Number.isInteger(process.pid) && process.pid >= 0, JSON.stringify(process));
    console.log(`list_processes: ${result.total} processes (${names.join(', ')})`);

    await client.close();
    assert.deepEqual(errors, [], 'no error callback');
}

try {
    await run();
    clearTimeout(guard);
    console.log('PASS: MCP SDK client with kelvoranth-mcp.exe under Wine');
} catch (error) {
    console.error(`FAIL: ${error?.stack ?? error}`);
    process.exit(1);
}
