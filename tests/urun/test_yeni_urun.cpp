// The product editor against the reference server: defaults, the opening movement, field
// and number rules, updates, groups, the retry after a failed movement, pictures and the
// barcode helpers.
#include "katalog_fixture.h"
#include "yeni_urun.h"

#include "anasayfa/screen_registry.h"
#include "format.h"
#include "log.h"
#include "platform/documents.h"
#include "platform/file_picker.h"
#include "test_env.h"
#include "widgets/navigator.h"
#include "widgets/overlay_dialog.h"
#include "widgets/snackbar.h"

#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QToolButton>

// Test cases for the product editor. One reference server is started once in initTestCase, and
// each slot creates a user of its own on it. cleanup then destroys the navigator, so the next slot
// begins with a fresh editor.
class TestYeniUrun : public QObject {
    Q_OBJECT
    RefServer m_server;
    // Temporary directory for the isolated environment, the documents subfolder and the generated
    // pictures. initTestCase checks that it is valid before using it.
    QTemporaryDir m_tmp;
    // Owns the navigator and, through it, the pushed editor and its dialogs. Replacing it in open,
    // or resetting it in cleanup, destroys the previous screen.
    std::unique_ptr<Navigator> m_nav;
    // A guarded pointer, so a test can tell when the editor has been deleted. It turns null once
    // the widget goes away, which is what QTRY_VERIFY(!m_editor) waits for after a successful
    // save.
    QPointer<YeniUrun> m_editor;
    // Every log line captured by the sink set in initTestCase. A test clears it just before the
    // step whose message it looks for.
    QStringList m_log;

    // Builds a fresh navigator with a blank page under a new editor: an empty product opens a new
    // one, a given product opens it for editing. Returns whether gruplarYuklendi arrived within 20
    // seconds. The spy exists before the push, so an emission during push or show is still caught.
    bool open(qint64 user, std::optional<Urunler> urun = std::nullopt)
    {
        m_nav = std::make_unique<Navigator>();
        m_nav->resize(1280, 1000);
        m_nav->push(new QWidget);
        m_editor = new YeniUrun(user, urun);
        QSignalSpy groups(m_editor.data(), &YeniUrun::gruplarYuklendi);
        m_nav->push(m_editor);
        m_nav->show();
        return groups.wait(20000);
    }
    // Finds an editor line edit by object name and returns null when no child has that name.
    QLineEdit* field(const char* name) { return m_editor->findChild<QLineEdit*>(QLatin1String(name)); }
    QPushButton* button(const char* name) { return m_editor->findChild<QPushButton*>(QLatin1String(name)); }
    // Sets only the three required fields; every other field keeps what the editor shows.
    void fill(const QString& name, const QString& qty, const QString& price)
    {
        field("urunAdiAlani")->setText(name);
        field("miktarAlani")->setText(qty);
        field("fiyatAlani")->setText(price);
    }
    // Presses KAYDET and waits for the save to end.
    bool save()
    {
        // The spy is made before the click, so a kayitBitti emitted inside the click itself is
        // recorded too.
        QPointer<YeniUrun> e = m_editor;
        QSignalSpy done(e.data(), &YeniUrun::kayitBitti);
        QTest::mouseClick(button("kaydetButton"), Qt::LeftButton);
        // No wait when the signal already came during the click; otherwise it waits up to 20
        // seconds. A timeout counts as a failed save.
        if (done.isEmpty() && !done.wait(20000)) return false;
        // The first argument of the first kayitBitti emission is the save's outcome.
        return done.first().first().toBool();
    }
    OverlayDialog* dialog(const char* name)
    {
        // Searches only the dialogs open over the editor. Null means none has that name, which the
        // tests use to check that a dialog closed.
        for (OverlayDialog* d : OverlayDialog::openDialogs(m_editor))
            if (d->objectName() == QLatin1String(name)) return d;
        return nullptr;
    }
    QList<Hareketler> movements(qint64 user)
    {
        // Today to tomorrow covers every movement the test just booked. When the result is not ok,
        // an empty list is returned instead.
        const QString today = vura::fmt::dateOnly(QDate::currentDate());
        const QString tomorrow = vura::fmt::dateOnly(QDate::currentDate().addDays(1));
        auto r = awaitOrAbort(vura::api::ikiTarihArasiHareketler(user, today, tomorrow), "movements");
        return r.ok() ? *r : QList<Hareketler>{};
    }
    QString picture(int w, int h, QColor c)
    {
        // Shared by every call, so each picture gets its own name (resim1.png, resim2.png, …) in
        // the temporary directory.
        static int n = 0;
        const QString p = m_tmp.filePath(QStringLiteral("resim%1.png").arg(++n));
        // A solid colour picture; its bytes are compared later with the copy the editor makes.
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(c);
        img.save(p);
        return p;
    }
    static QByteArray bytes(const QString& p)
    {
        QFile f(p);
        // The whole file, or an empty array when it can't be opened. So a missing copy compares
        // unequal to a non-empty source.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // Isolates the environment inside the temporary directory before the server starts. The
        // documents directory is pointed at its belgeler subfolder, which documents::folder()
        // reports later.
        isolateEnvironment(m_tmp);
        qputenv("VURA_DOCUMENTS_DIR", m_tmp.filePath(QStringLiteral("belgeler")).toUtf8());
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        // Captures every log line into m_log for the whole run.
        vura::log::setSink([this](const QString& l) { m_log << l; });
    }
    void cleanup()
    {
        // Destroying the navigator deletes the editor and its dialogs. The picker answer and the
        // registered screens are also reset, so a scanner or picker from one test does not reach
        // the next.
        m_nav.reset();
        file_picker::setAnswer({});
        screen_registry::clear();
    }

