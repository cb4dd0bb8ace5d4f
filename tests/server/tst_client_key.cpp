// Whom a connection counts against in the server's limit per client.
#include "client_key.h"

#include <QTest>

namespace {

// Parses the text with boost's make_address and turns the std::string key into a QString, so
// QCOMPARE can show both sides when they differ.
QString keyOf(const char *address)
{
    return QString::fromStdString(ped::appserver::clientKey(boost::asio::ip::make_address(address)));
}

} // namespace

class TestClientKey : public QObject {
    Q_OBJECT

private slots:
    void groupsWhatOneMachineCanUse_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("key");
        QTest::newRow("IPv4") << "192.168.0.7" << "192.168.0.7";
        // An IPv4-mapped IPv6 address is expected to key as its plain IPv4 form, so one machine
        // counts the same over either family.
        QTest::newRow("IPv4 mapped over IPv6") << "::ffff:192.168.0.7" << "192.168.0.7";
        QTest::newRow("IPv4 loopback") << "127.0.0.2" << "127.0.0.2";
        // IPv6 is expected to key by its /64: rows 27 and 28 share "2001:db8:1:2::/64", while row
        // 29 changes the fourth group and gets its own key.
        QTest::newRow("IPv6: its /64") << "2001:db8:1:2:a:b:c:d" << "2001:db8:1:2::/64";
        QTest::newRow("another address of the same /64") << "2001:db8:1:2::1" << "2001:db8:1:2::/64";
        QTest::newRow("the next /64") << "2001:db8:1:3::1" << "2001:db8:1:3::/64";
        // ::1 has all of its first 64 bits zero, so its expected key is "::/64".
        QTest::newRow("IPv6 loopback") << "::1" << "::/64";
    }
    void groupsWhatOneMachineCanUse()
    {
        QFETCH(QString, address);
        QFETCH(QString, key);
        QCOMPARE(keyOf(address.toLatin1().constData()), key);
    }
};

// QTEST_APPLESS_MAIN creates no application object, since the key is computed without one.
QTEST_APPLESS_MAIN(TestClientKey)
#include "tst_client_key.moc"
