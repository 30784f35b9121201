// Drives the MCP test server with the official TypeScript SDK client, over standard streams
// and over Streamable HTTP with a bearer token. Any call of an error callback fails the run.
//   node client.mjs <path of kr-mcp-testserver>
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import assert from 'node:assert/strict';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const serverProgram = process.argv[2];
if (!serverProgram) {
    console.error('usage: node client.mjs <kr-mcp-testserver>');
    process.exit(2);
}

// Bounded: a hung transport fails the test instead of stalling the suite.
const guard = setTimeout(() => {
    console.error('FAIL: the client did not finish within 60 s');
    process.exit(1);
}, 60000);

function newClient(errors, label) {
    const client = new Client({ name: 'kelvoranth-sdk-test', version: '1.0.0' });
    client.onerror = (error) => {
        errors.push(error);
        if (client.closing && isOwnAbortOnClose(error))
            console.log(`[${label}] close() aborted a response stream it had not finished reading`);
        else
            console.error(`[${label}] error callback: ${error}`);
    };
    return client;
}

// close() aborts the response streams whose end the client has not read yet, and the SDK
// reports each such abort through the error callback (against its own reference server too).
// Those, and only those, are the client's own doing.
const isOwnAbortOnClose = (error) => /SSE stream disconnected: AbortError/.test(String(error));

async function closeCleanly(client, errors, label) {
    assert.deepEqual(errors, [], `no error callback over ${label}`);
    client.closing = true;
    await client.close();
    const unexpected = errors.filter((error) => !isOwnAbortOnClose(error));
    assert.deepEqual(unexpected, [], `no error callback while closing over ${label}`);
}

function textOf(result) {
    assert.equal(result.content.length, 1);
    assert.equal(result.content[0].type, 'text');
    return result.content[0].text;
}

async function exercise(client, label) {
    const info = client.getServerVersion();
    assert.equal(info.name, 'kelvo-ranth');
    assert.equal(info.version, '0.3.0');
    assert.ok(client.getServerCapabilities().tools, 'server announces tools');

    await client.ping();

    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((tool) => tool.name).sort(), ['echo', 'fail', 'progress', 'sleep']);
    for (const tool of tools)
        assert.equal(tool.inputSchema.type, 'object');

    const echoed = await client.callTool({ name: 'echo', arguments: { text: '你好, MCP' } });
    assert.equal(echoed.isError, false);
    assert.deepEqual(JSON.parse(textOf(echoed)), { arguments: { text: '你好, MCP' } });

    const failed = await client.callTool({ name: 'fail', arguments: { message: '磁盘读取失败' } });
    assert.equal(failed.isError, true);
    assert.equal(textOf(failed), "Tool 'fail' failed: 磁盘读取失败");

    const progressed = await client.callTool({ name: 'progress', arguments: { steps: 5 } });
    assert.equal(progressed.isError, false);
    assert.deepEqual(JSON.parse(textOf(progressed)), { steps: 5 });

    const slept = await client.callTool({ name: 'sleep', arguments: { ms: 50 } });
    assert.deepEqual(JSON.parse(textOf(slept)), { slept_ms: 50 });

    const unknown = await client.callTool({ name: 'no_such_tool', arguments: {} });
    assert.equal(unknown.isError, true);
    assert.equal(textOf(unknown), 'Unknown tool: no_such_tool');

    // Several requests in flight at once are all answered.
    const results = await Promise.all([1, 2, 3].map((n) => client.callTool({ name: 'echo', arguments: { n } })));
    results.forEach((result, i) => assert.deepEqual(JSON.parse(textOf(result)), { arguments: { n: i + 1 } }));
    console.log(`[${label}] ok`);
}

async function overStdio() {
    const errors = [];
    const client = newClient(errors, 'stdio');
    // The whole environment, so the server keeps the test's own isolated folders (the SDK
    // would otherwise pass only a few basic variables).
    const transport = new StdioClientTransport({
        command: serverProgram,
        args: ['stdio'],
        env: { ...process.env },
        stderr: 'inherit',
    });
    await client.connect(transport);
    await exercise(client, 'stdio');
    // Over standard streams nothing is left in flight, so even close() must stay silent.
    await client.close();
    assert.deepEqual(errors, [], 'no error callback over stdio');
}

async function startHttpServer(token) {
    const child = spawn(serverProgram, ['http', token], { stdio: ['ignore', 'pipe', 'inherit'] });
    let output = '';
    child.stdout.setEncoding('utf8');
    for await (const chunk of child.stdout) {
        output += chunk;
        const match = /port (\d+)\r?\n/.exec(output); // a Windows server ends its lines with CR LF
        if (match)
            return { child, port: Number(match[1]) };
    }
    throw new Error(`the HTTP test server ended without a port: ${output}`);
}

async function overHttp() {
    const token = 'sdk-test-token-' + process.pid;
    const { child, port } = await startHttpServer(token);
    try {
        const url = new URL(`http://127.0.0.1:${port}/`);
        const errors = [];
        const client = newClient(errors, 'http');
        const transport = new StreamableHTTPClientTransport(url, {
            requestInit: { headers: { Authorization: `Bearer ${token}` } },
        });
        await client.connect(transport);
        await exercise(client, 'http');
        await closeCleanly(client, errors, 'HTTP');

        // The wrong token is refused before anything is served.
        const refusedErrors = [];
        const refused = newClient(refusedErrors, 'http-wrong-token(expected)');
        const wrongTransport = new StreamableHTTPClientTransport(url, {
            requestInit: { headers: { Authorization: `Bearer ${token}x` } },
        });
        await assert.rejects(refused.connect(wrongTransport), (error) => error.code === 401);
        await refused.close();
        console.log('[http] wrong token refused');
    } finally {
        child.kill();
        await once(child, 'exit');
    }
}

try {
    await overStdio();
    await overHttp();
    clearTimeout(guard);
    console.log('PASS: MCP SDK client over stdio and Streamable HTTP');
} catch (error) {
    console.error(`FAIL: ${error?.stack ?? error}`);
    process.exit(1);
}
