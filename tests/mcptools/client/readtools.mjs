// Drives the server with the real tool catalogue with the official TypeScript SDK client, over
// standard streams and over Streamable HTTP: the listed tools must equal the catalogue's golden
// file, and every read tool is called against the stand-in's sample machine and against this
// client's own process, socket and files. Any call of an error callback fails the run.
//   node readtools.mjs <path of kr-mcp-toolserver> <golden tools.json>
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import assert from 'node:assert/strict';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const [serverProgram, goldenPath] = process.argv.slice(2);
if (!serverProgram || !goldenPath) {
    console.error('usage: node readtools.mjs <kr-mcp-toolserver> <golden tools.json>');
    process.exit(2);
}

// Bounded: a hung transport or tool fails the test instead of stalling the suite.
const guard = setTimeout(() => {
    console.error('FAIL: the client did not finish within 100 s');
    process.exit(1);
}, 100000);

const golden = JSON.parse(readFileSync(goldenPath, 'utf8')).tools;
const READ_TOOLS = [
    'list_processes', 'list_startup_items', 'list_network_connections', 'find_process_by_port',
    'list_uninstall_entries', 'list_services', 'find_large_files', 'scan_junk', 'verify_signatures',
    'get_app_info', 'get_system_metrics', 'get_process_command_line', 'get_process_tree',
];

// close() aborts the response streams whose end the client has not read yet, and the SDK
// reports each such abort through the error callback. Those, and only those, are its own doing.
const isOwnAbortOnClose = (error) => /SSE stream disconnected: AbortError/.test(String(error));

