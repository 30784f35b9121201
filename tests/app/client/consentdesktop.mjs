// The official TypeScript SDK client as an AI client uses it: it starts the sidecar over
// standard streams and calls one write tool, which waits for the user of the running desktop
// program. Prints the tool's answer as one line "RESULT <json>" for the test that drives the
// dialog.
//   node consentdesktop.mjs <kelvoranth-mcp> <startup entry of the user>
import { overStdio, requiredArguments, runTest, textOf } from './sdkclient.mjs';

const [sidecar, entry] = requiredArguments(2, 'node consentdesktop.mjs <kelvoranth-mcp> <startup entry>');

await runTest({
    seconds: 150,
    pass: 'MCP SDK client called set_startup_item_enabled through the sidecar',
    body: async () => {
        await overStdio({ name: 'kelvoranth-consent-desktop', label: 'stdio', command: sidecar }, async (client) => {
            // The tool waits for the user (at most 120 s, then refused): longer than the SDK's
            // own default time limit for a request.
            const result = await client.callTool(
                {
                    name: 'set_startup_item_enabled',
                    arguments: { name: entry, enabled: false, source: 'hkcu', reason: '端到端测试授权流程' },
                },
                undefined,
                { timeout: 140000 },
            );
            console.log(`RESULT ${JSON.stringify({ isError: result.isError === true, text: textOf(result) })}`);
        });
    },
});
