// The verification e-mail against a real SMTP server (implicit TLS, AUTH) started here.
#include "assets/assets.h"
#include "await.h"
#include "log.h"
#include "mail/mailer.h"
#include "settings.h"
#include "smtp_peer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

namespace {

// The peer accepts only this user and kPassword, so useSettings with any other password produces
// the 535 refusal.
const QString kUser = QStringLiteral("kayit@veltra.test");
const QString kPassword = QStringLiteral("Gizli-Parola-42");
// sent() expects these digits in the HTML heading, in the same form that kodOku in the
// registration test reads.
const QString kCode = QStringLiteral("482913");
const QString kTo = QStringLiteral("musteri@example.com");
// Only m_good refuses this sender, so the refused row always uses m_good.
const QString kRefusedSender = QStringLiteral("baskasi@veltra.test");

} // namespace

class TestMailer : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;
    SmtpPeer m_good;     // certificate from the CA the installation trusts
    SmtpPeer m_foreign;  // certificate from another CA
    QStringList m_log;

    // Each test sets the port and password and then reloads. Clearing the log here means the later
    // checks only see lines from this send.
    void useSettings(int port, const QString& password)
    {
        qputenv("VURA_SMTP_PORT", QByteArray::number(port));
        qputenv("VURA_SMTP_PASSWORD", password.toUtf8());
        vura::InstallSettings::reload();
        m_log.clear();
    }

    // No log line may carry the code or the password.
    void verifyLogClean()
    {
        for (const QString& l : m_log) {
            QVERIFY2(!l.contains(kCode), qPrintable(l));
            QVERIFY2(!l.contains(kPassword), qPrintable(l));
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // The program registers its compiled-in pictures at start-up; so does this test.
        assets::init();
        // Two separate CAs: only the first appears in VURA_EXTRA_CA_FILE, so m_foreign's
        // certificate fails verification, which gives the curl-60 row.
        QVERIFY(SmtpPeer::makeCa(m_tmp.filePath("ca")));
        QVERIFY(SmtpPeer::makeCa(m_tmp.filePath("other-ca")));
        QString error;
        QVERIFY2(m_good.start(m_tmp.filePath("ca"), m_tmp.filePath("good"), kUser, kPassword, {kRefusedSender}, &error),
                 qPrintable(error));
        QVERIFY2(m_foreign.start(m_tmp.filePath("other-ca"), m_tmp.filePath("foreign"), kUser, kPassword, {}, &error),
                 qPrintable(error));
        // The settings file path lies in the temporary directory and is never written by this
        // test.
        qputenv("VURA_SETTINGS", m_tmp.filePath("none.ini").toUtf8());
        qputenv("VURA_SMTP_HOST", "localhost");
        qputenv("VURA_SMTP_USER", kUser.toUtf8());
        qputenv("VURA_EXTRA_CA_FILE", m_tmp.filePath("ca/ca.crt").toUtf8());
        qputenv("VURA_WEB_URL", "https://web.example/");
        qputenv("VURA_INSTAGRAM_URL", "https://instagram.example/veltra");
        // sent() checks that the & in this query appears as &amp; in the HTML link.
        qputenv("VURA_FACEBOOK_URL", "https://facebook.example/veltra?a=1&b=2");
        vura::log::setSink([this](const QString& l) { m_log << l; });
    }

    void cleanupTestCase() { vura::log::setSink({}); }

    void sent()
    {
        useSettings(m_good.port(), kPassword);
        const auto report = awaitOrAbort(vura::mail::sendEmail(kTo, kCode), "sendEmail");
        QVERIFY2(report.sent, qPrintable(report.problems.join('\n')));
        QCOMPARE(report.report, QStringLiteral("250 Message accepted for delivery"));
        // A successful send logs exactly one line, which carries the server's final reply.
        QCOMPARE(m_log, QStringList{QStringLiteral("Message sent: 250 Message accepted for delivery")});
        verifyLogClean();

        const QStringList got = m_good.messages();
        QCOMPARE(got.size(), 1);
        const QJsonObject m = m_good.message(got.first());
        QCOMPARE(m["mail_from"].toString(), kUser);
        QCOMPARE(m["rcpt_tos"].toArray(), QJsonArray{kTo});
        QCOMPARE(m["from_name"].toString(), QStringLiteral("Veltra Soft"));
        QCOMPARE(m["from_addr"].toString(), kUser);
        QCOMPARE(m["to"].toString(), kTo);
        QCOMPARE(m["subject"].toString(), QStringLiteral("Veltra Vura Duvud"));
        QVERIFY(m["ascii_headers"].toBool());
        QCOMPARE(m["content_type"].toString(), QStringLiteral("multipart/alternative"));
        QCOMPARE(m["text"].toString().trimmed(), QStringLiteral("Bu e-posta Veltra Vura Duvud uygulamasından gönderildi."));

        const QString html = m["html"].toString();
        // The code sits inside its own heading, which is the pattern the registration test
        // extracts it with.
        QVERIFY2(html.contains(QStringLiteral("<h1>Mail Doğrulama Kodu</h1><h1>Kodunuz : 482913</h1>")), qPrintable(html));
        QVERIFY(html.contains(QStringLiteral("<a href=\"https://web.example/\">")));
        QVERIFY(html.contains(QStringLiteral("<a href=\"https://instagram.example/veltra\">")));
        QVERIFY(html.contains(QStringLiteral("<a href=\"https://facebook.example/veltra?a=1&amp;b=2\">")));

        // The three pictures travel inside the message (multipart/related) and the HTML
        // shows each at 20 x 20 by its Content-ID.
        for (const char* r : {":/assets/icons/web.png", ":/assets/icons/instagram_icon.png", ":/assets/icons/facebook_icon.png"})
            QVERIFY2(QFile::exists(QString::fromLatin1(r)), r);
        QVERIFY(m["parts"].toArray().contains(QStringLiteral("multipart/related")));
        const QJsonArray images = m["images"].toArray();
        QCOMPARE(images.size(), 3);
        QStringList cids;
        for (const auto& v : images) {
            const QJsonObject im = v.toObject();
            QCOMPARE(im["type"].toString(), QStringLiteral("image/png"));
            QVERIFY(im["png"].toBool());
            cids << im["cid"].toString();
            QVERIFY(html.contains(QStringLiteral("<img src=\"cid:") + im["cid"].toString()
                                  + QStringLiteral("\" width=\"20\" height=\"20\"")));
        }
        // With duplicates removed, three entries remain, so each picture has its own Content-ID.
        cids.removeDuplicates();
        QCOMPARE(cids.size(), 3);
    }

    void refused_data()
    {
        QTest::addColumn<int>("which"); // 0: good server, wrong password; 1: foreign certificate; 2: refused sender
        QTest::addColumn<QString>("problem");
        QTest::newRow("wrong password") << 0 << QStringLiteral("Problem: 535: ");
        QTest::newRow("certificate from another CA") << 1 << QStringLiteral("Problem: curl-60: ");
        QTest::newRow("sender refused") << 2 << QStringLiteral("Problem: 553: ");
    }

    void refused()
    {
        QFETCH(int, which);
        QFETCH(QString, problem);
        // Only case 1 uses the peer with the untrusted certificate; the other cases use m_good.
        SmtpPeer& peer = which == 1 ? m_foreign : m_good;
        const qsizetype before = peer.messages().size();
        useSettings(peer.port(), which == 0 ? QStringLiteral("yanlis-parola") : kPassword);
        // The refused sender is set only for case 2 and is unset right after the send in every
        // case.
        if (which == 2) {
            qputenv("VURA_SMTP_SENDER", kRefusedSender.toUtf8());
            vura::InstallSettings::reload();
        }

        const auto report = awaitOrAbort(vura::mail::sendEmail(kTo, kCode), "sendEmail");
        qunsetenv("VURA_SMTP_SENDER");
        vura::InstallSettings::reload();
        QVERIFY(!report.sent);
        QVERIFY(!report.problems.isEmpty());
        // At least the header line and one problem line are expected.
        QVERIFY(m_log.size() >= 2);
        QCOMPARE(m_log.first(), QStringLiteral("Message not sent."));
        for (int i = 1; i < m_log.size(); ++i) QVERIFY2(m_log[i].startsWith("Problem: "), qPrintable(m_log[i]));
        QVERIFY2(m_log[1].startsWith(problem), qPrintable(m_log.join('\n')));
        // Every problem in the report is logged exactly once after "Message not sent.".
        QCOMPARE(m_log.size(), report.problems.size() + 1);
        // A refused send leaves nothing stored on the peer.
        QCOMPARE(peer.messages().size(), before);
        verifyLogClean();
    }

    // Anything but one plain address is refused before connecting: no header injection,
    // no extra recipients.
    void badRecipient_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("CRLF header injection") << QStringLiteral("a@example.com\r\nBcc: x@example.com");
        QTest::newRow("bare LF") << QStringLiteral("a@example.com\nb");
        QTest::newRow("two recipients") << QStringLiteral("a@example.com, c@example.com");
        QTest::newRow("angle brackets") << QStringLiteral("<a@example.com>");
        QTest::newRow("blank inside") << QStringLiteral("a b@example.com");
        QTest::newRow("no at sign") << QStringLiteral("example.com");
        QTest::newRow("empty") << QString();
    }

    void badRecipient()
    {
        QFETCH(QString, address);
        useSettings(m_good.port(), kPassword);
        const qsizetype before = m_good.messages().size();
        const auto report = awaitOrAbort(vura::mail::sendEmail(address, kCode), "sendEmail");
        QVERIFY(!report.sent);
        // Exactly two lines, and no connection problem among them, because the address is rejected
        // before any connection is made.
        QCOMPARE(m_log.size(), 2);
        QCOMPARE(m_log[0], QStringLiteral("Message not sent."));
        QVERIFY2(m_log[1].startsWith(QStringLiteral("Problem: invalid-recipient: ")), qPrintable(m_log[1]));
        QCOMPARE(m_good.messages().size(), before);
    }

    // A send still under way when the program ends is cancelled after the grace time and
    // its worker thread is gone: nothing keeps running after the window. The peer accepts
    // the connection and never answers, as a stalled mail server does.
    void pendingSendIsCancelledAtExit()
    {
        // Port 0 lets the system choose a free local port; this server accepts connections and
        // never writes anything.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        QList<QTcpSocket*> held;
        // Accepted sockets are kept in held, so the connection stays open and the client waits for
        // a greeting that never comes.
        connect(&silent, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket* s = silent.nextPendingConnection()) held << s;
        });
        useSettings(silent.serverPort(), kPassword);

        std::optional<vura::mail::SendReport> report;
        // pendingSends is already 1 right after run() returns, so the send is registered as soon
        // as the coroutine starts.
        auto run = [&]() -> QCoro::Task<void> { report = co_await vura::mail::sendEmail(kTo, kCode); };
        auto task = run();
        QCOMPARE(vura::mail::pendingSends(), 1);
        QVERIFY(QTest::qWaitFor([&] { return !held.isEmpty(); }, 20000));  // connected, waiting

        // After the 100 ms grace, the stalled send is cancelled, its worker thread is gone, and
        // the count is back to zero.
        vura::mail::finishPendingSends(std::chrono::milliseconds(100));
        QCOMPARE(vura::mail::pendingSends(), 0);
        // The awaiting code learns that nothing was sent.
        QVERIFY(QTest::qWaitFor([&] { return report.has_value(); }, 20000));
        QVERIFY(!report->sent);
        // The cancelled send logs the same first line as any other failed send.
        QCOMPARE(m_log.value(0), QStringLiteral("Message not sent."));
    }
};

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestMailer)
#include "test_mailer.moc"
