// What every MCP SDK client test script shares: starting the official TypeScript SDK client
// over standard streams or Streamable HTTP, starting a program that announces where it serves,
// the bounded run with its PASS/FAIL line, and the checks every script makes of the answers.
// CMake copies this file beside each script that imports it, into the folder where the SDK
// is installed, so that both it and the SDK are found from there.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import assert from 'node:assert/strict';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

// The tools every program of ours serves, sorted by name.
export const CATALOGUE = [
    'clean_junk', 'find_large_files', 'find_process_by_port', 'get_app_info', 'get_process_command_line',
    'get_process_tree', 'get_system_metrics', 'kill_by_port', 'kill_process', 'list_network_connections',
    'list_processes', 'list_services', 'list_startup_items', 'list_uninstall_entries', 'scan_junk',
    'set_service_start_type', 'set_startup_item_enabled', 'start_service', 'stop_service', 'unlock_file',
    'verify_signatures',
];

// The script's arguments after its own name; all of them are required.
export function requiredArguments(count, usage) {
    const values = process.argv.slice(2, 2 + count);
    if (values.length < count || values.some((value) => !value)) {
        console.error(`usage: ${usage}`);
        process.exit(2);
    }
    return values;
}

// Runs the test within `seconds`: a hung transport or tool fails it instead of stalling the
// suite. Prints PASS or FAIL; `cleanup` runs either way. A failed run exits at once, so that
// nothing it left open (a child, a transport) keeps it alive.
export async function runTest({ seconds, pass, body, cleanup }) {
    const guard = setTimeout(() => {
        console.error(`FAIL: the client did not finish within ${seconds} s`);
        process.exit(1);
    }, seconds * 1000);
    let failed = false;
    try {
        await body();
        console.log(`PASS: ${pass}`);
    } catch (error) {
        console.error(`FAIL: ${error?.stack ?? error}`);
        failed = true;
    } finally {
        clearTimeout(guard);
        await cleanup?.();
    }
    if (failed)
        process.exit(1);
}

// close() aborts the response streams whose end the client has not read yet, and the SDK
// reports each such abort through the error callback (against its own reference server too).
// Those, and only those, are the client's own doing.
const isOwnAbortOnClose = (error) => /SSE stream disconnected: AbortError/.test(String(error));

// A client that collects every call of its error callback in `errors`.
export function newClient(name, errors, label) {
    const client = new Client({ name, version: '1.0.0' });
    client.onerror = (error) => {
        errors.push(error);
        if (client.closing && isOwnAbortOnClose(error))
            console.log(`[${label}] close() aborted a response stream it had not finished reading`);
        else
            console.error(`[${label}] error callback: ${error}`);
    };
    return client;
}

// Starts `command` as an MCP server over standard streams, lets `exercise` use the client
// connected to it, and fails on any call of the error callback.
export async function overStdio({ name, label, command, args = [] }, exercise) {
    const errors = [];
    const client = newClient(name, errors, label);
    // The whole environment, so the server keeps the test's own isolated folders and a Wine
    // wrapper finds its prefix (the SDK would otherwise pass only a few basic variables).
    const transport = new StdioClientTransport({
        command,
        args,
        env: { ...process.env },
        stderr: 'inherit',
    });
    await client.connect(transport);
    await exercise(client);
    // Over standard streams nothing is left in flight, so even close() must stay silent.
    await client.close();
    assert.deepEqual(errors, [], `no error callback over ${label}`);
}

// Without a token the request carries no Authorization header at all.
function httpTransport(url, token) {
    const options = token === undefined ? undefined : { requestInit: { headers: { Authorization: `Bearer ${token}` } } };
    return new StreamableHTTPClientTransport(url, options);
}

// Connects over Streamable HTTP with the bearer token, lets `exercise` use the client, and
// fails on any call of the error callback but the aborts close() itself causes.
export async function overHttp({ name, label, url, token }, exercise) {
    const errors = [];
    const client = newClient(name, errors, label);
    await client.connect(httpTransport(url, token));
    await exercise(client);
    assert.deepEqual(errors, [], `no error callback over ${label}`);
    client.closing = true;
    await client.close();
    const unexpected = errors.filter((error) => !isOwnAbortOnClose(error));
    assert.deepEqual(unexpected, [], `no error callback while closing over ${label}`);
}

