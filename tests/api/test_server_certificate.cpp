// The till's warning that its server's certificates end soon, against our server serving
// certificates made here with openssl (given with --cert, its data folder's ca.crt being
// the bundle the till trusts): the CA or a certificate the shop gave the server ending
// within 30 days is warned about; the server's own certificate from its local CA is not
// (the server renews it), nor an old CA kept in the bundle beside the new one that signs.
// The owner sees it on every screen's title bar.
#include "api.h"
#include "await.h"
#include "ref_server.h"
#include "sertifika/sunucu_sertifikasi.h"
#include "settings.h"
#include "test_env.h"
#include "widgets/title_bar.h"

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace vura;

namespace {

bool openssl(const QStringList& args, const QString& dir)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok) qWarning("openssl %s: %s", qPrintable(args.join(' ')), p.readAll().constData());
    return ok;
}

bool newKey(const QString& dir, const QString& name)
{
    return openssl({"ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", name + ".key"}, dir);
}

// A CA `name` (organisation/common name) valid `days` days: name.crt, name.key in dir.
bool makeCa(const QString& dir, const QString& name, const QString& subject, int days)
{
    return newKey(dir, name)
           && openssl({"req", "-x509", "-new", "-key", name + ".key", "-subj", subject, "-days", QString::number(days),
                       "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                       "keyUsage=critical,keyCertSign,cRLSign", "-out", name + ".crt"},
                      dir);
}

// A server certificate for localhost valid `days` days, signed by the CA `ca`.
bool makeLeaf(const QString& dir, const QString& ca, int days)
{
    QFile ext(dir + "/leaf.ext");
    if (!ext.open(QIODevice::WriteOnly)) return false;
    ext.write("basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n"
              "subjectAltName=DNS:localhost,IP:127.0.0.1\nauthorityKeyIdentifier=keyid\n");
    ext.close();
    return newKey(dir, "leaf")
           && openssl({"req", "-new", "-key", "leaf.key", "-subj", "/CN=localhost", "-out", "leaf.csr"}, dir)
           && openssl({"x509", "-req", "-in", "leaf.csr", "-CA", ca + ".crt", "-CAkey", ca + ".key", "-CAcreateserial",
                       "-days", QString::number(days), "-extfile", "leaf.ext", "-out", "leaf.crt"},
                      dir);
}

QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestServerCertificate : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        isolateEnvironment(m_tmp);
        if (RefServer::serverBinary().isEmpty()) QSKIP("reference server not built");
    }

    void warnedWithin30Days_data()
    {
        QTest::addColumn<QString>("caSubject");
        QTest::addColumn<int>("caDays");
        QTest::addColumn<int>("leafDays");
        QTest::addColumn<bool>("oldCaBeside");  // the same-named CA ending in 10 days also trusted
        QTest::addColumn<bool>("warned");
        const QString local = QStringLiteral("/O=Veltra Vura Duvud/CN=Vura Duvud local CA");
        const QString shop = QStringLiteral("/O=Dukkan/CN=Dukkan CA");
        QTest::newRow("all far") << shop << 400 << 400 << false << false;
        QTest::newRow("given certificate ends soon") << shop << 400 << 10 << false << true;
        QTest::newRow("its CA ends soon") << shop << 10 << 400 << false << true;
        QTest::newRow("server's own certificate ends soon") << local << 400 << 10 << false << false;
        QTest::newRow("local CA ends soon") << local << 10 << 400 << false << true;
        QTest::newRow("new local CA beside an old one ending") << local << 3650 << 400 << true << false;
    }

    void warnedWithin30Days()
    {
        QFETCH(QString, caSubject);
        QFETCH(int, caDays);
        QFETCH(int, leafDays);
        QFETCH(bool, oldCaBeside);
        QFETCH(bool, warned);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(makeCa(dir.path(), "ca", caSubject, caDays));
        QVERIFY(makeLeaf(dir.path(), "ca", leafDays));
        if (oldCaBeside) QVERIFY(makeCa(dir.path(), "old", caSubject, 10));

        RefServer server;
        // The bundle the till trusts (and the server's readiness check reads).
        QFile bundle(server.dataDir() + "/ca.crt");
        QVERIFY(bundle.open(QIODevice::WriteOnly));
        if (oldCaBeside) bundle.write(read(dir.filePath("old.crt")));
        bundle.write(read(dir.filePath("ca.crt")));
        bundle.close();
        server.setExtraArguments({"--cert", dir.filePath("leaf.crt"), "--key", dir.filePath("leaf.key")});
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));

        // A screen's bar already shown before the login follows by itself.
        TitleBar bar(QStringLiteral("Ana Sayfa"), false);
        const auto r = awaitOrAbort(api::girisYap(server.demoUser(), server.demoPassword()), "login");
        QVERIFY(r.ok());
        QCOMPARE(sertifika::Durum::instance().uyari(), warned);
        auto* label = bar.findChild<QLabel*>(QStringLiteral("sertifikaUyarisi"));
        QVERIFY(label);
        QCOMPARE(label->isVisibleTo(&bar), warned);
        QCOMPARE(label->text(), QStringLiteral("Sunucu sertifikası 30 gün içinde sona eriyor"));
        // A bar made afterwards shows the same.
        TitleBar later(QStringLiteral("Hızlı Satış"), true);
        QCOMPARE(later.certificateLabel()->isVisibleTo(&later), warned);
        server.stop();
    }
};

QTEST_MAIN(TestServerCertificate)
#include "test_server_certificate.moc"
