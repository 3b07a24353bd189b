// The picture rule: which product names name a file in the documents folder, and that
// storing and finding a picture never reaches outside that folder.
#include "urun/urun_resmi.h"

#include "log.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// All tests share one temporary folder whose "docs" folder is the documents folder. They run in
// declaration order, so pictures stored by one test stay for the next.
class TestUrunResmi : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;
    // Lines sent by the log sink, checked for the refusal messages.
    QStringList m_log;

    QString docs() const { return m_tmp.filePath(QStringLiteral("docs")); }
    QString writeSource(const QByteArray& bytes)
    {
        // The counter lasts across calls, so each source gets a new name (kaynak1.png, kaynak2.png
        // and so on) and none overwrites another.
        static int n = 0;
        const QString p = m_tmp.filePath(QStringLiteral("kaynak%1.png").arg(++n));
        QFile f(p);
        if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write the source picture");
        f.write(bytes);
        return p;
    }
    static QByteArray read(const QString& p)
    {
        QFile f(p);
        // A file that cannot be opened reads as empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Every file below the temporary folder, outside the documents folder included.
    QStringList allFiles() const
    {
        QStringList out;
        QDir root(m_tmp.path());
        // Lists only the direct entries of the temporary folder, hidden and system ones included,
        // so a file written beside docs, such as "disari", shows up as a new name.
        const auto list = root.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden);
        for (const QFileInfo& fi : list) out << fi.fileName();
        out.sort();
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        isolateEnvironment(m_tmp);
        // Set before any picture path is made, so urun_resmi resolves names inside docs.
        qputenv("VURA_DOCUMENTS_DIR", docs().toUtf8());
        QDir().mkpath(docs());
        vura::log::setSink([this](const QString& l) { m_log << l; });
    }

    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("turkish") << QStringLiteral("Çay Bardağı") << true;
        // Dots are refused only when the whole name is "." or "..".
        QTest::newRow("dots inside") << QStringLiteral("Kalem.. 0.5 mm") << true;
        QTest::newRow("leading dot") << QStringLiteral(".gizli") << true;
        QTest::newRow("slash") << QStringLiteral("Su 1/2 L") << false;
        QTest::newRow("backslash") << QStringLiteral("a\\b") << false;
        QTest::newRow("dotdot") << QStringLiteral("..") << false;
        QTest::newRow("dot") << QStringLiteral(".") << false;
        QTest::newRow("escape") << QStringLiteral("../../etc/passwd") << false;
        QTest::newRow("newline") << QStringLiteral("Kalem\nMavi") << false;
        QTest::newRow("tab") << QStringLiteral("Kalem\tMavi") << false;
        // DEL and the C1 control U+0085 are refused, as well as tab and newline.
        QTest::newRow("del") << QStringLiteral("Kalem\x7f") << false;
        QTest::newRow("c1 control") << (QStringLiteral("Kalem") + QChar(0x85)) << false;
        QTest::newRow("empty") << QString() << false;
        // An ASCII a is one byte, so these rows sit on either side of a 255-byte limit.
        QTest::newRow("255 bytes") << QString(255, QLatin1Char('a')) << true;
        QTest::newRow("256 bytes") << QString(256, QLatin1Char('a')) << false;
        QTest::newRow("lone surrogate") << (QStringLiteral("a") + QChar(0xD800)) << false;
    }
    void names()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(urun_resmi::gecerliAd(name), valid);
        QCOMPARE(urun_resmi::yol(name).has_value(), valid);
        // A valid name is joined to docs as it is, with nothing changed.
        if (valid) QCOMPARE(*urun_resmi::yol(name), QDir(docs()).filePath(name));
    }

    void storeAndFindUnderTurkishName()
    {
        const QString src = writeSource("png-bytes-1");
        // No picture is stored yet, so nothing is found.
        QVERIFY(urun_resmi::bul(QStringLiteral("Çay Bardağı")).isEmpty());
        QVERIFY(urun_resmi::kaydet(src, QStringLiteral("Çay Bardağı")));
        // kaydet copies the source's bytes under docs, using the product name as the file name.
        QCOMPARE(read(docs() + QStringLiteral("/Çay Bardağı")), QByteArray("png-bytes-1"));
        QCOMPARE(urun_resmi::bul(QStringLiteral("Çay Bardağı")), docs() + QStringLiteral("/Çay Bardağı"));
        // Replaces what was stored.
        QVERIFY(urun_resmi::kaydet(writeSource("png-bytes-2"), QStringLiteral("Çay Bardağı")));
        QCOMPARE(read(docs() + QStringLiteral("/Çay Bardağı")), QByteArray("png-bytes-2"));
        // Saving the stored picture onto itself keeps it.
        QVERIFY(urun_resmi::kaydet(docs() + QStringLiteral("/Çay Bardağı"), QStringLiteral("Çay Bardağı")));
        QCOMPARE(read(docs() + QStringLiteral("/Çay Bardağı")), QByteArray("png-bytes-2"));
    }

    void refusedNamesWriteNothingAnywhere()
    {
        const QString src = writeSource("secret");
        const QStringList before = allFiles();
        // Checked both in the temporary folder and inside docs, so nothing may be written on
        // either side.
        const QStringList docsBefore = QDir(docs()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        m_log.clear();
        for (const QString& name : {QStringLiteral("../disari"), QStringLiteral("alt/klasor"), QStringLiteral(".."),
                                    QStringLiteral("a\nb")}) {
            QVERIFY(!urun_resmi::kaydet(src, name));
            QVERIFY(urun_resmi::bul(name).isEmpty());
        }
        QCOMPARE(allFiles(), before);
        QCOMPARE(QDir(docs()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), docsBefore);
        QVERIFY(!QFile::exists(m_tmp.filePath(QStringLiteral("disari"))));
        // The four refused names give at least four such log lines.
        QVERIFY(m_log.filter(QStringLiteral("dosya adı olamaz")).size() >= 4);
    }

    void linkUnderProductNameIsReplacedNotFollowed()
    {
        const QString outside = m_tmp.filePath(QStringLiteral("outside.txt"));
        QFile o(outside);
        QVERIFY(o.open(QIODevice::WriteOnly));
        o.write("keep");
        o.close();
        const QString link = docs() + QStringLiteral("/Bağlantı");
        QVERIFY(QFile::link(outside, link));
        // A link under the product name is not reported as a stored picture.
        QVERIFY(urun_resmi::bul(QStringLiteral("Bağlantı")).isEmpty());
        QVERIFY(urun_resmi::kaydet(writeSource("new"), QStringLiteral("Bağlantı")));
        // The link's target keeps its bytes, and the link is replaced by a regular file holding
        // the new ones.
        QCOMPARE(read(outside), QByteArray("keep"));
        QVERIFY(!QFileInfo(link).isSymLink());
        QCOMPARE(read(link), QByteArray("new"));
    }

    void unreadableSourceKeepsStoredPicture()
    {
        QVERIFY(urun_resmi::kaydet(writeSource("old"), QStringLiteral("Silgi")));
        // A source that does not exist makes kaydet fail, and the picture stored before stays.
        QVERIFY(!urun_resmi::kaydet(m_tmp.filePath(QStringLiteral("yok.png")), QStringLiteral("Silgi")));
        QCOMPARE(read(docs() + QStringLiteral("/Silgi")), QByteArray("old"));
    }
};

QTEST_GUILESS_MAIN(TestUrunResmi)
#include "test_urun_resmi.moc"
