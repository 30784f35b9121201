// kelvo-ranth: picks its mode from the raw command line before any application object exists.
#include <cstdio>

#include "app/entrymode.h"
#include "app/headlessmcpmode.h"

using namespace kelvoranth;

int main(int argc, char *argv[])
{
    const EntryMode mode = EntryMode::fromArguments(argc, argv);
    switch (mode.kind()) {
    case EntryMode::Kind::McpStdio:
        return HeadlessMcpMode::runStdio(argc, argv);
    case EntryMode::Kind::McpHttp:
        return HeadlessMcpMode::runHttp(argc, argv, mode.port());
    case EntryMode::Kind::Desktop:
        break;
    }
    // The desktop start-up (window, tray, theme watcher wired to
    // SettingsService::reevaluateSystemTheme) comes here once the shell exists.
    std::fputs("kelvo-ranth: 桌面模式尚未提供, 请以 --mcp-stdio 或 --mcp-http [端口] 启动 MCP 服务\n", stderr);
    return 1;
}
