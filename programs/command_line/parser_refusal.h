#pragma once
// Why QCommandLineParser refused a command line, in the operator's
// Portuguese: Qt's own texts are English. Shared by the programs that read
// their options with the parser.
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <string>

namespace ped::cli {

// The reason, as UTF-8 text, for a failed parser.parse(): an unknown option
// ("opção desconhecida --x"), a value missing after the last argument
// ("falta o valor de --x"), or a value given with "=" to an option that
// takes none ("a opção --x não leva valor"); Qt's own text otherwise.
// `arguments` are those given to parse() without the program's name;
// `shown` turns an argument back into the text the operator typed (the
// very bytes for a program that keeps its arguments as bytes).
std::string parserRefusal(const QCommandLineParser &parser, const QStringList &arguments,
                          std::string (*shown)(const QString &argument));

} // namespace ped::cli
