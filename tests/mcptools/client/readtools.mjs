// Drives the server with the real tool catalogue with the official TypeScript SDK client, over
// standard streams and over Streamable HTTP: the listed tools must equal the catalogue's golden
// file, and every read tool is called against the stand-in's sample machine and against this
// client's own process, socket and files. Any call of an error callback fails the run.
//   node readtools.mjs <path of kr-mcp-toolserver> <golden tools.json>
import { once } from 'node:events';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import assert from 'node:assert/strict';

import {
    PORT_LINE, askUntil, assertKelvoRanth, describeError, overHttp, overStdio, requiredArguments, resultOf, runTest, textOf,
    whileServingHttp,
} from './sdkclient.mjs';

const [serverProgram, goldenPath] = requiredArguments(2, 'node readtools.mjs <kr-mcp-toolserver> <golden tools.json>');
const clientName = 'kelvoranth-sdk-readtools';
// The server seeds the stand-in's sample machine into the test's own empty root.
delete process.env.KELVORANTH_STANDIN_NOSEED;

const golden = JSON.parse(readFileSync(goldenPath, 'utf8')).tools;
const READ_TOOLS = [
    'list_processes', 'list_startup_items', 'list_network_connections', 'find_process_by_port',
    'list_uninstall_entries', 'list_services', 'find_large_files', 'scan_junk', 'verify_signatures',
    'get_app_info', 'get_system_metrics', 'get_process_command_line', 'get_process_tree',
];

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
    assertKelvoRanth(client);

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
        try {
            return await client.callTool({ name, arguments: args });
        } catch (error) {
            // Say which call of which transport failed: a timeout alone names neither.
            throw new Error(`${label}: ${name}: ${describeError(error)}`, { cause: error });
        }
    };
    const ok = async (name, args) => resultOf(await call(name, args), name);
    // The endpoint listing leaves out a table that grew between its size probe and its read,
    // so under parallel load a listing can miss this client's socket: ask again, boundedly.
    const okUntil = (name, args, ready) => askUntil(() => ok(name, args), ready);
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

async function overHttpWithToken(fixtures) {
    const token = 'sdk-readtools-' + process.pid;
    await whileServingHttp(serverProgram, ['http', token], PORT_LINE, async ({ url }) => {
        await overHttp({ name: clientName, label: 'http', url, token }, (client) => exercise(client, 'http', fixtures));
    });
}

let fixtures;
await runTest({
    seconds: 100,
    pass: 'every read tool of the real catalogue through the MCP SDK client over stdio and HTTP',
    body: async () => {
        fixtures = await makeFixtures();
        await overStdio({ name: clientName, label: 'stdio', command: serverProgram, args: ['stdio'] },
            (client) => exercise(client, 'stdio', fixtures));
        await overHttpWithToken(fixtures);
    },
    cleanup: () => {
        if (!fixtures)
            return;
        fixtures.listener.close();
        rmSync(fixtures.dir, { recursive: true, force: true });
    },
});
