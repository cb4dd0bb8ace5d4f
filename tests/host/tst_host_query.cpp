// TADOIBQuery on the host's connection: the text chosen for the driver,
// parameters bound as data, rows and fields read as text, database errors
// with the driver's text. The same bodies run on SQLite and PostgreSQL.
#include "host_test_db.h"

#include "host/adoib_query.h"
#include "host/host_routines.h"

#include <QSqlQuery>

using namespace ped::host;

namespace {

// PALM rows as (code, name, branch). They are out of code order so that ORDER BY shows, one name
// holds a quote, and code 001 occurs in both branches so that the branch filter matters.
const QList<PalmRow> kRows = {
    {QStringLiteral("002"), QStringLiteral("VENDEDOR02"), QStringLiteral("01")},
    {QStringLiteral("001"), QStringLiteral("VENDEDOR01"), QStringLiteral("01")},
    {QStringLiteral("003"), QStringLiteral("O'BRIEN"), QStringLiteral("01")},
    {QStringLiteral("001"), QStringLiteral("VENDEDOR03"), QStringLiteral("02")},
};

// Listing of one branch with a single named parameter, shared by the listing, switching and error
// tests.
const char *kListSql = "SELECT CDPALM, NMPALM FROM PALM WHERE CDFILIAL = :P_CDFILIAL ORDER BY CDPALM";

} // namespace

// Query tests that, through drivers() and prepare(), run the same body once per driver row.
class TestHostQuery : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Shared data column: each test whose _data calls this runs once on SQLite and once on
    // PostgreSQL.
    void drivers()
    {
        QTest::addColumn<QString>("driver");
        QTest::newRow("sqlite") << QStringLiteral("QSQLITE");
        QTest::newRow("postgres") << QStringLiteral("QPSQL");
    }
    // Builds the database for the current row's driver and fills PALM with kRows. It reads the
    // "driver" column, so it only works inside a data-driven test; on false the callers skip the
    // row.
    bool prepare()
    {
        QFETCH(QString, driver);
        return useHostDatabase(driver, m_dir, kRows);
    }