// The server refuses the connection (HTTP 401) before it serves anything.
export async function assertRefused({ name, label, url, token }) {
    const client = newClient(name, [], label);
    await assert.rejects(client.connect(httpTransport(url, token)), (error) => error.code === 401);
    await client.close();
}

// Starts `program`, which serves MCP over HTTP on the loopback and announces its port (the
// first group of `announcement`) on standard output; reads that output until `announcement`
// matches, hands `use` the server's URL and the match, and ends the program afterwards.
// The program's output stays open and read to its end: a server that writes again after its
// announcement must not meet a closed pipe. Should `use` fail, the failure says whether the
// program was still running, or how it ended.
// A Windows program ends its lines with CR LF, so announcements match `\r?\n`.
export async function whileServingHttp(program, args, announcement, use) {
    const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'inherit'] });
    const ended = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
    try {
        const match = await readAnnouncement(child, announcement, program);
        try {
            return await use({ url: new URL(`http://127.0.0.1:${match[1]}/`), match });
        } catch (error) {
            const state = child.exitCode === null && child.signalCode === null
                ? 'still running'
                : `ended (exit code ${child.exitCode}, signal ${child.signalCode})`;
            throw new Error(`${error?.message ?? error} [the server was ${state}]`, { cause: error });
        }
    } finally {
        if (child.exitCode === null && child.signalCode === null) {
            child.kill();
            await ended;
        }
    }
}

function readAnnouncement(child, announcement, program) {
    return new Promise((resolve, reject) => {
        let output = '';
        let announced = false;
        child.stdout.setEncoding('utf8');
        child.stdout.on('data', (chunk) => {
            if (announced) {
                process.stdout.write(`[server output] ${chunk}`);
                return;
            }
            output += chunk;
            const match = announcement.exec(output);
            if (match) {
                announced = true;
                resolve(match);
            }
        });
        child.stdout.once('end', () => {
            if (!announced)
                reject(new Error(`${program} ended without announcing where it serves: ${output}`));
        });
        child.once('error', (error) => {
            if (!announced)
                reject(error);
        });
    });
}

// An error's message with the causes under it: a failed fetch says only "fetch failed", and
// why (a refused or reset connection, a closed socket) is in its cause.
export function describeError(error) {
    const parts = [];
    for (let current = error, depth = 0; current && depth < 4; current = current.cause, ++depth) {
        const code = current.code ? ` (${current.code})` : '';
        parts.push(`${current.message ?? current}${code}`);
    }
    return parts.join(' <- ');
}

// What the test servers print once they listen.
export const PORT_LINE = /port (\d+)\r?\n/;
// What kelvo-ranth --mcp-http prints first: its port and the token it accepts.
export const PORT_AND_TOKEN_LINES = /^MCP_HTTP_PORT=(\d+)\r?\nMCP_HTTP_TOKEN=([0-9a-f]{64})\r?\n/;

// Asks again, boundedly, until `ready` accepts the answer: a listing taken under parallel load
// can miss what the test has just made. Returns the last answer either way.
export async function askUntil(ask, ready, attempts = 20, pauseMs = 50) {
    let result;
    for (let attempt = 0; attempt < attempts; ++attempt) {
        result = await ask();
        if (ready(result))
            break;
        await new Promise((resolve) => setTimeout(resolve, pauseMs));
    }
    return result;
}

// The one text item a tool answers with.
export function textOf(result) {
    assert.equal(result.content.length, 1);
    assert.equal(result.content[0].type, 'text');
    return result.content[0].text;
}

// The JSON a tool answers with when it succeeds.
export function resultOf(result, name) {
    assert.equal(result.isError, false, `${name}: ${textOf(result)}`);
    return JSON.parse(textOf(result));
}

// The server says it is ours, in the version this tree builds.
export function assertKelvoRanth(client) {
    const info = client.getServerVersion();
    assert.equal(info.name, 'kelvo-ranth');
    assert.equal(info.version, '0.3.0');
}

// The listing holds the whole catalogue, every tool with an object schema.
export function assertCatalogue(tools) {
    assert.deepEqual(tools.map((tool) => tool.name).sort(), CATALOGUE);
    for (const tool of tools)
        assert.equal(tool.inputSchema.type, 'object', tool.name);
}
