// The official TypeScript SDK client against the programs an AI client really starts: the
// sidecar over standard streams, and kelvo-ranth --mcp-http 0 over Streamable HTTP with the
// bearer token it prints. Any call of an error callback fails the run.
//   node programs.mjs <kelvoranth-mcp> <kelvo-ranth>
import assert from 'node:assert/strict';
import path from 'node:path';

import {
    PORT_AND_TOKEN_LINES, assertCatalogue, assertKelvoRanth, assertRefused, overHttp, overStdio, requiredArguments,
    runTest, textOf, whileServingHttp,
} from './sdkclient.mjs';

const [sidecar, mainProgram] = requiredArguments(2, 'node programs.mjs <kelvoranth-mcp> <kelvo-ranth>');
const clientName = 'kelvoranth-sdk-programs';

async function exercise(client, label, program) {
    assertKelvoRanth(client);

    const { tools } = await client.listTools();
    assertCatalogue(tools);
    for (const tool of tools)
        assert.ok(tool.description.length > 0, `${tool.name} has a description`);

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

async function mainProgramOverHttp() {
    await whileServingHttp(mainProgram, ['--mcp-http', '0'], PORT_AND_TOKEN_LINES, async ({ url, match }) => {
        const token = match[2];
        await overHttp({ name: clientName, label: 'http', url, token },
            (client) => exercise(client, 'kelvo-ranth over HTTP', mainProgram));

        // Without the printed token nothing is served.
        await assertRefused({ name: clientName, label: 'http-without-token(expected)', url });
        console.log('[kelvo-ranth over HTTP] refused without the token');
    });
}

await runTest({
    seconds: 90,
    pass: 'MCP SDK client with kelvoranth-mcp over stdio and kelvo-ranth over HTTP',
    body: async () => {
        await overStdio({ name: clientName, label: 'stdio', command: sidecar },
            (client) => exercise(client, 'sidecar over stdio', sidecar));
        await mainProgramOverHttp();
    },
});