    void newProductDefaultsAndOpeningMovement()
    {
        const qint64 user = yeniKullanici(m_server, QStringLiteral("yeni"));
        QVERIFY(user);
        QVERIFY(open(user));
        // A new product starts with TRY and VAT 1 selected.
        QCOMPARE(m_editor->findChild<QPushButton*>("dovizTRY")->isChecked(), true);
        QCOMPARE(m_editor->findChild<QPushButton*>("kdv1")->isChecked(), true);
        fill(QStringLiteral("Kalem"), QStringLiteral("3"), QStringLiteral("40"));
        QVERIFY(save());
        // A successful add closes the editor and leaves the confirmation snackbar on the
        // navigator.
        QTRY_VERIFY(!m_editor);
        QTRY_VERIFY(snackbar::visibleTexts(m_nav.get()).contains(QStringLiteral("Ürün kaydı yapıldı")));

        QVERIFY(open(user));
        fill(QStringLiteral("Defter"), QStringLiteral("3"), QStringLiteral("40"));
        // Choosing VAT 20 unchecks VAT 1: the VAT buttons act as one exclusive choice, as the next
        // check shows.
        QTest::mouseClick(button("kdv20"), Qt::LeftButton);
        QTest::mouseClick(button("dovizEUR"), Qt::LeftButton);
        QVERIFY(button("kdv20")->isChecked() && !button("kdv1")->isChecked());
        QVERIFY(save());

        // Products come back in the order they were added, so Kalem is first.
        const QList<Urunler> list = sunucudakiler(user);
        QCOMPARE(list.size(), 2);
        const Urunler& k = list[0];
        QCOMPARE(k.u_adi, QStringLiteral("Kalem"));
        // Fields left untouched are stored with the defaults: unit Adet, group 0, cost and
        // campaign price 0.
        QCOMPARE(k.u_birim, QStringLiteral("Adet"));
        QCOMPARE(k.u_doviz, QStringLiteral("TRY"));
        QCOMPARE(k.u_kdv, 1);
        QCOMPARE(k.u_kategori, 0);
        QCOMPARE(k.u_maliyet, 0.0);
        QCOMPARE(k.u_kampanyali_fiyat, 0.0);
        QCOMPARE(k.u_miktar, 3.0);
        QCOMPARE(list[1].u_kdv, 20);
        QCOMPARE(list[1].u_doviz, QStringLiteral("EUR"));

        // Each add books one opening GİRİŞ movement described as "Ürün kayıt". Its amount is
        // quantity × price, 3 × 40 = 120, for both products.
        const QList<Hareketler> moves = movements(user);
        QCOMPARE(moves.size(), 2);
        for (const Hareketler& h : moves) {
            QCOMPARE(h.h_tip, QStringLiteral("GİRİŞ"));
            QCOMPARE(h.h_aciklama, QStringLiteral("Ürün kayıt"));
            QCOMPARE(h.h_tutar, 120.0);
        }
        // Defter's movement is found by its product id, since the order of the movements is not
        // relied on.
        auto defter = std::find_if(moves.begin(), moves.end(), [&](const Hareketler& h) { return h.h_urun == list[1].u_id; });
        QVERIFY(defter != moves.end());
        QCOMPARE(defter->h_kdv, 20);
        // VAT counted as included in the amount: 120 × 20 / (100 + 20) = 20. It is compared with a
        // tolerance because the division need not be exact in doubles.
        QVERIFY(qAbs(defter->h_kdv_tutar - 20.0) < 1e-9);
        QCOMPARE(defter->urun_adi, QStringLiteral("Defter"));
    }

