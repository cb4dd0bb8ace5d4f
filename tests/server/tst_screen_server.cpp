// The application server as the clerk meets it on the import screen: the
// opening's connection (a server that does not answer, the token) and a
// history call that fails after the day's order file was written. Each
// text is read through the recording message presenter, whole: one
// sentence that says what failed, where, and what it means.
#include "../screen/screen_site.h"

#include "host/button_flat.h"
#include "host/net_connection.h"

#include <QDate>
#include <QLineEdit>
#include <QTest>

#include <csignal>

using namespace screen_test;
using ped::host::MessageKind;
using ped::host::RecordedMessage;

namespace {

const QString kHotSync =
    QStringLiteral("Antes de realizar a importação, acione o botão de transferência do palm (HotSync).");
const QString kEnd = QStringLiteral("Importação concluída com sucesso.");

// What the opening says when the server gives no usable answer.
QString unreachableAtOpening(const QString &why, int port)
{
    return QStringLiteral("Não foi possível falar com o servidor de aplicação: %1. A tela não foi aberta.\n\nAbra a "
                          "tela de novo em alguns instantes; se o problema continuar, chame o responsável pelo servidor "
                          "de aplicação e informe o endereço 127.0.0.1:%2.")
        .arg(why)
        .arg(port);
}

} // namespace

class TstScreenServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_startFolder = fs::current_path(); }
    void cleanup()
    {
        // The run leaves the process in the Backup folder, which goes with the site.
        fs::current_path(m_startFolder);
        m_site.reset();
    }

    void openingOnAServerThatDoesNotAnswer()
    {
        m_site = ScreenSite::create();
        QTcpServer silent; // takes the connection, never answers
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        m_site->config().serverPort = silent.serverPort();
        m_site->config().serverTimeoutMs = 500;
        m_site->config().save();
        m_site->load();

        IniProc();
        QCOMPARE(m_site->presenter->messages(),
                 QList<RecordedMessage>({{MessageKind::Error, unreachableAtOpening(QStringLiteral("sem resposta em 500 ms"),
                                                                                   silent.serverPort())}}));
        QVERIFY(!frmImDadosPalm);
    }

    // The server asks for a token: the opening's Ping proves the desktop's,
    // and a missing or wrong one stops the opening with a message that
    // names the key to fix.
    void openingChecksTheToken_data()
    {
        QTest::addColumn<QString>("desktopToken");
        QTest::addColumn<QString>("said"); // empty: the screen opens
        QTest::newRow("the server's token") << QStringLiteral("9f86d081884c7d65") << QString();
        QTest::newRow("no token") << QString() << QStringLiteral("o servidor exige um token de acesso");
        QTest::newRow("another token") << QStringLiteral("9f86d081884c7d66") << QStringLiteral("o servidor recusou o token de acesso");
    }
    void openingChecksTheToken()
    {
        QFETCH(QString, desktopToken);
        QFETCH(QString, said);
        m_site = ScreenSite::create();
        // The site's server again, now asking for the token.
        m_site->server().terminate();
        QVERIFY(m_site->server().process().waitForFinished(20000));
        m_site->db().configure([](ped::host::HostConfig &c) { c.serverToken = QStringLiteral("9f86d081884c7d65"); });
        server_test::ServerProcess server;
        QString error;
        QVERIFY2(server.start(m_site->db(), {}, &error), qPrintable(error));
        m_site->config().serverPort = server.port();
        m_site->config().serverToken = desktopToken;
        m_site->config().save();
        m_site->load();

        IniProc();
        if (said.isEmpty()) {
            QVERIFY(frmImDadosPalm);
            QCOMPARE(m_site->presenter->messages(), QList<RecordedMessage>({{MessageKind::Information, kHotSync}}));
            return;
        }
        QCOMPARE(m_site->presenter->messages(),
                 QList<RecordedMessage>({{MessageKind::Error,
                                          unreachableAtOpening(said + QStringLiteral(" ([server] token em host.ini)"),
                                                               server.port())}}));
        QVERIFY(!frmImDadosPalm);
    }

    // The server goes away, or stops answering, after the screen opened:
    // the message says, in the clerk's words, that the orders are in the
    // day's file, that importing again is safe, and what to do. Importing
    // again once the server is back writes nothing twice and leaves one
    // history entry, also when the silent server recorded the first call
    // after the screen had given up on it.
    void failedHistoryCallSaysWhatItMeans_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("why");
        QTest::newRow("server gone") << false << QStringLiteral("conexão recusada, o servidor não está no ar");
        QTest::newRow("server silent") << true << QStringLiteral("sem resposta em 1 s");
    }
    void failedHistoryCallSaysWhatItMeans()
    {
        QFETCH(bool, silent);
        QFETCH(QString, why);
        m_site = ScreenSite::create();
        m_site->config().serverTimeoutMs = 1000;
        m_site->config().save();
        m_site->load();
        m_site->addPalm(QStringLiteral("001"), QStringLiteral("VENDEDOR01"));
        m_site->writeUsers({{"VENDEDOR01", "v1"}});
        IniProc();
        QVERIFY(frmImDadosPalm);
        m_site->presenter->clear();
        writeSampleOrders(m_site->backup("v1"));

        const auto pid = static_cast<pid_t>(m_site->server().process().processId());
        if (silent) {
            ::kill(pid, SIGSTOP);
        } else {
            m_site->server().terminate();
            QVERIFY(m_site->server().process().waitForFinished(20000));
        }
        // A fixed day, so the order file's name cannot move at midnight.
        const QDateTime moment(QDate(2026, 3, 9), QTime(14, 5, 30));
        frmImDadosPalm->setClock([moment] { return moment; });
        TfrmImDadosPalm &screen = *frmImDadosPalm;
        screen.medCdPalm->setFocus();
        QTest::keyClicks(screen.medCdPalm, QStringLiteral("001"));
        screen.sbtImportExport->click();
        const int port = m_site->server().port();
        if (silent)
            ::kill(pid, SIGCONT);

        const fs::path orders = m_site->importFolder() / "VENDEDOR01_PEDIDOS_09032026.txt";
        QCOMPARE(m_site->presenter->messages(),
                 QList<RecordedMessage>(
                     {{MessageKind::Error,
                       QStringLiteral("Os pedidos estão gravados no arquivo do dia %1, mas o histórico da importação "
                                      "não foi registrado no servidor de aplicação: %2.\n\nImportar de novo é seguro: "
                                      "os pedidos não serão gravados outra vez e o histórico será registrado uma só "
                                      "vez. Importe de novo em alguns instantes; se o problema continuar, chame o "
                                      "responsável pelo servidor de aplicação e informe o endereço 127.0.0.1:%3.")
                           .arg(QString::fromStdString(orders.string()), why)
                           .arg(port)}}));
        QCOMPARE(readBytes(orders), sampleOrderFile());
        QVERIFY(fs::exists(m_site->backup("v1") / "PEDIDO.pdb"));
        QVERIFY(fs::exists(m_site->backup("v1") / "ITEMPEDIDO.pdb"));

        // The server back: the silent one answers the call it was left with,
        // and records it; the one that went away starts again elsewhere.
        if (silent) {
            QTRY_COMPARE_WITH_TIMEOUT(m_site->history().size(), 1, 20000);
        } else {
            QCOMPARE(m_site->history().size(), 0);
            QString error;
            QVERIFY2(m_site->server().start(m_site->db(), {}, &error), qPrintable(error));
            screen.netImpPalm->SetPort(m_site->server().port());
        }
        m_site->presenter->clear();
        screen.sbtImportExport->click();
        QCOMPARE(m_site->presenter->messages().size(), 2);
        QVERIFY2(m_site->presenter->messages().first().text.contains(QStringLiteral("já estavam no arquivo")),
                 qPrintable(m_site->presenter->messages().first().text));
        QCOMPARE(m_site->presenter->messages().last(), (RecordedMessage{MessageKind::Information, kEnd}));
        QCOMPARE(readBytes(orders), sampleOrderFile());
        QCOMPARE(m_site->history().size(), 1);
        QVERIFY(!fs::exists(m_site->backup("v1") / "PEDIDO.pdb"));
        QVERIFY(!fs::exists(m_site->backup("v1") / "ITEMPEDIDO.pdb"));
    }

private:
    std::unique_ptr<ScreenSite> m_site;
    fs::path m_startFolder;
};

QTEST_MAIN(TstScreenServer)
#include "tst_screen_server.moc"