function newClient(errors, label) {
    const client = new Client({ name: 'kelvoranth-sdk-readtools', version: '1.0.0' });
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

function resultOf(result, name) {
    assert.equal(result.isError, false, `${name}: ${textOf(result)}`);
    return JSON.parse(textOf(result));
}

function findNode(nodes, pid) {
    for (const node of nodes) {
        if (node.pid === pid)
            return node;
        const inner = findNode(node.children ?? [], pid);
        if (inner)
            return inner;
    }
    return null;
}

// What the tools look at besides the sample machine: a listening socket and a small tree of
// files of this client.
async function makeFixtures() {
    const listener = createServer();
    listener.listen(0, '127.0.0.1');
    await once(listener, 'listening');
    const dir = mkdtempSync(join(tmpdir(), 'readtools-'));
    const sizes = [5000, 3000, 2000, 10];
    sizes.forEach((size, i) => writeFileSync(join(dir, `file${i}.bin`), Buffer.alloc(size)));
    // Enough files for find_large_files to report progress once over HTTP.
    for (let i = 0; i < 600; ++i)
        writeFileSync(join(dir, `small${i}.txt`), 'x');
    return { listener, port: listener.address().port, dir, fileCount: sizes.length + 600 };
}

async function exercise(client, label, fixtures) {
    const info = client.getServerVersion();
    assert.equal(info.name, 'kelvo-ranth');
    assert.equal(info.version, '0.3.0');

    const { tools } = await client.listTools();
    assert.equal(tools.length, golden.length);
    const listed = new Map(tools.map((tool) => [tool.name, tool]));
    for (const expected of golden) {
        const tool = listed.get(expected.name);
        assert.ok(tool, `${expected.name} is listed`);
        assert.equal(tool.description, expected.description);
        assert.deepEqual(tool.inputSchema, expected.inputSchema);
    }

    const called = new Set();
    const call = async (name, args = {}) => {
        called.add(name);
        return client.callTool({ name, arguments: args });
    };
    const ok = async (name, args) => resultOf(await call(name, args), name);
    // The endpoint listing leaves out a table that grew between its size probe and its read,
    // so under parallel load a listing can miss this client's socket: ask again, boundedly.
    const okUntil = async (name, args, ready) => {
        let result;
        for (let attempt = 0; attempt < 20; ++attempt) {
            result = await ok(name, args);
            if (ready(result))
                break;
            await new Promise((resolve) => setTimeout(resolve, 50));
        }
        return result;
    };
    const ownListener = `127.0.0.1:${fixtures.port}`;

    const processes = await ok('list_processes');
    assert.equal(processes.total, processes.processes.length);
    const self = processes.processes.find((p) => p.pid === process.pid);
    assert.ok(self, 'the client itself is listed');
    assert.equal(self.name, basename(process.execPath));
    assert.ok(self.cpu_percent >= 0 && self.cpu_percent <= 100, `cpu ${self.cpu_percent}`);

    const tree = await ok('get_process_tree');
    assert.equal(tree.total > 0, true);
    assert.ok(findNode(tree.roots, process.pid), 'the client is in the tree');

    const connections = await okUntil('list_network_connections', {},
        (r) => r.connections.some((c) => c.local === ownListener));
    assert.equal(connections.total, connections.connections.length);
    assert.equal(connections.tcp_count + connections.udp_count, connections.total);
    assert.ok(connections.connections.some((c) => c.local === ownListener));

    const byPort = await okUntil('find_process_by_port', { port: fixtures.port }, (r) => r.matches >= 1);
    assert.equal(byPort.port, fixtures.port);
    assert.equal(byPort.matches, 1);
    assert.deepEqual(byPort.connections[0], {
        ip_version: 'IPv4', local: `127.0.0.1:${fixtures.port}`, pid: process.pid,
        process_name: basename(process.execPath), protocol: 'TCP', remote: '—', state: '监听中',
    });
    const badPort = await call('find_process_by_port', { port: 0 });
    assert.equal(badPort.isError, true);
    assert.equal(textOf(badPort), "Tool 'find_process_by_port' failed: 参数 port 缺失或非法 — 必须是 1-65535 的整数");

    const startup = await ok('list_startup_items');
    const chat = startup.startup_items.find((item) => item.name === 'SampleChat');
    assert.ok(chat, 'a sample startup item');
    assert.equal(chat.source, 'hkcu');

    const programs = await ok('list_uninstall_entries');
    assert.ok(programs.entries.some((entry) => entry.display_name === 'Zentro Sync'), 'a sample program');

    const services = await ok('list_services');
    assert.equal(services.total, services.entries.length);
    assert.equal(services.running, services.entries.filter((s) => s.state === '运行中').length);
    assert.ok(services.entries.some((s) => s.name === 'BITS'), 'a sample service');

    const large = await ok('find_large_files', { root_path: fixtures.dir, min_size_bytes: 1000, max_results: 2 });
    assert.equal(large.scanned_files, fixtures.fileCount);
    assert.equal(large.hit_count, 2);
    assert.deepEqual(large.files.map((f) => f.size_bytes), [5000, 3000]);
    const missing = await call('find_large_files', { root_path: join(fixtures.dir, 'missing') });
    assert.equal(missing.isError, true);
    assert.equal(textOf(missing), `Tool 'find_large_files' failed: 路径不存在: ${join(fixtures.dir, 'missing')}`);

    const junk = await ok('scan_junk');
    assert.equal(junk.category_count, junk.categories.length);
    assert.match(junk.note, /^清理用 clean_junk/);

    const signatures = await ok('verify_signatures', { paths: [process.execPath, join(fixtures.dir, 'file0.bin')] });
    assert.equal(signatures.total, 2);
    assert.equal(signatures.results.length, 2);
    assert.equal(signatures.trusted + signatures.untrusted + signatures.unsigned + signatures.unknown, 2);

    const app = await ok('get_app_info');
    assert.equal(app.name, 'KelvoRanth');
    assert.equal(app.version, '0.3.0');
    assert.ok(app.executable.endsWith('kr-mcp-toolserver'), app.executable);

    const metrics = await ok('get_system_metrics');
    assert.ok(metrics.memory_total_bytes > 0);

    const commandLine = await ok('get_process_command_line', { pid: process.pid });
    assert.equal(commandLine.pid, process.pid);
    assert.ok(commandLine.command_line.includes('readtools.mjs'), commandLine.command_line);

    assert.deepEqual([...called].sort(), [...READ_TOOLS].sort(), 'every read tool was called');
    console.log(`[${label}] ok`);
}

async function overStdio(fixtures) {
    const errors = [];
    const client = newClient(errors, 'stdio');
    // The whole environment, so the server keeps the test's own isolated folders.
    const transport = new StdioClientTransport({
        command: serverProgram,
        args: ['stdio'],
        env: { ...process.env },
        stderr: 'inherit',
    });
    await client.connect(transport);
    await exercise(client, 'stdio', fixtures);
    await client.close();
    assert.deepEqual(errors, [], 'no error callback over stdio');
}

async function startHttpServer(token) {
    const child = spawn(serverProgram, ['http', token], { stdio: ['ignore', 'pipe', 'inherit'] });
    let output = '';
    child.stdout.setEncoding('utf8');
    for await (const chunk of child.stdout) {
        output += chunk;
        const match = /port (\d+)\n/.exec(output);
        if (match)
            return { child, port: Number(match[1]) };
    }
    throw new Error(`the HTTP server ended without a port: ${output}`);
}

async function overHttp(fixtures) {
    const token = 'sdk-readtools-' + process.pid;
    const { child, port } = await startHttpServer(token);
    try {
        const errors = [];
        const client = newClient(errors, 'http');
        const transport = new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/`), {
            requestInit: { headers: { Authorization: `Bearer ${token}` } },
        });
        await client.connect(transport);
        await exercise(client, 'http', fixtures);
        assert.deepEqual(errors, [], 'no error callback over HTTP');
        client.closing = true;
        await client.close();
        assert.deepEqual(errors.filter((error) => !isOwnAbortOnClose(error)), [], 'no error callback while closing');
    } finally {
        child.kill();
        await once(child, 'exit');
    }
}

const fixtures = await makeFixtures();
try {
    await overStdio(fixtures);
    await overHttp(fixtures);
    clearTimeout(guard);
    console.log('PASS: every read tool of the real catalogue through the MCP SDK client over stdio and HTTP');
} catch (error) {
    console.error(`FAIL: ${error?.stack ?? error}`);
    process.exitCode = 1;
} finally {
    fixtures.listener.close();
    rmSync(fixtures.dir, { recursive: true, force: true });
    clearTimeout(guard);
}