private slots:
    // Closes the shared host connection once, after the last test.
    void cleanupTestCase() { dtmDBGeral().close(); }

    void parameterNames_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("names");
        // Names come back in order of first appearance, without the colon.
        QTest::newRow("two") << QStringLiteral("SELECT 1 FROM PALM WHERE CDPALM = :P_CDPALM AND CDFILIAL = :P_CDFILIAL")
                             << QStringList{QStringLiteral("P_CDPALM"), QStringLiteral("P_CDFILIAL")};
        // A colon inside single or double quotes does not start a parameter.
        QTest::newRow("quoted colon") << QStringLiteral("SELECT ':NOT_ME', \":NOR_ME\" FROM T WHERE A = :A")
                                      << QStringList{QStringLiteral("A")};
        // The "::" of a PostgreSQL cast is not a parameter, but the ":X" before it is.
        QTest::newRow("cast") << QStringLiteral("SELECT :X::text") << QStringList{QStringLiteral("X")};
        // ":a" repeats ":A" with another letter case, so the name is listed once, in its first
        // spelling.
        QTest::newRow("repeated") << QStringLiteral("WHERE A = :A OR B = :a") << QStringList{QStringLiteral("A")};
        // A doubled single quote stays inside the string, so ":no" is still quoted text and only B
        // counts.
        QTest::newRow("doubled quote") << QStringLiteral("WHERE A = 'it''s :no' AND B = :B") << QStringList{QStringLiteral("B")};
    }
    void parameterNames()
    {
        QFETCH(QString, sql);
        QFETCH(QStringList, names);
        QCOMPARE(sqlParameterNames(sql), names);
    }

    // The one text runs on SQLite and PostgreSQL alike.
    void listOfTheBranch_data() { drivers(); }
    void listOfTheBranch()
    {
        // prepare() fails when no PostgreSQL is set up, and that row is skipped rather than
        // failed.
        if (!prepare())
            QSKIP("PostgreSQL runs under CTest only (PED_PG_ENV_FILE)");
        TADOIBQuery q;
        q.SQL = QLatin1String(kListSql);
        // Declared fields carry the labels that the model later shows as column headers.
        q.AddField(QStringLiteral("CDPALM"), 3, QStringLiteral("Código"), 0, true);
        q.AddField(QStringLiteral("NMPALM"), 60, QStringLiteral("Nome"), 40);
        // Closing before binding follows the same order as the lookup before-handler: bind only on
        // a closed query, then open.
        q.Close();
        // The expected rows below hold only branch 01, so FiliProc() yields "01" for this
        // database.
        q.ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(FiliProc());
        q.Open();
        QVERIFY(q.Active());
        QVERIFY(!q.IsEmpty());
        QStringList seen;
        // FieldByName ignores case: "nmpalm" reads the NMPALM column.
        for (q.First(); !q.Eof(); q.Next())
            seen << q.FieldByName(QStringLiteral("CDPALM")).AsString() + QLatin1Char(' ')
                        + q.FieldByName(QStringLiteral("nmpalm")).AsString();
        // Sorted by code, with branch 02's 001 left out: three rows out of four.
        QCOMPARE(seen, (QStringList{QStringLiteral("001 VENDEDOR01"), QStringLiteral("002 VENDEDOR02"),
                                    QStringLiteral("003 O'BRIEN")}));

        // The view's columns are the fields, titled by their labels.
        QAbstractItemModel *model = q.Model();
        // The model has one row per result row and one column per declared field.
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(model->columnCount(), 2);
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Código"));
        QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Nome"));
        // Row 1, column 1 is the second row's name.
        QCOMPARE(model->index(1, 1).data().toString(), QStringLiteral("VENDEDOR02"));

        // MoveTo counts from 0, so 2 is the last of three rows; moving to 3 is refused and leaves
        // the position at 2.
        QVERIFY(q.MoveTo(2));
        QCOMPARE(q.FieldByName(QStringLiteral("NMPALM")).AsString(), QStringLiteral("O'BRIEN"));
        QVERIFY(!q.MoveTo(3));
        QCOMPARE(q.RecNo(), 2);

        // After Close the model is empty, and FieldByName gives empty text instead of throwing.
        q.Close();
        QVERIFY(!q.Active());
        QVERIFY(q.IsEmpty());
        QCOMPARE(model->rowCount(), 0);
        QCOMPARE(q.FieldByName(QStringLiteral("CDPALM")).AsString(), QString());
    }

    // A value holding quotes and SQL stays a value: it matches only itself
    // and changes nothing.
    void parametersAreData_data()
    {
        drivers();
    }
    void parametersAreData()
    {
        if (!prepare())
            QSKIP("PostgreSQL runs under CTest only (PED_PG_ENV_FILE)");
        TADOIBQuery q;
        q.SQL = QStringLiteral("SELECT CDPALM, NMPALM FROM PALM WHERE NMPALM = :P_NMPALM AND CDFILIAL = :P_CDFILIAL");
        // The values hold quotes and SQL; bound as data, each one can only match a name equal to
        // the whole string.
        const QStringList hostile = {QStringLiteral("x' OR '1'='1"), QStringLiteral("x'; DELETE FROM PALM; --")};
        for (const QString &value : hostile) {
            q.Close();
            q.ParamByName(QStringLiteral("P_NMPALM")).setAsString(value);
            q.ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(QStringLiteral("01"));
            q.Open();
            // The failing value is printed on failure to show which row matched.
            QVERIFY2(q.IsEmpty(), qPrintable(value));
        }
        q.Close();
        // The parameter is named in lower case yet finds P_NMPALM; P_CDFILIAL keeps "01" from the
        // loop's last binding.
        q.ParamByName(QStringLiteral("p_nmpalm")).setAsString(QStringLiteral("O'BRIEN"));
        q.Open();
        // Only O'BRIEN, code 003, matches its own name.
        QCOMPARE(q.RecordCount(), 1);
        QCOMPARE(q.FieldByName(QStringLiteral("CDPALM")).AsString(), QStringLiteral("003"));

        // Counting through a plain QSqlQuery on the same connection shows that the DELETE in the
        // value never ran.
        QSqlQuery count(dtmDBGeral().database());
        QVERIFY(count.exec(QStringLiteral("SELECT COUNT(*) FROM PALM")) && count.next());
        QCOMPARE(count.value(0).toInt(), int(kRows.size()));
    }

    // A code of another branch is not in this branch's result.
    void oneHandheldByCodeAndBranch_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("branch");
        QTest::addColumn<QString>("name");
        // Four rows per driver, named by driver and code/branch through addRow's printf-style
        // format.
        for (const char *driver : {"QSQLITE", "QPSQL"}) {
            const QString d = QLatin1String(driver);
            QTest::addRow("%s 001/01", driver) << d << QStringLiteral("001") << QStringLiteral("01") << QStringLiteral("VENDEDOR01");
            QTest::addRow("%s 001/02", driver) << d << QStringLiteral("001") << QStringLiteral("02") << QStringLiteral("VENDEDOR03");
            // Code 002 exists only in branch 01, so branch 02 finds nothing.
            QTest::addRow("%s 002/02", driver) << d << QStringLiteral("002") << QStringLiteral("02") << QString();
            // "1" is not "001": codes compare as text, so no row matches.
            QTest::addRow("%s 1/01", driver) << d << QStringLiteral("1") << QStringLiteral("01") << QString();
        }
    }
    void oneHandheldByCodeAndBranch()
    {
        // The driver column is not fetched here; prepare() reads it.
        QFETCH(QString, code);
        QFETCH(QString, branch);
        QFETCH(QString, name);
        if (!prepare())
            QSKIP("PostgreSQL runs under CTest only (PED_PG_ENV_FILE)");
        TADOIBQuery q;
        q.SQL = QStringLiteral("SELECT CDPALM, NMPALM FROM PALM WHERE CDPALM = :P_CDPALM AND CDFILIAL = :P_CDFILIAL");
        q.ParamByName(QStringLiteral("P_CDPALM")).setAsString(code);
        q.ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(branch);
        q.Open();
        // An empty name marks an empty result, where the field reads as empty text.
        QCOMPARE(q.IsEmpty(), name.isEmpty());
        QCOMPARE(q.FieldByName(QStringLiteral("NMPALM")).AsString(), name);
    }

    void databaseErrorCarriesTheDriversText_data() { drivers(); }
    void databaseErrorCarriesTheDriversText()
    {
        if (!prepare())
            QSKIP("PostgreSQL runs under CTest only (PED_PG_ENV_FILE)");
        TADOIBQuery q;
        // The table does not exist, so Open must throw.
        q.SQL = QStringLiteral("SELECT CDPALM FROM NO_SUCH_TABLE WHERE CDFILIAL = :P_CDFILIAL");
        q.ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(QStringLiteral("01"));
        try {
            q.Open();
            QFAIL("Open of a missing table succeeded");
        } catch (const DatabaseError &e) {
            // PostgreSQL folds unquoted names to lower case, so the table name is matched without
            // regard to case.
            QVERIFY2(e.message().contains(QStringLiteral("no_such_table"), Qt::CaseInsensitive), qPrintable(e.message()));
        }
        // A failed Open leaves the query inactive.
        QVERIFY(!q.Active());
    }

    // Loading another configuration moves the host's queries to its database.
    void loadingAConfigurationSwitchesTheDatabase()
    {
        QTemporaryDir first, second;
        // Two separate SQLite files, each holding one name for code 001.
        QVERIFY(useHostDatabase(QStringLiteral("QSQLITE"), first, {{QStringLiteral("001"), QStringLiteral("PRIMEIRO"), QStringLiteral("01")}}));
        QVERIFY(useHostDatabase(QStringLiteral("QSQLITE"), second, {{QStringLiteral("001"), QStringLiteral("SEGUNDO"), QStringLiteral("01")}}));
        TADOIBQuery q;
        q.SQL = QLatin1String(kListSql);
        // First, second, then first again, to show the switch works in both directions and not
        // only once.
        for (const auto &[dir, name] : {std::pair{&first, "PRIMEIRO"}, std::pair{&second, "SEGUNDO"}, std::pair{&first, "PRIMEIRO"}}) {
            HostConfig config = hostConfig();
            // Only the database file changes; the rest of the current configuration is kept.
            config.database.database = dir->filePath(QStringLiteral("host.sqlite"));
            loadHost(config);
            // Each pass closes and reopens the same query, which then reads from the newly loaded
            // database.
            q.Close();
            q.ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(QStringLiteral("01"));
            q.Open();
            QCOMPARE(q.FieldByName(QStringLiteral("NMPALM")).AsString(), QLatin1String(name));
        }
    }

    // A database that cannot be opened is an error with the driver's text,
    // and leaves no half-open connection: the next configuration works.
    void unreachableDatabaseThenAGoodOne()
    {
        QTemporaryDir dir;
        HostConfig bad;
        bad.folder = dir.path();
        bad.branch = QStringLiteral("01");
        bad.database.driver = QStringLiteral("QPSQL");
        bad.database.host = QStringLiteral("127.0.0.1");
        bad.database.port = 1; // nothing listens there
        bad.database.database = QStringLiteral("ped06300");
        // Loading the configuration does not connect yet; the failure comes at Open, as a
        // ConfigError.
        loadHost(bad);
        TADOIBQuery q;
        q.SQL = QLatin1String(kListSql);
        try {
            q.ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(QStringLiteral("01"));
            q.Open();
            QFAIL("a closed port gave a database");
        } catch (const ConfigError &e) {
            // The message names both the database and the driver.
            QVERIFY2(e.message().contains(QStringLiteral("ped06300")) && e.message().contains(QStringLiteral("QPSQL")),
                     qPrintable(e.message()));
        }
        // Nothing is left open after the failed connection.
        QVERIFY(!dtmDBGeral().isOpen());

        // The same temporary folder now gets a working SQLite database.
        QVERIFY(useHostDatabase(QStringLiteral("QSQLITE"), dir, kRows));
        // The query was never opened, so it is bound again without Close; branch 02 holds only
        // VENDEDOR03.
        q.ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(QStringLiteral("02"));
        q.Open();
        QCOMPARE(q.FieldByName(QStringLiteral("NMPALM")).AsString(), QStringLiteral("VENDEDOR03"));
    }

    void unknownNamesAreRefused()
    {
        QTemporaryDir dir;
        QVERIFY(useHostDatabase(QStringLiteral("QSQLITE"), dir, kRows));
        TADOIBQuery q;
        q.SQL = QLatin1String(kListSql);
        // Asking for a parameter the SQL does not have throws at once.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, q.ParamByName(QStringLiteral("P_CDPALM")));
        q.ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(QStringLiteral("01"));
        q.Open();
        // CDFILIAL is used in the WHERE clause but not selected, so it is not a field of the
        // result.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, q.FieldByName(QStringLiteral("CDFILIAL")));

        // A declared field that the result lacks is an error of the query.
        TADOIBQuery declared;
        declared.SQL = QLatin1String(kListSql);
        // DSPALM is declared but not selected, so Open throws.
        declared.AddField(QStringLiteral("DSPALM"), 10);
        declared.ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(QStringLiteral("01"));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, declared.Open());
    }
};

QTEST_MAIN(TestHostQuery)
#include "tst_host_query.moc"
