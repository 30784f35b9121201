// Drives the MCP test server with the official TypeScript SDK client, over standard streams
// and over Streamable HTTP with a bearer token. Any call of an error callback fails the run.
//   node client.mjs <path of kr-mcp-testserver>
import assert from 'node:assert/strict';

import {
    PORT_LINE, assertKelvoRanth, assertRefused, overHttp, overStdio, requiredArguments, runTest, textOf,
    whileServingHttp,
} from './sdkclient.mjs';

const [serverProgram] = requiredArguments(1, 'node client.mjs <kr-mcp-testserver>');
const clientName = 'kelvoranth-sdk-test';

async function exercise(client, label) {
    assertKelvoRanth(client);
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

async function overHttpWithToken() {
    const token = 'sdk-test-token-' + process.pid;
    await whileServingHttp(serverProgram, ['http', token], PORT_LINE, async ({ url }) => {
        await overHttp({ name: clientName, label: 'http', url, token }, (client) => exercise(client, 'http'));

        // The wrong token is refused before anything is served.
        await assertRefused({ name: clientName, label: 'http-wrong-token(expected)', url, token: `${token}x` });
        console.log('[http] wrong token refused');
    });
}

await runTest({
    seconds: 60,
    pass: 'MCP SDK client over stdio and Streamable HTTP',
    body: async () => {
        await overStdio({ name: clientName, label: 'stdio', command: serverProgram, args: ['stdio'] },
            (client) => exercise(client, 'stdio'));
        await overHttpWithToken();
    },
});