    void fieldErrorsAndCommaRefused()
    {
        const qint64 user = yeniKullanici(m_server, QStringLiteral("virgul"));
        QVERIFY(user);
        QVERIFY(open(user));
        // Saving an empty form fails, and each required field gets its own message, read through
        // alanHatasi by key.
        QVERIFY(!save());
        QCOMPARE(m_editor->alanHatasi("adi"), QStringLiteral("Lütfen Ürün Adınızı Giriniz"));
        QCOMPARE(m_editor->alanHatasi("miktar"), QStringLiteral("Lütfen Ürün Miktarını Giriniz"));
        QCOMPARE(m_editor->alanHatasi("fiyat"), QStringLiteral("Lütfen Ürün Fiyatını Giriniz"));

        // The quantity "2.5" is accepted but the price "12,5" with a comma is refused. The editor
        // stays open, the name error is cleared and the price error is set.
        fill(QStringLiteral("Çay"), QStringLiteral("2.5"), QStringLiteral("12,5"));
        QVERIFY(!save());
        QVERIFY(m_editor);
        QVERIFY(m_editor->alanHatasi("adi").isEmpty());
        QVERIFY(!m_editor->alanHatasi("fiyat").isEmpty());
        // Empty cost and campaign price show the 0 they would be saved with.
        QCOMPARE(field("maliyetAlani")->text(), QStringLiteral("0"));
        QCOMPARE(field("kampanyaAlani")->text(), QStringLiteral("0"));
        // A refused form sends nothing to the server.
        QVERIFY(sunucudakiler(user).isEmpty());

        // Corrected, the same form saves, with decimals.
        field("fiyatAlani")->setText(QStringLiteral("12.5"));
        QVERIFY(save());
        const QList<Hareketler> moves = movements(user);
        QCOMPARE(moves.size(), 1);
        // The movement amount with decimals: 2.5 × 12.5 = 31.25.
        QCOMPARE(moves[0].h_tutar, 31.25);
    }

