// The official TypeScript SDK client against the Windows sidecar, kelvoranth-mcp.exe, run
// under Wine through a wrapper that starts it there: the handshake, the whole catalogue,
// and a process listing that must be the Windows machine's (Wine's own system processes
// and the sidecar itself), not this Linux host's. Any call of an error callback fails.
//   node sidecar-client.mjs <command that starts kelvoranth-mcp.exe>
import assert from 'node:assert/strict';

import { CATALOGUE, assertCatalogue, overStdio, requiredArguments, resultOf, runTest } from './sdkclient.mjs';

const [sidecar] = requiredArguments(1, 'node sidecar-client.mjs <kelvoranth-mcp launcher>');

async function exercise(client) {
    const info = client.getServerVersion();
    assert.equal(info.name, 'kelvo-ranth');
    assert.ok(client.getServerCapabilities().tools, 'server announces tools');
    console.log(`initialize: ${info.name} ${info.version}`);

    const { tools } = await client.listTools();
    assert.equal(tools.length, CATALOGUE.length);
    assertCatalogue(tools);
    console.log(`tools/list: ${tools.length} tools`);

    const result = resultOf(await client.callTool({ name: 'list_processes', arguments: {} }), 'list_processes');
    assert.ok(Array.isArray(result.processes));
    assert.equal(result.total, result.processes.length);
    const names = result.processes.map((process) => String(process.name).toLowerCase());
    // Every Wine prefix runs its service manager; the sidecar sees itself among them too.
    for (const expected of ['services.exe', 'kelvoranth-mcp.exe'])
        assert.ok(names.includes(expected), `${expected} among ${names.join(', ')}`);
    for (const process of result.processes)
        assert.ok(Number.isInteger(process.pid) && process.pid >= 0, JSON.stringify(process));
    console.log(`list_processes: ${result.total} processes (${names.join(', ')})`);
}

// Starting a program under Wine takes seconds, not milliseconds.
await runTest({
    seconds: 150,
    pass: 'MCP SDK client with kelvoranth-mcp.exe under Wine',
    body: () => overStdio({ name: 'kelvoranth-sdk-wine', label: 'stdio', command: sidecar }, exercise),
});
