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
// stands against a hang (every command here takes well under a second): a
// program that hangs or crashes is reported in the test's log, and its
// exit code reads -1.
inline Run run(const QString &program, const QStringList &args, const QString &workDir = {})
{
    QProcess p;
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program, args);
    Run r;
    if (!p.waitForFinished(120000)) {
        qWarning("%s did not finish within 120 s and was stopped", qPrintable(program));
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    if (p.exitStatus() != QProcess::NormalExit) {
        qWarning("%s crashed: %s", qPrintable(program), p.readAllStandardError().constData());
        return r;
    }
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

} // namespace cli_test
