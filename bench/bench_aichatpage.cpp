// The AI page's reply renderer and conversation: how long a 64 KB reply and lines built to
// make a pattern matcher backtrack (100 KB of "[", of "**a", of "`", of "[a](http://") take to
// render, and how long one more turn takes when the conversation already holds 500.
// Targets: every render below 50 ms; one more turn at 500 below 100 ms (it rebuilds the
// session list and rewrites the session file, but never the earlier bubbles).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTextStream>

#include <algorithm>
#include <functional>

#include "ai/aiservice.h"
#include "ui/panels/aichat/aichatpanel.h"
#include "ui/panels/aichat/aichattexts.h"

using namespace kelvoranth;

namespace {

// The best of a few runs, in milliseconds.
double bestOf(int runs, const std::function<void()> &work)
{
    double best = 1e18;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}

QString repeated(const QString &piece, int totalChars)
{
    QString text;
    text.reserve(totalChars + piece.size());
    while (text.size() < totalChars)
        text += piece;
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);

    QString reply;
    for (int i = 0; reply.size() < 64 * 1024; ++i) {
        reply += QStringLiteral(
                     "## 第 %1 节\n\n说明 **重点** 与 `code` 以及 [链接](https://example.com/%1)。\n- 一项\n- 二项\n\n"
                     "```\nint x = %1; // <tag>\n```\n\n")
                     .arg(i);
    }
    const QList<std::pair<const char *, QString>> inputs = {
        {"64 KB reply", reply},
        {"100 KB of [", repeated(QStringLiteral("["), 100 * 1024)},
        {"100 KB of **a", repeated(QStringLiteral("**a"), 100 * 1024)},
        {"100 KB of `", repeated(QStringLiteral("`"), 100 * 1024)},
        {"100 KB of [a](http://", repeated(QStringLiteral("[a](http://"), 100 * 1024)},
        {"100 KB of - ", repeated(QStringLiteral("- "), 100 * 1024)},
    };
    for (const auto &input : inputs) {
        const double ms = bestOf(3, [&] { (void)aichat::renderMarkdown(input.second); });
        out << "render " << input.first << ": " << QString::number(ms, 'f', 2) << " ms (target < 50 ms)\n";
    }

    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    AiChatPanel page;
    page.resize(1120, 776);
    page.show();
    QCoreApplication::processEvents();
    const QString answer = QStringLiteral("一段回答, 带 **粗体** 与 `代码`。\n- 一项\n- 二项");
    for (int i = 0; i < 500; ++i)
        page.onChatReply(answer);
    QCoreApplication::processEvents();
    const double oneMore = bestOf(5, [&] {
        page.onChatReply(answer);
        QCoreApplication::processEvents();
    });
    out << "one more turn at 500: " << QString::number(oneMore, 'f', 2) << " ms (target < 100 ms)\n";
    out.flush();
    return 0;
}
