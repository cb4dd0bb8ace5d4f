#pragma once
// The two things ped06300-server does, each in its own file:
//   serve.cpp            run the application server
//   history_command.cpp  list the recorded history entries
#include <QStringList>

namespace ped::appserver {

// Both take the arguments after the command name and return the exit code.
int runServe(const QStringList &args);
int runHistory(const QStringList &args);

// The value after `option` in args ("--port 0"), or fallback when absent.
// Throws std::invalid_argument when the option is last with no value.
QString optionValue(const QStringList &args, const QString &option, const QString &fallback = QString());
// An integer option within [min, max]. Throws std::invalid_argument.
int intOption(const QStringList &args, const QString &option, int fallback, int min, int max);

} // namespace ped::appserver
