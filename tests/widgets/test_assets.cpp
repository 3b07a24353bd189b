/*
 * Checks the assets helpers. Every named icon must load from its resource path at its expected
 * size, be drawn over a good part of its square, and differ byte for byte from every other icon. A
 * bare name, a file name and a project path must all resolve to the same resource path. The report
 * font file must exist and have a family. pixmapOrPlaceholder must return the requested box size
 * both for a known icon and for a missing one, and the missing one's placeholder must be opaque.
 */
#include "assets/assets.h"

#include <QCryptographicHash>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QSet>
#include <QTest>

class AssetsTest : public QObject {
    Q_OBJECT
private slots:
    void everyIconIsCompiledInAndDistinct();
    void pathForms_data();
    void pathForms();
    void reportFont();
    void placeholderKeepsTheSize();
};

void AssetsTest::everyIconIsCompiledInAndDistinct()
{
    QSet<QByteArray> seen;
    for (const QString& name : assets::iconNames()) {
        QImage img(assets::iconPath(name));
        QVERIFY2(!img.isNull(), qPrintable(name));
        // Only the appstore icon is 512 px; every other icon must be 256 px square.
        const int side = name == QLatin1String("appstore") ? 512 : 256;
        QCOMPARE(img.size(), QSize(side, side));
        // Drawn, not blank: a good part of the square is covered.
        int covered = 0;
        // Every fourth pixel in each direction is sampled, giving (side / 4)² points: 4096 for a
        // 256 px icon, more than a fifth of which (820 or more) must have non-zero alpha.
        for (int y = 0; y < side; y += 4)
            for (int x = 0; x < side; x += 4)
                covered += img.pixelColor(x, y).alpha() > 0;
        QVERIFY2(covered > (side / 4) * (side / 4) / 5, qPrintable(name));
        QFile f(assets::iconPath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        seen.insert(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256));
    }
    // The sizes match only when no two icon files share a SHA-256 hash, so no icon is a byte copy
    // of another.
    QCOMPARE(seen.size(), assets::iconNames().size());
    QVERIFY(assets::pixmap(QStringLiteral("no_such_icon")).isNull());
    QCOMPARE(assets::pixmap(QStringLiteral("web"), QSize(55, 55)).size(), QSize(55, 55));
}

void AssetsTest::pathForms_data()
{
    QTest::addColumn<QString>("given");
    QTest::newRow("name") << QStringLiteral("sayim");
    QTest::newRow("file") << QStringLiteral("sayim.png");
    QTest::newRow("project path") << QStringLiteral("assets/icons/sayim.png");
}

void AssetsTest::pathForms()
{
    QFETCH(QString, given);
    QCOMPARE(assets::iconPath(given), QStringLiteral(":/assets/icons/sayim.png"));
}

void AssetsTest::reportFont()
{
    QVERIFY(QFile::exists(assets::fontPath()));
    QVERIFY(!assets::fontFamily().isEmpty());
}

// A missing picture still takes its place; a known one is fitted into the same box.
void AssetsTest::placeholderKeepsTheSize()
{
    const QSize box(45, 75);
    // The size is compared device-independently, so a high-DPI pixmap of the known icon still
    // counts as 45x75.
    QCOMPARE(assets::pixmapOrPlaceholder(QStringLiteral("cikis"), box).deviceIndependentSize().toSize(), box);
    const QPixmap missing = assets::pixmapOrPlaceholder(QStringLiteral("no_such_icon"), box, QStringLiteral("X"));
    QCOMPARE(missing.deviceIndependentSize().toSize(), box);
    const QImage img = missing.toImage();
    // An opaque pixel near the corner shows that the placeholder is painted and not left
    // transparent.
    QCOMPARE(img.pixelColor(2, 2).alpha(), 255);
}

QTEST_MAIN(AssetsTest)
#include "test_assets.moc"