    void updateSendsItsOwnIdAndNoMovement()
    {
        const qint64 user = yeniKullanici(m_server, QStringLiteral("duzenle"));
        QVERIFY(user);
        // Two products are stored, and the one edited is the later. The first stays only to show
        // that an update leaves it alone.
        const qint64 other = urunKoy(ornekUrun(user, "Silgi", 1, 2, 1));
        const qint64 id = urunKoy(ornekUrun(user, "Makas", 16, 29.9, 18, QStringLiteral("TRY"), 18));
        QVERIFY(other && id);
        const Urunler stored = sunucudakiler(user).last();
        QVERIFY(open(user, stored));
        // The stored price shows as "29.9" and the stored quantity with one decimal, as "16.0".
        QCOMPARE(field("fiyatAlani")->text(), QStringLiteral("29.9"));
        QCOMPARE(field("miktarAlani")->text(), QStringLiteral("16.0"));
        // VAT 18 is none of the choices: none shows selected, and 18 is kept.
        QVERIFY(!button("kdv1")->isChecked() && !button("kdv10")->isChecked() && !button("kdv20")->isChecked());
        field("fiyatAlani")->setText(QStringLiteral("32.5"));
        field("miktarAlani")->setText(QStringLiteral("20"));
        // Saving an opened product updates it under its own id. The snackbar text differs from the
        // add's, and VAT 18 survives although no button showed it.
        QVERIFY(save());
        QTRY_VERIFY(!m_editor);
        QTRY_VERIFY(snackbar::visibleTexts(m_nav.get()).contains(QStringLiteral("Ürün Güncellemesi yapıldı")));
        const QList<Urunler> list = sunucudakiler(user);
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0].u_satis, 2.0);  // the other product untouched
        QCOMPARE(list[1].u_id, id);
        QCOMPARE(list[1].u_satis, 32.5);
        QCOMPARE(list[1].u_miktar, 20.0);
        QCOMPARE(list[1].u_kdv, 18);
        // An update books no movement at all.
        QVERIFY(movements(user).isEmpty());
    }

    void typedEditsSurviveAGroupAdd()
    {
        const qint64 user = yeniKullanici(m_server, QStringLiteral("yazilan"));
        QVERIFY(user);
        QVERIFY(urunKoy(ornekUrun(user, "Cetvel", 10, 12, 6)));
        QVERIFY(open(user, sunucudakiler(user).first()));
        field("fiyatAlani")->setText(QStringLiteral("13.75"));
        field("urunAdiAlani")->setText(QStringLiteral("Cetvel 30 cm"));
        // Adding a group from the dialog reloads the groups. That reload must leave the typed
        // values in the fields rather than refill them from the stored product.
        m_editor->showGroupDialog();
        dialog("grupDialog")->findChild<QLineEdit*>("grupAdiAlani")->setText(QStringLiteral("Kırtasiye"));
        QSignalSpy loaded(m_editor.data(), &YeniUrun::gruplarYuklendi);
        QTest::mouseClick(dialog("grupDialog")->findChild<QToolButton*>("grupEkleButton"), Qt::LeftButton);
        QVERIFY(loaded.wait(20000));
        // The new group is now the user's only one.
        QCOMPARE(m_editor->gruplar().size(), 1);
        // What the user typed is still there, and is what gets saved.
        QCOMPARE(field("fiyatAlani")->text(), QStringLiteral("13.75"));
        QCOMPARE(field("urunAdiAlani")->text(), QStringLiteral("Cetvel 30 cm"));
        QVERIFY(save());
        // What the user typed after the reload is what reaches the server.
        QCOMPARE(sunucudakiler(user).first().u_satis, 13.75);
        QCOMPARE(sunucudakiler(user).first().u_adi, QStringLiteral("Cetvel 30 cm"));
    }

    void groupsAddChooseAndDelete()
    {
        const qint64 user = yeniKullanici(m_server, QStringLiteral("grup"));
        QVERIFY(user);
        QVERIFY(open(user));
        m_editor->showGroupDialog();
        OverlayDialog* d = dialog("grupDialog");
        QVERIFY(d);
        d->findChild<QLineEdit*>("grupAdiAlani")->setText(QStringLiteral("İçecek"));
        // grupIslemiBitti carries success as its first argument, and gruplarYuklendi follows once
        // the list is read again.
        QSignalSpy groupDone(m_editor.data(), &YeniUrun::grupIslemiBitti);
        QSignalSpy loaded(m_editor.data(), &YeniUrun::gruplarYuklendi);
        QTest::mouseClick(d->findChild<QToolButton*>("grupEkleButton"), Qt::LeftButton);
        QVERIFY(groupDone.wait(20000));
        QVERIFY(groupDone.first().first().toBool());
        QVERIFY(loaded.wait(20000));
        QCOMPARE(m_editor->gruplar().size(), 1);
        QCOMPARE(m_editor->gruplar()[0].kat_adi, QStringLiteral("İçecek"));
        // A successful add closes the group dialog and shows "Grup Eklendi".
        QTRY_VERIFY(!dialog("grupDialog"));
        QVERIFY(snackbar::visibleTexts(m_nav.get()).contains(QStringLiteral("Grup Eklendi")));

        // Two groups with the same name: the name picks the first one's id.
        for (int i = 0; i < 2; ++i) {
            Kategori k;
            k.kat_adi = QStringLiteral("Temizlik");
            k.kat_kullanici = user;
            // Both groups are added through the API, not the editor, so the editor sees them only
            // after kategoriGetir.
            QCOMPARE(*awaitOrAbort(vura::api::kategoriKaydet(k), "group add"), 200);
        }
        QVERIFY(awaitTask(m_editor->kategoriGetir()));
        // İçecek plus the two Temizlik groups gives 3.
        QTRY_COMPARE(m_editor->gruplar().size(), 3);
        auto* combo = m_editor->findChild<QComboBox*>("grupKutusu");
        combo->setCurrentIndex(2);
        // setCurrentIndex alone does not emit activated, so the user's pick is emitted by hand.
        // Index 2, the second Temizlik, resolves by name to the first one's id, and the combo
        // moves back to index 1.
        emit combo->activated(2);
        QCOMPARE(m_editor->seciliGrupId(), m_editor->gruplar()[1].kat_id);
        QCOMPARE(combo->currentIndex(), 1);

        // Tapping a group then "İptal": both dialogs close, the chosen group stays.
        m_editor->showGroupDialog();
        auto* names = dialog("grupDialog")->findChild<QListWidget*>("grupListesi");
        QCOMPARE(names->count(), 3);
        // A tap on İçecek opens the delete confirmation, titled with the group's name.
        emit names->itemClicked(names->item(0));
        QTRY_VERIFY(dialog("grupSilDialog"));
        QCOMPARE(dialog("grupSilDialog")->titleLabel()->text(),
                 QStringLiteral("İçecek kategorisini silmek istediğinizden emin misiniz?"));
        // İptal closes both dialogs and leaves the chosen group as it was.
        QTest::mouseClick(dialog("grupSilDialog")->findChild<QPushButton*>("grupSilIptal"), Qt::LeftButton);
        QTRY_VERIFY(!dialog("grupSilDialog") && !dialog("grupDialog"));
        QCOMPARE(m_editor->seciliGrupId(), m_editor->gruplar()[1].kat_id);

        // "Sil" deletes it on the server.
        m_editor->showGroupDialog();
        names = dialog("grupDialog")->findChild<QListWidget*>("grupListesi");
        emit names->itemClicked(names->item(0));
        QTRY_VERIFY(dialog("grupSilDialog"));
        // Cleared so the waits below count only the delete's signals.
        groupDone.clear();
        loaded.clear();
        QTest::mouseClick(dialog("grupSilDialog")->findChild<QPushButton*>("grupSilButton"), Qt::LeftButton);
        QVERIFY(groupDone.wait(20000));
        QVERIFY(groupDone.first().first().toBool());
        QVERIFY(loaded.wait(20000));
        // After the delete, 3 − 1 = 2 groups remain.
        QCOMPARE(m_editor->gruplar().size(), 2);
        QTRY_VERIFY(!dialog("grupSilDialog") && !dialog("grupDialog"));
        QVERIFY(snackbar::visibleTexts(m_nav.get()).contains(QStringLiteral("Kategori silindi")));

        // The product is saved with the chosen group.
        fill(QStringLiteral("Deterjan"), QStringLiteral("1"), QStringLiteral("59.9"));
        // Still the first Temizlik chosen above, because İçecek was the one deleted.
        const qint64 chosen = m_editor->seciliGrupId();
        QVERIFY(save());
        QCOMPARE(sunucudakiler(user).first().u_kategori, chosen);
    }

    void retryAfterFailedMovementAddsOnce()
    {
        const QString name = QStringLiteral("tekrar");
        const qint64 user = yeniKullanici(m_server, name);
        QVERIFY(user);
        QVERIFY(open(user));
        fill(QStringLiteral("Pil"), QStringLiteral("4"), QStringLiteral("40"));
        // The server goes away between the accepted add and its movement.
        auto stop = connect(m_editor.data(), &YeniUrun::urunEklendi, this, [this] { m_server.stop(); },
                            Qt::DirectConnection);
        // The direct connection stops the server inside the urunEklendi emission, before the
        // movement is sent. So the save fails after the product exists.
        QVERIFY(!save());
        disconnect(stop);
        QVERIFY(m_editor);
        // The editor keeps the id of the accepted add; a positive id shows the add reached the
        // server.
        const qint64 id = m_editor->sonUrunId();
        QVERIFY(id > 0);
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        // The login is refreshed for the user on the restarted server before it is used again.
        QVERIFY(girisYenile(name));
        // One product and no movement: the failure came between the two writes.
        QCOMPARE(sunucudakiler(user).size(), 1);
        QVERIFY(movements(user).isEmpty());

        // Edited after the failure: written as an update of that product, and the movement
        // keeps the values of the add.
        field("fiyatAlani")->setText(QStringLiteral("45"));
        // The retry writes an update of the remembered id instead of a second add. It books the
        // one missing movement with the add's values: price 40 and amount 4 × 40 = 160, although
        // the product now sells at 45.
        QVERIFY(save());
        const QList<Urunler> list = sunucudakiler(user);
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].u_id, id);
        QCOMPARE(list[0].u_satis, 45.0);
        const QList<Hareketler> moves = movements(user);
        QCOMPARE(moves.size(), 1);
        QCOMPARE(moves[0].h_urun, id);
        QCOMPARE(moves[0].h_satis, 40.0);
        QCOMPARE(moves[0].h_tutar, 160.0);
    }

    void picturesFollowTheNameRule()
    {
        const qint64 user = yeniKullanici(m_server, QStringLiteral("resim"));
        QVERIFY(user);
        const QString docs = documents::folder();
        const QString src = picture(64, 48, Qt::red);
        // The picker answers with the generated red picture, whatever title and filter it is asked
        // with.
        file_picker::setAnswer([src](const QString&, const QString&) { return src; });

        QVERIFY(open(user));
        QTest::mouseClick(button("resimKutusu"), Qt::LeftButton);
        QVERIFY(dialog("resimDialog"));
        // The picture dialog ignores taps outside it; only its buttons close it.
        QVERIFY(!dialog("resimDialog")->dismissesOnOutsideTap());
        QTest::mouseClick(dialog("resimDialog")->findChild<QPushButton*>("galeriButton"), Qt::LeftButton);
        // Galeri takes the picker's answer as the editor's picture and closes the dialog.
        QTRY_COMPARE(m_editor->resim(), src);
        QVERIFY(!dialog("resimDialog"));
        // Nothing is copied before the save.
        QVERIFY(!QFile::exists(docs + QStringLiteral("/Çay Bardağı")));
        fill(QStringLiteral("Çay Bardağı"), QStringLiteral("6"), QStringLiteral("15"));
        QVERIFY(save());
        // On save, the picture is copied into the documents folder under the product name exactly,
        // with no extension added.
        QCOMPARE(bytes(docs + QStringLiteral("/Çay Bardağı")), bytes(src));

        // Opening the product again shows its stored picture.
        QVERIFY(open(user, sunucudakiler(user).first()));
        // Reopening the product shows the copy in the documents folder, not the original file.
        QCOMPARE(m_editor->resim(), docs + QStringLiteral("/Çay Bardağı"));

        // A name with a separator names no file; the product is saved all the same.
        const QStringList before = QDir(docs).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        QVERIFY(open(user));
        QTest::mouseClick(button("resimKutusu"), Qt::LeftButton);
        QTest::mouseClick(dialog("resimDialog")->findChild<QPushButton*>("galeriButton"), Qt::LeftButton);
        QTRY_COMPARE(m_editor->resim(), src);
        m_log.clear();
        // This name holds path separators. The check needs nothing new in the documents folder, a
        // log line containing "dosya adı olamaz", and the product still stored, which makes two.
        fill(QStringLiteral("../Su 1/2 L"), QStringLiteral("1"), QStringLiteral("5"));
        QVERIFY(save());
        QCOMPARE(QDir(docs).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        // The documents folder is belgeler under m_tmp, so "../Su 1" would land at m_tmp/Su 1;
        // that path must stay absent.
        QVERIFY(!QFile::exists(m_tmp.filePath(QStringLiteral("Su 1"))));
        QVERIFY(!m_log.filter(QStringLiteral("dosya adı olamaz")).isEmpty());
        QCOMPARE(sunucudakiler(user).size(), 2);

        // "VAZGEÇ" changes nothing.
        QVERIFY(open(user));
        QTest::mouseClick(button("resimKutusu"), Qt::LeftButton);
        QTest::mouseClick(dialog("resimDialog")->findChild<QPushButton*>("vazgecButton"), Qt::LeftButton);
        QTRY_VERIFY(!dialog("resimDialog"));
        // VAZGEÇ closes the dialog with no picture chosen.
        QVERIFY(m_editor->resim().isEmpty());
    }

    void barcodeHelpers()
    {
        const qint64 user = yeniKullanici(m_server, QStringLiteral("barkod"));
        QVERIFY(user);
        QVERIFY(open(user));
        auto* barcode = field("barkodAlani");

        // Generating a barcode fills the field with exactly eight digits.
        QTest::mouseClick(m_editor->findChild<QToolButton*>("barkodUretButton"), Qt::LeftButton);
        QCOMPARE(barcode->text().size(), 8);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9]{8}$")).match(barcode->text()).hasMatch());

        // The camera scanner as the other screens reach it.
        screen_registry::registerBarcodeScanner([](QWidget*) -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("4006381333931");
        });
        // The scan button awaits the registered scanner and writes the code it returns into the
        // barcode field.
        QTest::mouseClick(m_editor->findChild<QToolButton*>("barkodTaraButton"), Qt::LeftButton);
        QTRY_COMPARE(barcode->text(), QStringLiteral("4006381333931"));
        screen_registry::registerBarcodeScanner([](QWidget*) -> QCoro::Task<std::optional<QString>> {
            co_return std::nullopt;
        });
        // A scanner giving no code shows the cancel snackbar and keeps the previous code in the
        // field.
        QTest::mouseClick(m_editor->findChild<QToolButton*>("barkodTaraButton"), Qt::LeftButton);
        QTRY_VERIFY(snackbar::visibleTexts(m_nav.get())
                        .contains(QStringLiteral("Barkod tarama iptal edildi veya barkod bulunamadı.")));
        QCOMPARE(barcode->text(), QStringLiteral("4006381333931"));

        // A USB scanner types the code and Enter: the form moves on and saves nothing.
        QSignalSpy saves(m_editor.data(), &YeniUrun::kayitBitti);
        barcode->clear();
        // The window is activated so the widget focus set next is kept and hasFocus can report it.
        m_nav->activateWindow();
        barcode->setFocus();
        QTest::keyClicks(barcode, QStringLiteral("8690526000013"));
        QTest::keyClick(barcode, Qt::Key_Return);
        QCOMPARE(barcode->text(), QStringLiteral("8690526000013"));
        QVERIFY(field("urunKoduAlani")->hasFocus());
        // A short wait lets queued work run before the check that no save was started.
        QTest::qWait(50);
        QVERIFY(saves.isEmpty());

        // Tab goes left to right: from the barcode to the camera scan beside it, then on
        // to the product code.
        barcode->setFocus(Qt::TabFocusReason);
        QTest::keyClick(barcode, Qt::Key_Tab);
        // The cast makes both sides QWidget pointers, as QCOMPARE needs one type.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(m_editor->findChild<QToolButton*>("barkodTaraButton")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(field("urunKoduAlani")->hasFocus());
    }
};

QTEST_MAIN(TestYeniUrun)
#include "test_yeni_urun.moc"
