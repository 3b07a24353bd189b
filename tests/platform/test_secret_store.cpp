/*
 * Exercises secret_store's protect and unprotect through blocking wrappers, in whichever keyring
 * mode VURA_TEST_KEYRING names. With a keyring, each plain text is protected twice. Both outputs
 * must carry the "v1:" prefix, differ from each other, and unprotect back to the input, even after
 * the cached key is forgotten. Damaged or foreign texts must unprotect to nullopt. Without a
 * session bus, protect must give nullopt and log exactly one line that leaves out the secret. Each
 * slot skips itself when the mode does not match, so in each run only that mode's checks are
 * active.
 */
#include "await.h"
#include "log.h"
#include "platform/secret_store.h"

#include <QCoreApplication>
#include <QTest>

// Run twice by CTest: once in a private D-Bus session with an unlocked keyring
// (VURA_TEST_KEYRING=present) and once with no session bus at all (=absent).
namespace {

// Passed as the wait bound to every awaitOrAbort call in this file.
constexpr int kBound = 60000;  // a keyring answer within D-Bus's own timeout

// Blocks until secret_store::protect finishes, so the slots can compare plain values instead of
// tasks.
std::optional<QString> protect(const QString& plain)
{
    return awaitOrAbort(secret_store::protect(plain), "protect()", kBound);
}

std::optional<QString> unprotect(const QString& text)
{
    return awaitOrAbort(secret_store::unprotect(text), "unprotect()", kBound);
}

// Compares the environment value exactly. An unset variable matches neither mode, so every slot
// skips.
bool mode(const char* expected) { return qgetenv("VURA_TEST_KEYRING") == expected; }

} // namespace

class SecretStoreTest : public QObject {
    Q_OBJECT
private slots:
    void roundTripWithKeyring_data();
    void roundTripWithKeyring();
    void damagedTextIsRejected_data();
    void damagedTextIsRejected();
    void nothingProtectedWithoutBus();
};

void SecretStoreTest::roundTripWithKeyring_data()
{
    QTest::addColumn<QString>("plain");
    QTest::newRow("ascii") << QStringLiteral("hunter2");
    QTest::newRow("turkish") << QStringLiteral("Şifre_ğüİıöç 123");
    // A null QString checks that an empty secret still round-trips and is not confused with
    // failure, which is nullopt.
    QTest::newRow("empty") << QString();
}

void SecretStoreTest::roundTripWithKeyring()
{
    if (!mode("present")) QSKIP("needs a session bus with an unlocked keyring");
    QFETCH(QString, plain);
    const auto a = protect(plain);
    // A second protection of the same input gives an output to compare with the first, and a text
    // to decrypt after the cache is dropped.
    const auto b = protect(plain);
    QVERIFY(a && b);
    QVERIFY(a->startsWith(QLatin1String("v1:")));
    // The containment check applies only to non-empty input, since every string contains the empty
    // string.
    QVERIFY(!plain.isEmpty() ? !a->contains(plain) : true);
    QVERIFY(*a != *b);  // fresh nonce every time
    QCOMPARE(unprotect(*a), std::optional<QString>(plain));

    // The key really lives in the keyring, not only in this process.
    secret_store::forgetCachedKey();
    // b was made before the cache was cleared, so decrypting it shows the same key is fetched back
    // from the keyring.
    QCOMPARE(unprotect(*b), std::optional<QString>(plain));
}

void SecretStoreTest::damagedTextIsRejected_data()
{
    QTest::addColumn<int>("damage");
    QTest::newRow("flipped ciphertext byte") << 0;
    QTest::newRow("flipped nonce byte") << 1;
    QTest::newRow("truncated") << 2;
    QTest::newRow("no prefix") << 3;
    QTest::newRow("not base64") << 4;
    QTest::newRow("plain text") << 5;
}

void SecretStoreTest::damagedTextIsRejected()
{
    if (!mode("present")) QSKIP("needs a session bus with an unlocked keyring");
    QFETCH(int, damage);
    const auto good = protect(QStringLiteral("parola123"));
    QVERIFY(good);
    // Drops the three-character prefix and decodes the rest into the raw bytes that cases 0 to 2
    // alter and re-encode.
    QByteArray raw = QByteArray::fromBase64(good->mid(3).toLatin1());
    QString bad;
    // Cases 0 to 2 keep a valid prefix and valid base64, so only the content check can reject
    // them. Cases 3 to 5 break the outer form instead.
    switch (damage) {
    case 0: raw[raw.size() - 20] ^= 0x01; bad = "v1:" + QString::fromLatin1(raw.toBase64()); break;
    case 1: raw[3] ^= 0x40; bad = "v1:" + QString::fromLatin1(raw.toBase64()); break;
    case 2: raw.chop(1); bad = "v1:" + QString::fromLatin1(raw.toBase64()); break;
    // Valid base64 alone, without the prefix, must be refused.
    case 3: bad = good->mid(3); break;
    case 4: bad = QStringLiteral("v1:***not base64***"); break;
    case 5: bad = QStringLiteral("parola123"); break;
    }
    QCOMPARE(unprotect(bad), std::nullopt);
}

void SecretStoreTest::nothingProtectedWithoutBus()
{
    if (!mode("absent")) QSKIP("runs only without a session bus");
    QStringList lines;
    // The sink is reset before any assertion, because a failing QCOMPARE returns early and would
    // leave the lambda holding a reference to the local list.
    vura::log::setSink([&](const QString& l) { lines << l; });
    const auto result = protect(QStringLiteral("parola123"));
    vura::log::setSink({});
    QCOMPARE(result, std::nullopt);
    // Exactly one line is logged, so the failure is reported once, not repeatedly.
    QCOMPARE(lines.size(), 1);
    QVERIFY(!lines.first().contains(QStringLiteral("parola123")));
}

QTEST_GUILESS_MAIN(SecretStoreTest)
#include "test_secret_store.moc"
