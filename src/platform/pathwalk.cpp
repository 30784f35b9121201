#include "platform/pathwalk.h"

#include <QStringList>

#include "platform/adminfolder.h"

namespace kelvoranth::platform {

namespace {

bool isSeparator(QChar c)
{
    return c == QLatin1Char('\\') || c == QLatin1Char('/');
}

// The root of the path as written, with its separator ("C:\\", "//server/share", "/"); empty
// when the path is not absolute.
QString rootOf(const QString &path)
{
    if (path.size() >= 3 && path.at(0).isLetter() && path.at(1) == QLatin1Char(':') && isSeparator(path.at(2)))
        return path.left(3);
    if (path.size() >= 2 && isSeparator(path.at(0)) && isSeparator(path.at(1))) {
        // Server and share: the share is where the volume begins.
        qsizetype at = 2;
        for (int part = 0; part < 2; ++part) {
            const qsizetype start = at;
            while (at < path.size() && !isSeparator(path.at(at)))
                ++at;
            if (at == start)
                return QString();
            if (part == 0)
                ++at;
        }
        return path.left(at);
    }
    if (!path.isEmpty() && path.at(0) == QLatin1Char('/'))
        return path.left(1);
    return QString();
}

} // namespace

ChangeableStep firstChangeableStep(const QString &path, const StepCheck &check)
{
    const QString root = rootOf(path);
    if (root.isEmpty())
        return {path, QStringLiteral("不是完整路径")};
    const QChar separator = path.contains(QLatin1Char('\\')) ? QLatin1Char('\\') : QLatin1Char('/');
    QStringList parts;
    QString part;
    for (qsizetype i = root.size(); i <= path.size(); ++i) {
        if (i == path.size() || isSeparator(path.at(i))) {
            if (!part.isEmpty())
                parts.append(part);
            part.clear();
        } else {
            part.append(path.at(i));
        }
    }
    const auto kindAt = [&parts](qsizetype index) {
        // index -1 is the root.
        const qsizetype last = parts.size() - 1;
        if (index == last)
            return PathStep::Item;
        return index == last - 1 ? PathStep::Holder : PathStep::OnTheWay;
    };
    QString step = root;
    for (qsizetype index = -1; index < parts.size(); ++index) {
        if (index >= 0)
            step = isSeparator(step.back()) ? step + parts.at(index) : step + separator + parts.at(index);
        const QString who = check(step, kindAt(index));
        if (!who.isEmpty())
            return {step, who};
    }
    return {};
}

ChangeableStep firstChangeableForProgram(const QString &program, const StepCheck &check,
                                         const std::function<QStringList(const QString &folder)> &filesBeside)
{
    ChangeableStep found = firstChangeableStep(program, check);
    if (found.found())
        return found;
    const qsizetype slash = qMax(program.lastIndexOf(QLatin1Char('\\')), program.lastIndexOf(QLatin1Char('/')));
    if (slash < 0)
        return {program, QStringLiteral("不是完整路径")};
    // The folder itself was checked above: nobody else can add a file to it, so the files
    // listed now are all there are until the program starts.
    for (const QString &file : filesBeside(program.left(slash + 1))) {
        if (file.compare(program, Qt::CaseInsensitive) == 0)
            continue;
        const QString who = check(file, PathStep::Item);
        if (!who.isEmpty())
            return {file, who};
    }
    return {};
}

ChangeableStep firstChangeableForProgram(const QString &program)
{
    const QChar separator = program.contains(QLatin1Char('\\')) ? QLatin1Char('\\') : QLatin1Char('/');
    return firstChangeableForProgram(
        program, [](const QString &step, PathStep kind) { return entryChanger(step, PathUse::StartElevated, kind); },
        [separator](const QString &folder) {
            QStringList files;
            // Links to files are listed too, and entryChanger refuses them.
            for (const QString &name : fileNamesIn(folder))
                files.append(folder.endsWith(separator) ? folder + name : folder + separator + name);
            return files;
        });
}

} // namespace kelvoranth::platform
