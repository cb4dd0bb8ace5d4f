// The operating system's error texts in Portuguese: this system's own words
// where the desktop has no translation, the C library's translation where a
// pt_BR locale is installed, and the system's text for the rest.
#include "common/os_error_text.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <future>

// With LOCPATH set, the C library's newlocale() keeps the path list it built
// from it and never frees it (glibc 2.36): not this system's memory, and
// only the test sets LOCPATH. LeakSanitizer, in the sanitizer build, is told.
// The frame that allocates it reads "__argz_add_sep" on a developer's
// machine (llvm-symbolizer, the C library's debugging symbols) and
// "argz_add_sep", the exported alias of the same address, on a fresh
// system, where only the library's own symbol table names it; a pattern
// matches anywhere within a frame's name, so the shorter one holds for both.
extern "C" const char *__lsan_default_suppressions() { return "leak:argz_add_sep\n"; }

namespace {

// Sets an environment variable for one test row, and puts it back.
class EnvironmentValue {
public:
    EnvironmentValue(const char *name, const QByteArray &value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvironmentValue()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

class TstOsErrorText : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void text_data();
    void text();
    void errorCode_data();
    void errorCode();

private:
    // A pt_BR UTF-8 locale made for this run (LOCPATH); empty when the
    // machine cannot make one.
    QTemporaryDir m_locales;
    QByteArray m_localePath;
};

void TstOsErrorText::initTestCase()
{
    QProcess localedef;
    localedef.start(QStringLiteral("localedef"),
                    {QStringLiteral("-i"), QStringLiteral("pt_BR"), QStringLiteral("-f"), QStringLiteral("UTF-8"),
                     m_locales.filePath(QStringLiteral("pt_BR.UTF-8"))});
    if (localedef.waitForFinished(120000) && localedef.exitStatus() == QProcess::NormalExit
        && localedef.exitCode() == 0)
        m_localePath = QFile::encodeName(m_locales.path());
    else
        qWarning("localedef could not make pt_BR.UTF-8: %s", localedef.readAllStandardError().constData());
}

void TstOsErrorText::text_data()
{
    QTest::addColumn<int>("errnum");
    QTest::addColumn<bool>("withTranslation"); // a pt_BR locale installed and translating
    QTest::addColumn<QString>("expected");

    // LANGUAGE=en keeps the C library from translating even where the
    // machine has pt_BR installed: this system's own texts then.
    QTest::newRow("no space") << ENOSPC << false << "Não há espaço disponível no dispositivo";
    QTest::newRow("read-only") << EROFS << false << "Sistema de arquivos somente para leitura";
    QTest::newRow("permission") << EACCES << false << "Permissão negada";
    QTest::newRow("not permitted") << EPERM << false << "Operação não permitida";
    QTest::newRow("not found") << ENOENT << false << "Arquivo ou diretório inexistente";
    QTest::newRow("input/output") << EIO << false << "Erro de entrada/saída";
    QTest::newRow("quota") << EDQUOT << false << "Cota de disco excedida";
    QTest::newRow("name too long") << ENAMETOOLONG << false << "Nome de arquivo muito longo";
    QTest::newRow("file too large") << EFBIG << false << "Arquivo muito grande";
    // Outside the table: the system's text as it comes.
    QTest::newRow("other, untranslated") << EISDIR << false << "Is a directory";
    // With the locale, the C library's translation, for the table's errors
    // and the others alike.
    QTest::newRow("translated, in the table") << ENOSPC << true << "Não há espaço disponível no dispositivo";
    QTest::newRow("translated, not in the table") << EISDIR << true << "É um diretório";
}

void TstOsErrorText::text()
{
    QFETCH(int, errnum);
    QFETCH(bool, withTranslation);
    QFETCH(QString, expected);
    if (withTranslation && m_localePath.isEmpty())
        QSKIP("no pt_BR.UTF-8 locale could be made here (package locales)");
    const EnvironmentValue language("LANGUAGE", withTranslation ? QByteArray() : QByteArray("en"));
    const EnvironmentValue localePath("LOCPATH", withTranslation ? m_localePath : QByteArray());
    QCOMPARE(QString::fromStdString(ped::osErrorText(errnum)), expected);
}

void TstOsErrorText::errorCode_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("expected");
    QTest::newRow("system") << ENOSPC << "system" << "Não há espaço disponível no dispositivo";
    QTest::newRow("generic") << EROFS << "generic" << "Sistema de arquivos somente para leitura";
    // Not an operating system's error: its own message.
    QTest::newRow("other category") << int(std::future_errc::no_state) << "future"
                                    << QString::fromStdString(std::make_error_code(std::future_errc::no_state).message());
}

void TstOsErrorText::errorCode()
{
    QFETCH(int, value);
    QFETCH(QString, category);
    QFETCH(QString, expected);
    const EnvironmentValue language("LANGUAGE", "en");
    const std::error_category &cat = category == QLatin1String("system")    ? std::system_category()
                                     : category == QLatin1String("generic") ? std::generic_category()
                                                                             : std::future_category();
    QCOMPARE(QString::fromStdString(ped::osErrorText(std::error_code(value, cat))), expected);
}

QTEST_GUILESS_MAIN(TstOsErrorText)
#include "tst_os_error_text.moc"
