#include "urun_resmi.h"

#include "log.h"
#include "platform/documents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace urun_resmi {
namespace {

constexpr qsizetype kEnUzunAd = 255;  // bytes of one file name on the common file systems

void reddet(const QString& urunAdi)
{
    // Control characters are shown as codes, so the log keeps one line per event.
    QString gorunur;
    for (const QChar c : urunAdi) {
        if (c.category() == QChar::Other_Control) gorunur += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
        else gorunur += c;
    }
    vura::log::line(QStringLiteral("Resim dosyası yok sayıldı, ürün adı dosya adı olamaz: ") + gorunur);
}

} // namespace

bool gecerliAd(const QString& urunAdi)
{
    if (urunAdi.isEmpty() || urunAdi == QLatin1String(".") || urunAdi == QLatin1String("..")) return false;
    if (urunAdi.toUtf8().size() > kEnUzunAd) return false;
    for (const QChar c : urunAdi) {
        const char16_t u = c.unicode();
        // Both separators: a name with a backslash would be a path on another desktop.
        if (u == u'/' || u == u'\\' || c.category() == QChar::Other_Control) return false;
    }
    // Unpaired halves of a surrogate pair have no file-name form.
    return urunAdi.isValidUtf16();
}

std::optional<QString> yol(const QString& urunAdi)
{
    if (!gecerliAd(urunAdi)) {
        reddet(urunAdi);
        return std::nullopt;
    }
    return QDir(documents::folder()).filePath(urunAdi);
}

QString bul(const QString& urunAdi)
{
    const auto p = yol(urunAdi);
    if (!p) return {};
    const QFileInfo fi(*p);
    // Only a plain file of our own: a link could point anywhere on the disk.
    if (!fi.exists() || fi.isSymLink() || !fi.isFile()) return {};
    return *p;
}

bool kaydet(const QString& kaynak, const QString& urunAdi)
{
    const auto hedef = yol(urunAdi);
    if (!hedef) return false;
    QFile giris(kaynak);
    if (!giris.open(QIODevice::ReadOnly)) {
        vura::log::line(QStringLiteral("Resim okunamadı: ") + giris.errorString());
        return false;
    }
    const QByteArray bytes = giris.readAll();
    giris.close();

    // A link under the product's name would be followed by the write; the link itself is
    // replaced instead, so the bytes stay in the documents folder.
    const QFileInfo mevcut(*hedef);
    if (mevcut.isSymLink() && !QFile::remove(*hedef)) {
        vura::log::line(QStringLiteral("Resim kaydedilemedi: ") + *hedef);
        return false;
    }
    if (mevcut.isDir()) {
        vura::log::line(QStringLiteral("Resim kaydedilemedi: aynı adda bir klasör var: ") + urunAdi);
        return false;
    }
    QSaveFile cikis(*hedef);
    if (!cikis.open(QIODevice::WriteOnly) || cikis.write(bytes) != bytes.size() || !cikis.commit()) {
        vura::log::line(QStringLiteral("Resim kaydedilemedi: ") + cikis.errorString());
        return false;
    }
    return true;
}

} // namespace urun_resmi
