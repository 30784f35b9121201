// The official TypeScript SDK client against the programs an AI client really starts: the
// sidecar over standard streams, and kelvo-ranth --mcp-http 0 over Streamable HTTP with the
// bearer token it prints. Any call of an error callback fails the run.
//   node programs.mjs <kelvoranth-mcp> <kelvo-ranth>
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import assert from 'node:assert/strict';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const [sidecar, mainProgram] = process.argv.slice(2);
if (!sidecar || !mainProgram) {
    console.error('usage: node programs.mjs <kelvoranth-mcp> <kelvo-ranth>');
    process.exit(2);
}

const guard = setTimeout(() => {
    console.error('FAIL: the client did not finish within 90 s');
    process.exit(1);
}, 90000);

const catalogue = [
    'clean_junk', 'find_large_files', 'find_process_by_port', 'get_app_info', 'get_process_command_line',
    'get_process_tree', 'get_system_metrics', 'kill_by_port', 'kill_process', 'list_network_connections',
    'list_processes', 'list_services', 'list_startup_items', 'list_uninstall_entries', 'scan_junk',
    'set_service_start_type', 'set_startup_item_enabled', 'start_service', 'stop_service', 'unlock_file',
    'verify_signatures',
];

// close() aborts response streams the client has not finished reading and reports each abort
// through the error callback; those, and only those, are the client's own doing.
const isOwnAbortOnClose = (error) => /SSE stream disconnected: AbortError/.test(String(error));

function newClient(errors, label) {
    const client = new Client({ name: 'kelvoranth-sdk-programs', version: '1.0.0' });
    client.onerror = (error) => {
        errors.push(error);
        if (!(client.closing && isOwnAbortOnClose(error)))
            console.error(`[${label}] error callback: ${error}`);
    };
    return client;
}

function textOf(result) {
    assert.equal(result.content.length, 1);
    assert.equal(result.content[0].type, 'text');
    return result.content[0].text;
}

async function exercise(client, label, program) {
    const info = client.getServerVersion();
    assert.equal(info.name, 'kelvo-ranth');
    assert.equal(info.version, '0.3.0');

    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((tool) => tool.name).sort(), catalogue);
    for (const tool of tools) {
        assert.equal(tool.inputSchema.type, 'object', tool.name);
        assert.ok(tool.description.length > 0, `${tool.name} has a description`);
    }

    const appInfo = await client.callTool({ name: 'get_app_info', arguments: {} });
    assert.equal(appInfo.isError, false);
    const app = JSON.parse(textOf(appInfo));
    assert.equal(app.name, 'KelvoRanth');
    assert.equal(app.version, '0.3.0');
    assert.equal(path.basename(app.executable), path.basename(program));

    const processes = await client.callTool({ name: 'list_processes', arguments: {} });
    assert.equal(processes.isError, false);
    assert.ok(textOf(processes).length > 0);
    console.log(`[${label}] ok`);
}

async function sidecarOverStdio() {
    const errors = [];
    const client = newClient(errors, 'stdio');
    // The whole environment, so the sidecar keeps the test's isolated folders.
    const transport = new StdioClientTransport({
        command: sidecar,
        args: [],
        env: { ...process.env },
        stderr: 'inherit',
    });
    await client.connect(transport);
    await exercise(client, 'sidecar over stdio', sidecar);
    await client.close();
    assert.deepEqual(errors, [], 'no error callback over stdio');
}

async function startHttpMode() {
    const child = spawn(mainProgram, ['--mcp-http', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
    let output = '';
    child.stdout.setEncoding('utf8');
    for await (const chunk of child.stdout) {
        output += chunk;
        const match = /^MCP_HTTP_PORT=(\d+)\nMCP_HTTP_TOKEN=([0-9a-f]{64})\n/.exec(output);
        if (match)
            return { child, port: Number(match[1]), token: match[2] };
    }
    throw new Error(`kelvo-ranth --mcp-http ended without its port and token: ${output}`);
}

async function mainProgramOverHttp() {
    const { child, port, token } = await startHttpMode();
    try {
        const url = new URL(`http://127.0.0.1:${port}/`);
        const errors = [];
        const client = newClient(errors, 'http');
        const transport = new StreamableHTTPClientTransport(url, {
            requestInit: { headers: { Authorization: `Bearer ${token}` } },
        });
        await client.connect(transport);
        await exercise(client, 'kelvo-ranth over HTTP', mainProgram);
        assert.deepEqual(errors, [], 'no error callback over HTTP');
        client.closing = true;
        await client.close();
        assert.deepEqual(errors.filter((error) => !isOwnAbortOnClose(error)), [], 'no error callback while closing');

        // Without the printed token nothing is served.
        const refused = newClient([], 'http-without-token(expected)');
        await assert.rejects(refused.connect(new StreamableHTTPClientTransport(url)), (error) => error.code === 401);
        await refused.close();
        console.log('[kelvo-ranth over HTTP] refused without the token');
    } finally {
        child.kill();
        await once(child, 'exit');
    }
}

try {
    await sidecarOverStdio();
    await mainProgramOverHttp();
    clearTimeout(guard);
    console.log('PASS: MCP SDK client with kelvoranth-mcp over stdio and kelvo-ranth over HTTP');
} catch (error) {
    console.error(`FAIL: ${error?.stack ?? error}`);
    process.exit(1);
}
