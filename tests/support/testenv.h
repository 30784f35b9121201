#pragma once
// Small helpers shared by the tests.
#include <QString>
#include <QStringList>

namespace krtest {

// Path of kr-testhelper, the many-roles child program.
QString helperProgram();
// Source tree path, for fixtures kept beside the tests.
QString sourcePath(const QString &relative);
// True when this Windows program runs under Wine (its ntdll exports wine_get_version).
bool runningUnderWine();
// False where creating a pipe with FILE_FLAG_FIRST_PIPE_INSTANCE succeeds although its name
// already exists (Windows refuses that; Wine lets it pass), found out by trying under Wine;
// true everywhere else.
bool firstPipeInstanceIsExclusive();
// Empty when a program can be started here through the desktop shell's token (what an
// elevated program does to start one unelevated); otherwise why not. Wine runs every program
// elevated but registers no desktop shell window, so under Wine a hidden window of this
// process is registered as the shell's first (its token is then the "shell's"); the Wine
// prefix is the run's own. Call it on the thread that runs the event loop.
QString shellTokenStartGap();
// For tests that ask for the desktop user's folders (they are that of the desktop shell's
// user): under Wine, which registers no desktop shell, a window of this process is registered
// as the shell's (see shellTokenStartGap); nothing elsewhere.
void standInDesktopShellUnderWine();
// The name a test's own QLocalServer listens on: the name itself on Windows (a pipe);
// elsewhere a socket file in the test's short runtime folder, since a bare name would put it
// in the temporary folder, which lies in the build tree and may be too deep for a socket.
QString localServerName(const QString &name);

// Makes the folder `folder` (with those above it) holding an empty file of each name of `names`,
// each name as it is spelled ("a.", "b "); false when one cannot be made.
bool makeFolderOfEmptyFiles(const QString &folder, const QStringList &names);

} // namespace krtest

// Skips a test that needs the Windows stand-in's control interface.
#ifdef KR_HAVE_STANDIN
#define KR_REQUIRE_STANDIN() (void)0
#else
#define KR_REQUIRE_STANDIN() QSKIP("needs the Windows stand-in's control interface")
#endif

// Skips a test that meets something Wine does not implement as Windows does; the reason
// names the gap, so a skip there never hides a failure of ours elsewhere.
#define KR_SKIP_UNDER_WINE(reason)                                                                                     \
    do {                                                                                                               \
        if (krtest::runningUnderWine())                                                                                \
            QSKIP("Wine: " reason);                                                                                    \
    } while (false)

// Skips a test that changes per-user or machine state it cannot restore (the recycle bin, the
// user's folders, shell settings): it runs only where the machine is a throwaway one, the
// stand-in's own root or a Wine prefix made for the run, never on a real Windows desktop.
#ifdef KR_HAVE_STANDIN
#define KR_REQUIRE_THROWAWAY_MACHINE() (void)0
#else
#define KR_REQUIRE_THROWAWAY_MACHINE()                                                                                 \
    do {                                                                                                               \
        if (!krtest::runningUnderWine())                                                                               \
            QSKIP("changes this machine's own state; runs only under the stand-in or in a Wine prefix");               \
    } while (false)
#endif
