/*
 * Writes a one-sheet xlsx through libxlsxwriter functions that are looked up at run time. The
 * library is loaded on the first lxw() call. The constructor makes the target folder, reserves a
 * temporary file beside the target, opens a constant-memory workbook on that file and adds the
 * sheet. metin and sayi then write cells, and bitir closes the workbook and renames the temporary
 * file over the target. Each step keeps only the first failure in m_hata, and once one is kept,
 * later writes do nothing. If bitir is never called, the destructor closes the workbook and
 * removes the temporary file.
 */
#include "xlsx_yazici.h"

#include <xlsxwriter.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cmath>
#include <filesystem>

#include <dlfcn.h>

namespace xlsx {
namespace {

// libxlsxwriter packs with the system minizip, and QuaZip (the reader) exports a fork of
// minizip under the same symbol names with other argument types. Linked side by side,
// libxlsxwriter's zipOpen binds to QuaZip's and crashes. Loaded with its own lookup
// scope first, libxlsxwriter keeps its own minizip and QuaZip keeps its fork.
struct Kitaplik {
    decltype(&::workbook_new_opt) workbookNewOpt = nullptr;
    decltype(&::workbook_add_worksheet) addWorksheet = nullptr;
    decltype(&::worksheet_write_string) writeString = nullptr;
    decltype(&::worksheet_write_number) writeNumber = nullptr;
    decltype(&::workbook_close) close = nullptr;
    decltype(&::lxw_strerror) strerror = nullptr;
    QString hata;

