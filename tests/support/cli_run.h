#pragma once
// Runs one of the project's programs as an operator would and keeps what it
// said: the tests of the command-line front ends share it.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace cli_test {

struct Run {
    int exitCode = -1; // -1 when the program crashed or did not finish
    QByteArray out;
    QByteArray err;
};

// `program` with `args`, in `workDir` when one is given. A generous bound
// stands against a hang; every command here takes well under a second.
inline Run run(const QString &program, const QStringList &args, const QString &workDir = {})
{
    QProcess p;
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program, args);
    Run r;
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

} // namespace cli_test
