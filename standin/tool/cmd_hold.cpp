// kr-standin hold <path> [--share-delete | --running] — another program that holds a file open:
// prints "holding" once it does, and lets go when a line (or the end) comes on its standard input,
// then prints "released". Without an option nobody deletes, renames or moves the file meanwhile;
// with --share-delete, a deletion without POSIX semantics takes the name only when this lets go;
// with --running it is held as a running program's file, renamed but never deleted meanwhile.
#include <iostream>
#include <memory>
#include <string>

#include "command.h"
#include "kr_standin.h"

namespace {

int hold(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    using Sharing = krstandin::FileHold::Sharing;
    Sharing sharing = Sharing::None;
    QStringList rest = arguments;
    if (rest.removeAll(QStringLiteral("--share-delete")) > 0)
        sharing = Sharing::Delete;
    if (rest.removeAll(QStringLiteral("--running")) > 0)
        sharing = Sharing::RunningImage;
    if (rest.size() != 1 || rest.first().startsWith(QLatin1String("--"))) {
        err << "usage: kr-standin hold <path> [--share-delete | --running]\n";
        return 2;
    }
    auto held = std::make_unique<krstandin::FileHold>(rest.first(), sharing);
    if (!held->isHeld()) {
        err << "cannot hold " << rest.first() << ": " << held->error() << '\n';
        return 1;
    }
    out << "holding " << rest.first() << Qt::endl;
    std::string line;
    std::getline(std::cin, line);
    // What waited for the hold to end is done with it.
    held.reset();
    out << "released " << rest.first() << Qt::endl;
    return 0;
}

} // namespace

KR_STANDIN_COMMAND("hold",
                   "hold <path> [--share-delete | --running]  keep a file open as another program, until a line comes",
                   hold);