    Kitaplik()
    {
        void* h = nullptr;
        // The versioned name is tried first and the bare name only when it is missing.
        // RTLD_DEEPBIND makes the library resolve its own symbols, such as its minizip calls,
        // before the global ones; RTLD_LOCAL keeps its symbols out of everyone else's lookups.
        for (const char* ad : {"libxlsxwriter.so.4", "libxlsxwriter.so"}) {
            h = dlopen(ad, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
            if (h) break;
        }
        if (!h) {
            hata = QStringLiteral("xlsx yazıcısı yüklenemedi: ") + QString::fromLocal8Bit(dlerror());
            return;
        }
        bool tamam = true;
        // Casts each looked-up symbol to the exact pointer type of its field. A single missing
        // symbol leaves tamam false, so callers see hata set instead of calling a null function.
        auto al = [&](auto& f, const char* ad) {
            f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(h, ad));
            tamam = tamam && f;
        };
        al(workbookNewOpt, "workbook_new_opt");
        al(addWorksheet, "workbook_add_worksheet");
        al(writeString, "worksheet_write_string");
        al(writeNumber, "worksheet_write_number");
        al(close, "workbook_close");
        al(strerror, "lxw_strerror");
        if (!tamam) hata = QStringLiteral("xlsx yazıcısı eksik");
    }
};

// Loaded once on first use and shared by every Yazici. A failed load is kept as well, so each
// later writer reports the same text without trying dlopen again.
const Kitaplik& lxw()
{
    static const Kitaplik k;
    return k;
}

} // namespace

Yazici::Yazici(const QString& hedefYol, const QString& sayfaAdi) : m_hedef(hedefYol)
{
    const QFileInfo hedef(hedefYol);
    if (!QDir().mkpath(hedef.absolutePath())) {
        hata(QStringLiteral("klasör oluşturulamadı: ") + hedef.absolutePath());
        return;
    }
    // A unique name in the same folder, so the final rename stays on one file system.
    {
        // QTemporaryFile replaces XXXXXX with random characters and the leading dot hides the
        // file. For /a/katalog.xlsx the name becomes something like /a/.katalog-ab12Cd.xlsx.
        QTemporaryFile yer(hedef.absolutePath() + QStringLiteral("/.") + hedef.completeBaseName()
                           + QStringLiteral("-XXXXXX.xlsx"));
        // The file is only reserved here and is closed when yer leaves the block. libxlsxwriter
        // reopens it by name, so it must not be deleted with yer.
        yer.setAutoRemove(false);
        if (!yer.open()) {
            hata(QStringLiteral("dosya oluşturulamadı: ") + yer.errorString());
            return;
        }
        m_gecici = yer.fileName();
    }
    // The library is checked only after the temporary file exists, so on a load failure the
    // destructor still finds m_gecici and removes that file.
    if (!lxw().hata.isEmpty()) {
        hata(lxw().hata);
        return;
    }
    lxw_workbook_options secenek{};
    // In constant-memory mode each row is flushed once a later row is started, which is why
    // callers must write rows in order.
    secenek.constant_memory = LXW_TRUE;
    m_kitap = lxw().workbookNewOpt(QFile::encodeName(m_gecici).constData(), &secenek);
    if (!m_kitap) {
        hata(QStringLiteral("çalışma kitabı oluşturulamadı"));
        return;
    }
    m_sayfa = lxw().addWorksheet(m_kitap, sayfaAdi.toUtf8().constData());
    if (!m_sayfa) hata(QStringLiteral("sayfa eklenemedi"));
}

Yazici::~Yazici()
{
    // The workbook is still closed to release it, and the unfinished file is deleted, so the
    // target is never touched.
    if (!m_bitti) {
        if (m_kitap) lxw().close(m_kitap);
        if (!m_gecici.isEmpty()) QFile::remove(m_gecici);
    }
}

void Yazici::hata(const QString& ne)
{
    // Only the first failure is kept, so bitir reports the earliest cause.
    if (m_hata.isEmpty()) m_hata = ne;
}

void Yazici::metin(int satir, int sutun, const QString& deger)
{
    if (!m_sayfa || !m_hata.isEmpty()) return;
    if (deger.isEmpty()) return;  // an empty text is an empty cell
    const lxw_error e = lxw().writeString(m_sayfa, lxw_row_t(satir), lxw_col_t(sutun), deger.toUtf8().constData(), nullptr);
    if (e != LXW_NO_ERROR) hata(QString::fromUtf8(lxw().strerror(e)));
}

void Yazici::sayi(int satir, int sutun, double deger)
{
    if (!m_sayfa || !m_hata.isEmpty()) return;
    // NaN and the infinities have no xlsx number form, so the cell is left empty.
    if (!std::isfinite(deger)) return;
    const lxw_error e = lxw().writeNumber(m_sayfa, lxw_row_t(satir), lxw_col_t(sutun), deger, nullptr);
    if (e != LXW_NO_ERROR) hata(QString::fromUtf8(lxw().strerror(e)));
}

vura::Status Yazici::bitir()
{
    // Set first so the destructor does nothing afterwards, however bitir ends; bitir removes the
    // temporary file itself on failure.
    m_bitti = true;
    lxw_error e = LXW_NO_ERROR;
    if (m_kitap) e = lxw().close(m_kitap);
    // Cleared so the workbook cannot be closed a second time.
    m_kitap = nullptr;
    // A close error is reported only when nothing failed earlier.
    if (m_hata.isEmpty() && e != LXW_NO_ERROR) hata(QString::fromUtf8(lxw().strerror(e)));
    if (!m_hata.isEmpty()) {
        if (!m_gecici.isEmpty()) QFile::remove(m_gecici);
        return vura::Failure{m_hata};
    }
    std::error_code ec;
    // The rename replaces an existing target in one step on the same file system. The UTF-16 paths
    // keep non-ASCII folder and file names intact.
    std::filesystem::rename(std::filesystem::path(m_gecici.toStdU16String()), std::filesystem::path(m_hedef.toStdU16String()), ec);
    if (ec) {
        QFile::remove(m_gecici);
        return vura::Failure{QStringLiteral("dosya yazılamadı: ") + QString::fromLocal8Bit(ec.message().c_str())};
    }
    return vura::Unit{};
}

} // namespace xlsx
